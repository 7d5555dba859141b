#!/usr/bin/env python3
"""Runs a table of evaluator cases.

A case is one line:   EXPR => EXPECT [out> TEXT] [err> TEXT]

EXPECT is what the evaluator prints for the result (its readable form, or the value dump after
@dump), or one of:
  !事故 MESSAGE   the expression raises an accident with MESSAGE that nothing catches
  !致命 TEXT      the process stops with status 1 and TEXT on standard error
  !中止 TEXT      the process ends with the abort signal and TEXT on standard error
out> TEXT: what the expression prints on standard output before its result line.
err> TEXT: text that standard error must contain (otherwise it must be empty, except for the
three ending kinds above).
TEXT and MESSAGE take the escapes \\n, \\t, \\r, \\\\ and \\xHH.

Directives, each for the cases after it in the file:
  @env NAME=VALUE   set a variable (@env NAME: remove it)
  @stdin TEXT       standard input of each case (escapes as above)
  @dump             results as value dumps;  @readable: back to the readable form
Lines that are empty or start with ';' are comments.

  run_cases.py [--case-seconds N] ZKEVAL FILE

A case still running after N seconds (CASE_SECONDS below) is stopped and reported as a failure
with what it had printed; the other cases go on.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from limits import limit  # noqa: E402

# The longest a case may run before the runner gives up on it. The slowest case, a loop of 100000
# calls in the build that collects at every call, takes about 25 s of processor time (most of it
# the system mapping a fresh block for each collection), and about a minute on a machine whose
# every core is busy: the limit stands ten times above that.
CASE_SECONDS = limit(600)

SEPS = re.compile(r"\s(=>|out>|err>)\s")


def unescape(s):
    out = bytearray()
    i = 0
    b = s.encode()
    while i < len(b):
        c = b[i]
        if c == 0x5C and i + 1 < len(b):
            n = chr(b[i + 1])
            if n == "n":
                out += b"\n"
            elif n == "t":
                out += b"\t"
            elif n == "r":
                out += b"\r"
            elif n == "\\":
                out += b"\\"
            elif n == "x" and i + 3 < len(b) + 1:
                out.append(int(b[i + 2 : i + 4], 16))
                i += 2
            else:
                out += bytes([c, b[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


def parse(path):
    cases = []
    env = {}
    stdin = b""
    dump = False
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            s = line.strip()
            if not s or s.startswith(";"):
                continue
            if s.startswith("@env "):
                kv = s[5:].strip()
                env = dict(env)
                if "=" in kv:
                    k, v = kv.split("=", 1)
                    env[k] = v
                else:
                    env[kv] = None
                continue
            if s.startswith("@stdin"):
                stdin = unescape(s[6:].lstrip(" "))
                continue
            if s == "@dump":
                dump = True
                continue
            if s == "@readable":
                dump = False
                continue
            parts = SEPS.split(" " + s + " ")
            if len(parts) < 3 or parts[1] != "=>":
                raise SystemExit(f"{path}:{lineno}: a case needs 'EXPR => EXPECT'")
            case = {"line": lineno, "expr": parts[0].strip(), "expect": parts[2].strip(),
                    "out": b"", "err": None, "env": env, "stdin": stdin, "dump": dump}
            for i in range(3, len(parts) - 1, 2):
                case[parts[i].rstrip(">")] = unescape(parts[i + 1].strip())
            cases.append(case)
    return cases


def run(zkeval, case):
    env = dict(os.environ)
    for k in ("ZK_GC_INITIAL_HEAP_SIZE_MB", "ZK_GC_MAX_HEAP_SIZE_MB", "ZK_GC_INITIAL_STACK_SIZE_MB",
              "ZK_GC_DEBUG_FLAG"):
        env.pop(k, None)
    for k, v in case["env"].items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    argv = [zkeval] + (["--dump"] if case["dump"] else []) + ["--", case["expr"]]
    start = time.monotonic()
    try:
        p = subprocess.run(argv, input=case["stdin"], capture_output=True, env=env, timeout=CASE_SECONDS)
    except subprocess.TimeoutExpired as e:
        return (f"line {case['line']}: {case['expr']}\n  gave up after {time.monotonic() - start:.0f} s "
                f"(the limit is {CASE_SECONDS} s); it had printed stdout {(e.stdout or b'')[-600:]!r}, "
                f"stderr {(e.stderr or b'')[-600:]!r}")
    status = p.returncode if p.returncode >= 0 else 128 - p.returncode
    expect = case["expect"]
    problems = []
    err_ok = True
    if expect.startswith("!事故 "):
        msg = unescape(expect[len("!事故 "):])
        want = "未捕捉的Zelk异常：\n尝试打印异常值（打印过程也可能失败）：\n".encode() + msg + b"\n"
        if status != 1 or not p.stderr.endswith(want):
            problems.append(f"expected the accident {msg!r}")
        if p.stdout != case["out"]:
            problems.append(f"expected output {case['out']!r}")
    elif expect.startswith("!致命 ") or expect.startswith("!中止 "):
        code = 1 if expect.startswith("!致命") else 128 + 6
        text = unescape(expect[4:])
        if status != code or text not in p.stderr:
            problems.append(f"expected status {code} with {text!r} on standard error")
    else:
        want = case["out"] + unescape(expect) + b"\n"
        if status != 0 or p.stdout != want:
            problems.append(f"expected {want!r}")
        err_ok = False
    if case["err"] is not None:
        if case["err"] not in p.stderr:
            problems.append(f"expected {case['err']!r} on standard error")
    elif not err_ok and p.stderr:
        problems.append("expected nothing on standard error")
    if problems:
        return (f"line {case['line']}: {case['expr']}\n  " + "; ".join(problems) +
                f"\n  got status {status}, stdout {p.stdout!r}, stderr {p.stderr[-600:]!r}")
    return None


def main():
    global CASE_SECONDS
    args = sys.argv[1:]
    if args[:1] == ["--case-seconds"]:
        CASE_SECONDS = float(args[1])
        args = args[2:]
    zkeval, path = args
    cases = parse(path)
    # As many at once as this process may use processors (a taskset or a container's share, where
    # the system can say), not as many as the machine has.
    workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda c: run(zkeval, c), cases))
    failures = [r for r in results if r]
    for r in failures:
        print(r)
    print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
