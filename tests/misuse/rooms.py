#!/usr/bin/env python3
"""Library and application code collects only where its body says so.

A collection makes every heap pointer read before it stale, and the kit's check pass can reject a
C++ local carried across one only when the collection is a resume point of the body: a call, a
return, ZK_GC_ROOM or ZK_RAISE_TEXT. A helper that is handed the frame's top can collect inside a
native loop where no check sees it, so no unit here calls the runtime's collecting entries nor
hands the frame's top on: native helpers gather outside the heap, and the body makes room for
what it builds from them.

    rooms.py SOURCE_DIR [FILE...]     the tree's units, or the files named (a program of one's own)
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from slots import scan  # noqa: E402

FINDINGS = [
    (re.compile(r'\b(?:ensure_room|回收并预留|Zelk_函数调用前垃圾回收|collect_before_call)\b'),
     'a collection outside the kit'),
    (re.compile(r'\bF\s*\+\s*FS\b'), 'the frame\'s top handed to native code'),
    (re.compile(r'\bValue\s*\*\s*(?:const\s+)?top\b'), 'a native helper that takes the frame\'s top'),
]

if __name__ == '__main__':
    scan(sys.argv[1], ('标准库', 'zazi', '服务器', 'examples'), FINDINGS, 'collections outside the body', sys.argv[2:])
