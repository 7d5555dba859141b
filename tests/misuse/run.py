#!/usr/bin/env python3
"""Misuses of the authoring kit that must not compile.

Each case is a definition written with the kit; it is compiled on its own, exactly as the build
compiles a unit (the kit's check pass, then the compiler, with the build's errors), and must be
rejected with the diagnostic named. Each unit is given to the header generator, which must refuse
it with the message named. Diagnostics may name alternatives, "a|b", for the wording of different
compilers. The first case is correct and must compile, so that a broken include path cannot pass
for a rejected misuse.

    run.py COMPILER CHECKER SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from limits import limit  # noqa: E402

# A unit compiles in a second or two; one still compiling after this long is reported as hung.
CASE_SECONDS = limit(300)

PRELUDE = '''#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/kit.hpp"
#include "runtime/string.hpp"
namespace 例 {
ZK_FN(恒等, 1, 0) { ZK_BEGIN ZK_RETURN(ARG(0)); ZK_END }
ZK_CLOSURE_FN(加捕获, 1, 0) { ZK_BEGIN ZK_RETURN(CAPT(1)); ZK_END }
'''

CASES = [
    ("correct", None, '''
ZK_FN(对, 2, 1) {
  ZK_TEMPS(甲);
  ZK_NATIVE(uint64_t, n);
  ZK_BEGIN
  TMP(甲) = ARG(1);
  ZK_CALL(恒等, ARG(0));
  n = zk::count(RESULT);
  ZK_GC_ROOM(n + 2);
  ZK_TAIL(ZK_CLOSURE(加捕获, TMP(甲)), zk::tuple({RESULT, zk::integer(int64_t(n))}));
  ZK_END
}
ZK_WRAP(拼, Zelk_字符串拼接);
ZK_FN_RETURN(成对, 2, zk::tuple({ARG(1), ARG(0)}));
ZK_FN_TAIL(转, 2, ARG(0), ARG(1), ARG(1));'''),
    ("a one-line definition reading a parameter beyond its count", "ARG: the definition has fewer parameters", '''
ZK_FN_RETURN(错, 1, zk::tuple({ARG(0), ARG(1)}));'''),
    ("a one-line wrapper of what is no primitive", "ZK_WRAP: not a primitive", '''
inline Value 加一(Value v, int n) { return zk::integer(zk::as_int(v) + n); }
ZK_WRAP(错, 加一);'''),
    ("a temporary beyond the declared count", "TMP: the definition declares fewer temporaries", '''
ZK_FN(错, 1, 1) { ZK_BEGIN TMP(1) = ARG(0); ZK_RETURN(TMP(1)); ZK_END }'''),
    ("a parameter beyond the declared count", "ARG: the definition has fewer parameters", '''
ZK_FN(错, 2, 0) { ZK_BEGIN ZK_RETURN(ARG(3)); ZK_END }'''),
    ("names for a different number of temporaries", "ZK_TEMPS names a different number", '''
ZK_FN(错, 1, 2) { ZK_TEMPS(甲); ZK_BEGIN ZK_RETURN(ARG(0)); ZK_END }'''),
    ("a C++ local carried across a call", "crosses initialization|cannot jump from switch", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  Value x;
  x = ARG(0);
  ZK_CALL(恒等, x);
  ZK_RETURN(x);
  ZK_END
}'''),
    ("a pointer kept across two make-rooms in one block", "crosses initialization|cannot jump from switch", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  {
    Value* p = zk::ptr(ARG(0));
    ZK_GC_ROOM(4);
    ZK_GC_ROOM(4);
    ZK_RETURN(p[0]);
  }
  ZK_END
}'''),
    ("a pointer declared without initialiser, used after a make-room", "is used uninitialized whenever switch case is taken|is uninitialized when used here", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  Value* p;
  p = zk::ptr(ARG(0));
  ZK_GC_ROOM(4);
  ZK_RETURN(p[0]);
  ZK_END
}'''),
    ("a heap pointer kept as native state", "ZK_NATIVE: plain data only", '''
ZK_FN(错, 1, 0) {
  ZK_NATIVE(Value*, p);
  ZK_BEGIN
  p = zk::ptr(ARG(0));
  ZK_GC_ROOM(4);
  ZK_RETURN(p[0]);
  ZK_END
}'''),
    ("native state summed across calls", "ZK_NATIVE 'n' is used before the call at line", '''
ZK_FN(错, 1, 0) {
  ZK_NATIVE(int64_t, n);
  ZK_BEGIN
  n = 1;
  ZK_CALL(恒等, ARG(0));
  n += 2;
  ZK_RETURN(zk::integer(n));
  ZK_END
}'''),
    ("an aggregate declared without initialiser, used after a call", "the local 's' lives across the call at line", '''
struct Span { const char* p; uint64_t n; };
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  Span s;
  s.p = "x";
  s.n = 1;
  ZK_CALL(恒等, ARG(0));
  ZK_RETURN(zk::integer(int64_t(s.n)));
  ZK_END
}'''),
    ("a local whose scope holds a make-room, unused after it", "the local 'k' lives across the make-room at line", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  uint64_t k;
  k = zk::count(ARG(0));
  ZK_GC_ROOM(k);
  ZK_RETURN(ARG(0));
  ZK_END
}'''),
    ("a loop variable across a call in its loop", "the local 'i' lives across the call at line", '''
ZK_FN(错, 1, 1) {
  ZK_BEGIN
  TMP(0) = ARG(0);
  for (int i = 0; i < 2; i++) {
    ZK_CALL(恒等, TMP(0));
    TMP(0) = RESULT;
  }
  ZK_RETURN(TMP(0));
  ZK_END
}'''),
    ("the argument read after ZK_KEEP_IN_ARG", "ARG read after ZK_KEEP_IN_ARG", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  ZK_CALL(恒等, ZK_KEEP_IN_ARG(zk::integer(1)));
  ZK_RETURN(ARG(0));
  ZK_END
}'''),
    ("a scalar declared without initialiser, used after a call", "is uninitialized when used here", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  int64_t n;
  n = zk::as_int(ARG(0));
  ZK_CALL(恒等, ARG(0));
  ZK_RETURN(zk::integer(n + 1));
  ZK_END
}'''),
    ("a pointer declared without initialiser, used after a call", "is uninitialized when used here", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  Value* p;
  p = zk::ptr(ARG(0));
  ZK_CALL(恒等, ARG(0));
  ZK_RETURN(p[0]);
  ZK_END
}'''),
    ("a body that runs past its last call", "control reaches end of non-void function|does not return a value", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  if (zk::truthy(ARG(0))) ZK_RETURN(ARG(0));
  ZK_CALL(恒等, ARG(0));
  ZK_END
}'''),
    ("a call inside a nested switch", "could not convert|not implicitly convertible", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  switch (zk::kind(ARG(0))) {
    case zk::K整数:
      ZK_CALL(恒等, ARG(0));
      break;
    default:
      break;
  }
  ZK_RETURN(ARG(0));
  ZK_END
}'''),
    ("a resume ordinal written by hand", "could not convert|not implicitly convertible", '''
ZK_FN(错, 1, 0) {
  ZK_BEGIN
  return zk::call_known(F, FS, &body, 100000, &body, F[zk::kClosure], ARG(0));
  case 100000:
  ZK_RETURN(RESULT);
  ZK_END
}'''),
    ("a static string from a pointer", "expected", '''
ZK_FN(错, 1, 0) { ZK_BEGIN const char* p = "x"; ZK_RETURN(ZK_S(p)); ZK_END }'''),
    ("a closure with the wrong number of captured values", "ZK_CLOSURE: the body captures a different number", '''
ZK_FN(错, 1, 0) { ZK_BEGIN ZK_RETURN(ZK_CLOSURE(加捕获, ARG(0), ARG(0))); ZK_END }'''),
    ("a capture beyond the declared count", "CAPT: the closure body captures fewer values", '''
ZK_CLOSURE_FN(错, 1, 0) { ZK_BEGIN ZK_RETURN(CAPT(2)); ZK_END }'''),
    ("a capture counted from 0", "CAPT: captured values count from 1", '''
ZK_CLOSURE_FN(错, 1, 0) { ZK_BEGIN ZK_RETURN(CAPT(0)); ZK_END }'''),
    ("a return written as a statement, then more code", "ignoring return value|nodiscard", '''
ZK_FN(错, 1, 0) { ZK_BEGIN zk::ret(F, ARG(0)); ZK_RETURN(zk::null()); ZK_END }'''),
    ("a capture read in a definition that captures nothing", "CAPT: the closure body captures fewer values", '''
ZK_FN(错, 1, 0) { ZK_BEGIN ZK_RETURN(CAPT(1)); ZK_END }'''),
    ("a value kept in the argument's slot of a body with two parameters", "ZK_KEEP_IN_ARG: only a body with one", '''
ZK_FN(错, 2, 0) { ZK_BEGIN ZK_CALL(恒等, ARG(0)); ZK_CALL(恒等, ZK_KEEP_IN_ARG(RESULT)); ZK_RETURN(KEPT); ZK_END }'''),
    ("module names in a unit without a module", "add_names", '''
ZK_NAMES("甲", "乙");'''),
    ("room made for a primitive that declares none", "the primitive declares no room", '''
ZK_FN(错, 1, 0) { ZK_BEGIN ZK_GC_ROOM(zk::room<&Zelk_字符串相等>(ARG(0), ARG(0))); ZK_RETURN(ARG(0)); ZK_END }'''),
]


# Types that native state refuses: whatever a collection can make stale, held directly or inside.
for what, native_type in [("a view", "std::string_view"), ("a vector of values", "std::vector<Value>"),
                          ("a function", "std::function<Value()>"), ("a struct holding a pointer", "Span"),
                          ("an optional pointer", "std::optional<Value*>"), ("a tuple holding a value", "std::tuple<Value>")]:
    CASES.append((f"{what} as native state", "ZK_NATIVE: plain data only", f'''
struct Span {{ const char* p; uint64_t n; }};
ZK_FN(错, 1, 0) {{
  ZK_NATIVE({native_type}, x);
  ZK_BEGIN
  ZK_GC_ROOM(4);
  ZK_RETURN(ARG(0));
  ZK_END
}}'''))


# Native state carried round a loop: the end of one turn calls, the next turn's first use reads
# what that call's resume made anew. Each kind of loop; and, written again after the call each
# time round, the same loops compile.
LOOPS = [
    ("for", "for (;;) {{\n{body}\n  }}"),
    ("while", "while (zk::as_int(TMP(0)) < 9) {{\n{body}\n  }}"),
    ("do-while", "do {{\n{body}\n  }} while (zk::as_int(TMP(0)) < 9);"),
]
for kind, shape in LOOPS:
    for what, expect, after_call in [
            ("carried round", "ZK_NATIVE 'n' is used before the call at line", ""),
            ("written again after the call each time round", None, "\n    n = zk::as_int(RESULT);")]:
        body = ("    if (n > 3) ZK_RETURN(TMP(0));\n    n = n + 1;\n    ZK_CALL(恒等, zk::integer(int64_t(n)));"
                + after_call + "\n    TMP(0) = RESULT;")
        CASES.append((f"native state {what} a {kind} loop", expect, f'''
ZK_FN(错, 1, 1) {{
  ZK_NATIVE(int64_t, n);
  ZK_BEGIN
  n = 0;
  TMP(0) = ARG(0);
  {shape.format(body=body)}
  ZK_RETURN(TMP(0));
  ZK_END
}}'''))


# Units that the header generator must refuse, and one it must declare: a definition before the
# unit's ZK_MODULE would join no module's table.
UNITS = [
    ("a module's definitions", None, '''namespace 例 {
ZK_MODULE("标准库/例");
ZK_FN(甲, 1, 0) { ZK_BEGIN ZK_RETURN(ARG(0)); ZK_END }
ZK_CONST(乙, zk::null());
}'''),
    ("a definition before the module", "comes before the unit's ZK_MODULE", '''namespace 例 {
ZK_FN(甲, 1, 0) { ZK_BEGIN ZK_RETURN(ARG(0)); ZK_END }
ZK_MODULE("标准库/例");
}'''),
    ("a library unit without a module", "no ZK_MODULE", '''namespace 例 {
inline int 甲 = 0;
}'''),
]


def run_case(name, argv):
    """The finished process of one case, or None when it ran past the limit (reported, named)."""
    start = time.monotonic()
    try:
        return subprocess.run(argv, capture_output=True, timeout=CASE_SECONDS)
    except subprocess.TimeoutExpired as e:
        print(f"{name}: gave up after {time.monotonic() - start:.0f} s (the limit is {CASE_SECONDS} s); "
              f"it had printed:\n{(e.stdout or b'').decode(errors='replace')[-1500:]}"
              f"{(e.stderr or b'').decode(errors='replace')[-1500:]}")
        return None


def generator_failures(source):
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "标准库"))
        for name, expect, unit in UNITS:
            with open(os.path.join(d, "标准库", "例.cpp"), "w", encoding="utf-8") as f:
                f.write(unit)
            out = os.path.join(d, "例.hpp")
            p = run_case(name, [sys.executable, os.path.join(source, "tools", "module_header.py"), d,
                            "标准库/例.cpp", out])
            if p is None:
                failures += 1
                continue
            err = p.stderr.decode(errors="replace")
            if expect is None:
                ok = p.returncode == 0 and all(f"extern Value {n};" in open(out, encoding="utf-8").read()
                                               for n in ("甲", "乙"))
            else:
                ok = p.returncode != 0 and expect in err
            if not ok:
                failures += 1
                print(f"{name}: expected {'a header' if expect is None else repr(expect)}\n{err[:1500]}")
    return failures


# The errors of the build (CMakeLists.txt) that the kit relies on.
FLAGS = ["-std=c++20", "-Werror=implicit-fallthrough", "-Werror=return-type", "-Werror=unused-result"]


def main():
    compiler, checker, source = sys.argv[1], sys.argv[2], sys.argv[3]
    launcher = os.path.join(source, "tools", "kitcheck", "check-then-compile")
    failures = generator_failures(source)
    tmp = tempfile.mkdtemp()
    unit = os.path.join(tmp, "unit.cpp")
    for name, expect, body in CASES:
        with open(unit, "w") as f:
            f.write(PRELUDE + body + "\n}  // namespace 例\n")
        p = run_case(name, [launcher, checker, compiler, *FLAGS, "-I", source, "-c", unit, "-o", os.devnull])
        if p is None:
            failures += 1
            continue
        err = p.stderr.decode(errors="replace")
        if expect is None:
            ok = p.returncode == 0
        else:
            # Alternatives separated by "|": the wording of the compilers differs.
            ok = p.returncode != 0 and any(e in err for e in expect.split("|"))
        if not ok:
            failures += 1
            print(f"{name}: expected {'to compile' if expect is None else repr(expect)}\n{err[:1500]}")
    print(f"{len(CASES) + len(UNITS) - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
