#!/usr/bin/env python3
"""The case runner gives up on a case that runs too long: it names the case, how long it ran and
what it had printed, and still runs and counts the others.

  run_cases_test.py RUN_CASES
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from limits import limit  # noqa: E402

# An evaluator that echoes its expression, except (慢), which prints a little and then hangs.
FAKE = """#!/usr/bin/env python3
import sys, time
expr = sys.argv[-1]
if expr == "(慢)":
    print("half-done", flush=True)
    print("warming up", file=sys.stderr, flush=True)
    time.sleep(600)
print(expr)
"""


def main():
    runner = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        fake = os.path.join(tmp, "zkeval")
        with open(fake, "w") as f:
            f.write(FAKE)
        os.chmod(fake, 0o755)
        cases = os.path.join(tmp, "t.cases")
        with open(cases, "w") as f:
            f.write("(快) => (快)\n; a comment\n(慢) => 1\n(也快) => (也快)\n")
        r = subprocess.run([sys.executable, runner, "--case-seconds", "2", fake, cases],
                           capture_output=True, text=True, timeout=limit(120))
    out = r.stdout
    problems = [what for what, ok in [
        ("exit status 1", r.returncode == 1),
        ("the case is named", "line 3: (慢)\n" in out),
        ("how long it ran", "gave up after 2 s (the limit is 2.0 s)" in out),
        ("its output so far", "stdout b'half-done\\n'" in out and "stderr b'warming up\\n'" in out),
        ("the others ran", out.endswith("2 passed, 1 failed\n")),
        ("no traceback", "Traceback" not in out + r.stderr),
    ] if not ok]
    if problems:
        print("FAIL:", ", ".join(problems), "\n--- stdout\n" + out + "--- stderr\n" + r.stderr)
        sys.exit(1)
    print("the runner names the case it gave up on")


if __name__ == "__main__":
    main()
