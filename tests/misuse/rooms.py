#!/usr/bin/env python3
"""Library and application code collects only where its body says so.

A collection makes every heap pointer read before it stale, and the kit's check pass can reject a
C++ local carried across one only when the collection is a resume point of the body: a call, a
return, ZK_GC_ROOM or ZK_RAISE_TEXT. A helper that is handed the frame's top can collect inside a
native loop where no check sees it, so no unit here calls the runtime's collecting entries nor
hands the frame's top on: native helpers gather outside the heap, and the body makes room for
what it builds from them.

    rooms.py SOURCE_DIR
"""
import glob
import os
import re
import sys

FINDINGS = [
    (re.compile(r'\b(?:ensure_room|回收并预留|Zelk_函数调用前垃圾回收|collect_before_call)\b'),
     'a collection outside the kit'),
    (re.compile(r'\bF\s*\+\s*FS\b'), 'the frame\'s top handed to native code'),
    (re.compile(r'\bValue\s*\*\s*(?:const\s+)?top\b'), 'a native helper that takes the frame\'s top'),
]


def findings(code):
    return [what for pattern, what in FINDINGS if pattern.search(code)]


def main():
    source = sys.argv[1]
    units = []
    for top in ('标准库', 'zazi', 'examples'):
        units += sorted(glob.glob(os.path.join(source, top, '**', '*.[ch]pp'), recursive=True))
    found = 0
    for path in units:
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                for what in findings(line.split('//', 1)[0]):
                    found += 1
                    print(f'{os.path.relpath(path, source)}:{number}: {what}: {line.strip()}')
    print(f'{len(units)} units, {found} collections outside the body')
    sys.exit(1 if found else 0)


if __name__ == '__main__':
    main()
