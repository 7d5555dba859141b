#!/usr/bin/env python3
"""Library and application bodies never write a frame's header slots.

Slots 0 to 6 of a frame belong to the calling convention: the caller writes them when it calls,
the callee's return writes the result. A body that keeps scratch values there breaks as soon as
the convention changes, and a write into a callee's frame breaks at once; scratch values belong in
temporaries (TMP). The kit's statements write these slots; a body's own code only reads them. The
one reuse the kit names, ZK_KEEP_IN_ARG, keeps a value in the argument's slot of a body with one
parameter once it has read its argument for the last time.

    slots.py SOURCE_DIR [FILE...]     the tree's units, or the files named (a program of one's own)
"""
import glob
import os
import re
import sys

SLOT = r'(?:(?:::)?zk::)?k(?:Caller|ReturnCode|ReturnOrdinal|Result|Resume|Closure|Arg)'
WRITES = [
    (re.compile(r'\bF\s*\[\s*' + SLOT + r'\s*\]\s*=(?!=)'), 'a header slot written'),
    (re.compile(r'\bF\s*\[\s*\d+\s*\]'), 'a frame slot by number'),
    (re.compile(r'\(\s*F\s*\+\s*FS\s*\)\s*\['), 'a slot of the callee\'s frame'),
    (re.compile(r'\b(?:RESULT|ZK_SELF)\s*=(?!=)'), 'RESULT or ZK_SELF written'),
]


def scan(source, tops, patterns, what_found, files=()):
    """Prints every line of the C++ units under tops (or of the files named) that a pattern
    matches, outside comments, and exits with 1 when there is one."""
    units = list(files)
    for top in () if files else tops:
        units += sorted(glob.glob(os.path.join(source, top, '**', '*.[ch]pp'), recursive=True))
    found = 0
    for path in units:
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                code = line.split('//', 1)[0]
                for pattern, what in patterns:
                    if pattern.search(code):
                        found += 1
                        print(f'{path if files else os.path.relpath(path, source)}:{number}: {what}: {line.strip()}')
    print(f'{len(units)} units, {found} {what_found}')
    sys.exit(1 if found else 0)


def main():
    scan(sys.argv[1], ('标准库', 'zazi', '服务器', 'examples', 'bench'), WRITES, 'writes to frame slots', sys.argv[2:])


if __name__ == '__main__':
    main()
