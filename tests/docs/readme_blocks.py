#!/usr/bin/env python3
"""Every C++ block of the README compiles, as a newcomer would paste it into a unit of their own.

Each fenced block marked c++ is a whole unit: it is compiled with the kit's check pass and the
flags of the build, against the tree and the build's generated library headers, and produces no
object. A block that does not compile fails the test, named by its line and its section.

    readme_blocks.py SOURCE_DIR BUILD_DIR COMPILER CHECKER
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from limits import limit  # noqa: E402

FENCE = re.compile(r'^```(\S*)\s*$')
# The errors of the build (CMakeLists.txt) that the kit relies on.
FLAGS = ['-std=c++20', '-Wall', '-Werror=implicit-fallthrough', '-Werror=return-type']
# Far above what one unit's check and compile take, to catch a hang.
BLOCK_SECONDS = limit(300)


def blocks(text):
    """(line of the opening fence, section heading, code) of every c++ block."""
    found, section, code, start = [], '', None, 0
    for number, line in enumerate(text.split('\n'), 1):
        m = FENCE.match(line)
        if code is None:
            if line.startswith('#'):
                section = line.lstrip('#').strip()
            elif m:
                code, start, lang = [], number, m.group(1)
        elif m and not m.group(1):
            if lang in ('c++', 'cpp'):
                found.append((start, section, '\n'.join(code) + '\n'))
            code = None
        else:
            code.append(line)
    if code is not None:
        sys.exit(f'README.md:{start}: a block without its closing fence')
    return found


def main():
    source, build, compiler, checker = sys.argv[1:5]
    with open(os.path.join(source, 'README.md'), encoding='utf-8') as f:
        found = blocks(f.read())
    if not found:
        sys.exit('README.md: no c++ block found')
    launcher = os.path.join(source, 'tools', 'kitcheck', 'check-then-compile')
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        for start, section, code in found:
            unit = os.path.join(d, f'block_{start}.cpp')
            with open(unit, 'w', encoding='utf-8') as f:
                f.write(code)
            try:
                p = subprocess.run([launcher, checker, compiler, *FLAGS, '-I', source, '-I',
                                    os.path.join(build, 'gen'), '-c', unit, '-o', os.devnull],
                                   capture_output=True, text=True, errors='replace', timeout=BLOCK_SECONDS)
            except subprocess.TimeoutExpired:
                failures += 1
                print(f'README.md:{start}: the block of "{section}" did not compile within {BLOCK_SECONDS} s')
                continue
            if p.returncode != 0:
                failures += 1
                print(f'README.md:{start}: the block of "{section}" does not compile:\n{p.stderr[:3000]}')
    print(f'{len(found)} blocks, {failures} that do not compile')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
