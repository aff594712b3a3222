#!/usr/bin/env python3
"""Checks that another build of palgrid writes the same bytes as this machine's own.

    python3 .ci/compare_builds.py REFERENCE_PALGRID OTHER_COMMAND...

OTHER_COMMAND is the other palgrid with what starts it, for example
`qemu-s390x-static build-s390x/palgrid`. Both convert the same bitmaps, of 1x1, 3x5, 17x9,
16384x4 and 1x3000 pixels with varied palette numbers, in the C locale (the designed
Shift_JIS bytes) and in C.UTF-8; their console bytes, CSV bytes and exit statuses must be
equal. Exits with 1 at the first difference, saying where it is.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import bitmap_file  # noqa: E402

SIZES = [(1, 1), (3, 5), (17, 9), (16384, 4), (1, 3000)]
LOCALES = ["C", "C.UTF-8"]


def bitmap(width, height):
    palette = bytes((i * 37 + k * 11) % 256 for i in range(256) for k in range(4))
    padding = (4 - width % 4) % 4
    header = bitmap_file.header(width, height, off_bits=54 + len(palette))
    rows = b"".join(bytes((x * 13 + y * 7) % 256 for x in range(width)) + b"\0" * padding
                    for y in range(height))
    return header + palette + rows


def run(command, source, target, locale):
    env = dict(os.environ, LC_ALL=locale)
    done = subprocess.run(command + [source, target], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, timeout=600)
    with open(target, "rb") as csv:
        return done.returncode, done.stdout, csv.read()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main():
    reference, other = [sys.argv[1]], sys.argv[2:]
    with tempfile.TemporaryDirectory() as scratch:
        for width, height in SIZES:
            source = os.path.join(scratch, f"{width}x{height}.bmp")
            with open(source, "wb") as out:
                out.write(bitmap(width, height))
            for locale in LOCALES:
                target = os.path.join(scratch, "out.csv")  # one name: the console shows it
                want = run(reference, source, target, locale)
                got = run(other, source, target, locale)
                for what, a, b in zip(("status", "console", "CSV"), want, got):
                    if a != b:
                        where = "" if what == "status" else f" at byte {first_difference(a, b)}"
                        print(f"{width}x{height}, LC_ALL={locale}: the {what} differs{where}")
                        return 1
    print(f"same bytes as {reference[0]}: {len(SIZES)} images, {len(LOCALES)} locales")
    return 0


if __name__ == "__main__":
    sys.exit(main())
