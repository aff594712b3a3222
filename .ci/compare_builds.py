#!/usr/bin/env python3
"""Checks that another build of palgrid and gridpal writes the same bytes as this machine's own.

    python3 .ci/compare_builds.py REFERENCE_BUILD OTHER_BUILD [RUNNER...]

Each build folder holds palgrid and gridpal; RUNNER is what starts the other build's
programs, for example `qemu-s390x-static`. palgrid converts the same bitmaps in both, of 1x1,
3x5, 17x9, 16384x4 and 1x3000 pixels with varied palette numbers, and 7x5 ones in the other
layouts (GDAL's gap before the pixels, OS/2 1.x, a shortened OS/2 2.x header, RLE8), to a CSV
and to both workbooks (.xlsx, .ods); gridpal takes each CSV and workbook back to a bitmap.
Every run is made in the C locale (the designed Shift_JIS bytes) and in C.UTF-8; the console
bytes, the bytes written and the exit statuses must be equal. Exits with 1 at the first
difference, saying where it is.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import bitmap_file  # noqa: E402

SIZES = [(1, 1), (3, 5), (17, 9), (16384, 4), (1, 3000)]
LAYOUTS = ["gdal-gap", "os2-core", "os2-short", "rle8"]
LOCALES = ["C", "C.UTF-8"]


def palette(count, entry_size=4):
    return bytes((i * 37 + k * 11) % 256 for i in range(count) for k in range(entry_size))


def rows(width, height, colours=256):
    padding = (4 - width % 4) % 4
    return b"".join(bytes((x * 13 + y * 7) % colours for x in range(width)) + b"\0" * padding
                    for y in range(height))


def bitmap(width, height):
    return bitmap_file.header(width, height, off_bits=54 + 1024) + palette(256) + \
        rows(width, height)


def layout_bitmap(layout):
    """A 7 x 5 bitmap in one of the layouts that other programs write."""
    if layout == "gdal-gap":  # biClrUsed 16, 256 entries written, the pixels at bfOffBits
        return bitmap_file.header(7, 5, clr_used=16, off_bits=1078) + palette(256) + \
            rows(7, 5, 16)
    if layout == "os2-core":  # 12-byte header, 3-byte entries
        return bitmap_file.header(7, 5, info_size=12, off_bits=26 + 48) + palette(16, 3) + \
            rows(7, 5, 16)
    if layout == "os2-short":  # 16-byte header, no biClrUsed: 256 entries
        return bitmap_file.header(7, 5, info_size=16) + palette(256) + rows(7, 5)
    runs = b"".join(bytes([3, y, 0, 4, 1, 2, 3, 4, 0, 0]) for y in range(5)) + b"\0\1"
    return bitmap_file.header(7, 5, clr_used=16, compression=1) + palette(16) + runs


def run(command, source, target, locale):
    env = dict(os.environ, LC_ALL=locale)
    done = subprocess.run(command + [source, target], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, timeout=600)
    with open(target, "rb") as written:
        return done.returncode, done.stdout, written.read()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def compare(name, reference, other, source, target, locale):
    """Runs both programs on one source; an error message, or None when they agree."""
    want = run(reference, source, target, locale)
    got = run(other, source, target, locale)
    for what, a, b in zip(("status", "console", "file"), want, got):
        if a != b:
            where = "" if what == "status" else f" at byte {first_difference(a, b)}"
            return f"{name}, LC_ALL={locale}: the {what} differs{where}"
    return None


def main():
    reference_build, other_build, runner = sys.argv[1], sys.argv[2], sys.argv[3:]

    def programs(build, start):
        return {name: start + [os.path.join(build, name)] for name in ("palgrid", "gridpal")}

    reference, other = programs(reference_build, []), programs(other_build, runner)
    cases = [(f"{width}x{height}", bitmap(width, height)) for width, height in SIZES]
    cases += [(layout, layout_bitmap(layout)) for layout in LAYOUTS]
    with tempfile.TemporaryDirectory() as scratch:
        for name, data in cases:
            source = os.path.join(scratch, f"{name}.bmp")
            with open(source, "wb") as out:
                out.write(data)
            for locale in LOCALES:
                for kind in ("csv", "xlsx", "ods"):
                    # One name for each file written: the console shows it.
                    sheet = os.path.join(scratch, f"out.{kind}")
                    back = os.path.join(scratch, "back.bmp")
                    problem = (
                        compare(f"{name} to .{kind}", reference["palgrid"], other["palgrid"],
                                source, sheet, locale)
                        or compare(f"{name} back from .{kind}", reference["gridpal"],
                                   other["gridpal"], sheet, back, locale))
                    if problem:
                        print(problem)
                        return 1
    print(f"same bytes as {reference_build}: {len(cases)} images there and back, as CSV and "
          f"both workbooks, {len(LOCALES)} locales")
    return 0


if __name__ == "__main__":
    sys.exit(main())
