"""The time limits of the tests.

A limit is there to catch a hang: it is set far above what the work takes on a slow machine, and
ZK_TEST_TIME_SCALE (a whole number, 1 when unset) stretches every limit by that factor where even
that is too little (a small machine, or one busy with other work).
"""
import os


def _scale():
    text = os.environ.get("ZK_TEST_TIME_SCALE", "").strip()
    if not text:
        return 1
    if not (text.isascii() and text.isdigit()) or not 1 <= int(text) <= 1000:
        raise SystemExit(f"ZK_TEST_TIME_SCALE must be a whole number from 1 to 1000, not {text!r}")
    return int(text)


SCALE = _scale()


def limit(seconds):
    """A time limit of `seconds` on a machine of ordinary speed, stretched by the scale."""
    return seconds * SCALE
