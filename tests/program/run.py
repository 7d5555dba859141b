#!/usr/bin/env python3
"""make program, as a user runs it on a file of their own outside the tree.

A small application written with the kit is built and run; then each misuse of the kit that the
checks must catch is built the same way and must be rejected with its diagnostic (the cases of
tests/misuse/run.py, by name). The builds go to a build tree of the test's own, configured once and
kept, so that the runtime and library are compiled only the first time.

    run.py SOURCE_DIR BUILD_TREE GENERATOR CXX
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'misuse'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'docs'))
import readme_blocks  # noqa: E402
import run as misuse  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from limits import limit  # noqa: E402

PROGRAM = '''#include "runtime/kit.hpp"
#include "runtime/string.hpp"
#include "标准库/操作系统/命令行参数.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/输入输出/笔.hpp"

namespace 问好 {

ZK_PROGRAM("问好");

ZK_FN(问候, 1, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::room<&Zelk_字符串拼接>(ZK_S("你好，"), ARG(0)));
  ZK_RETURN(Zelk_字符串拼接(ZK_S("你好，"), ARG(0)));
  ZK_END
}

ZK_VALUE(顶层, 0) {
  ZK_BEGIN
  ZK_CALL(命令行参数::获取参数, zk::null());
  ZK_CALL(问候, 多态列::head(RESULT));
  ZK_CALL(笔::打印行, RESULT);
  ZK_RETURN(zk::null());
  ZK_END
}

}  // namespace 问好
'''

# The misuses of the kit that a program of one's own must not get past.
MISUSES = [
    "native state summed across calls",
    "an aggregate declared without initialiser, used after a call",
    "the argument read after ZK_KEEP_IN_ARG",
    "a view as native state",
    "a pointer kept across two make-rooms in one block",
    "a pointer declared without initialiser, used after a make-room",
    "a scalar declared without initialiser, used after a call",
    "a pointer declared without initialiser, used after a call",
    "a body that runs past its last call",
]


# The tree's source rules (tests/misuse/slots.py, rooms.py), which hold for a program too.
SOURCE_RULES = [
    ("a header slot written", "a header slot written", '''
ZK_FN(错, 1, 0) { ZK_BEGIN F[zk::kArg] = zk::null(); ZK_RETURN(ARG(0)); ZK_END }'''),
    ("a collection outside the kit", "a collection outside the kit", '''
ZK_FN(错, 1, 0) { ZK_BEGIN zk::ensure_room(F + FS, 16); ZK_RETURN(ARG(0)); ZK_END }'''),
]


def make_program(source, tree, path):
    return subprocess.run(['make', '--no-print-directory', '-C', source, 'program', f'SRC={path}', f'BUILD={tree}'],
                          capture_output=True, text=True, errors='replace')


def main():
    source, tree, generator, cxx = sys.argv[1:5]
    if not os.path.exists(os.path.join(tree, 'CMakeCache.txt')):
        subprocess.run(['cmake', '-S', source, '-B', tree, '-G', generator, '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
                        f'-DCMAKE_CXX_COMPILER={cxx}'], check=True, stdout=subprocess.DEVNULL)
    failures = 0
    cases = {name: (expect, body) for name, expect, body in misuse.CASES}
    # The README's example program does the same, written as a newcomer would copy it.
    with open(os.path.join(source, 'README.md'), encoding='utf-8') as f:
        readme = [code for _, section, code in readme_blocks.blocks(f.read()) if section == "A program of one's own"]
    if len(readme) != 1:
        sys.exit(f"README.md: {len(readme)} c++ blocks under \"A program of one's own\", not one")
    with tempfile.TemporaryDirectory() as d:
        for what, text in (('the program', PROGRAM), ("the README's program", readme[0])):
            good = os.path.join(d, '问好.cpp')
            with open(good, 'w', encoding='utf-8') as f:
                f.write(text)
            p = make_program(source, tree, good)
            if p.returncode != 0:
                print(f'{what} did not build:\n{p.stdout[-3000:]}{p.stderr[-3000:]}')
                sys.exit(1)
            r = subprocess.run([os.path.join(tree, 'programs', '问好'), '世界'], capture_output=True, text=True,
                               timeout=limit(60))
            if r.returncode != 0 or r.stdout != '你好，世界\n':
                failures += 1
                print(f'{what}: exit {r.returncode}, output {r.stdout!r}, errors {r.stderr[-1500:]!r}')
        for name, expect, body in [(n, *cases[n]) for n in MISUSES] + SOURCE_RULES:
            path = os.path.join(d, '错用.cpp')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(misuse.PRELUDE.replace('namespace 例 {\n', 'namespace 例 {\nZK_PROGRAM("错用");\n', 1) + body
                        + '\n}  // namespace 例\n')
            p = make_program(source, tree, path)
            out = p.stdout + p.stderr
            if p.returncode == 0 or not any(e in out for e in expect.split('|')):
                failures += 1
                print(f'{name}: expected {expect!r}, exit {p.returncode}\n{out[-1500:]}')
            elif os.path.exists(os.path.join(tree, 'programs', '错用')):
                failures += 1
                print(f'{name}: rejected, but a program was left behind')
    print(f'{len(MISUSES) + len(SOURCE_RULES) + 2 - failures} passed, {failures} failed')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
