#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/: for convert/, small valid bitmaps and the edge cases
of the format; for name/, names as UTF-16 units and as UTF-8 bytes.

    python3 fuzz/make_seed_corpus.py
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import bitmap_file  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


header = bitmap_file.header


def palette(count):
    return b"".join(bytes([i & 255, i * 3 & 255, i * 7 & 255, 0]) for i in range(count))


def core_palette(count):
    """OS/2 1.x's 3-byte entries."""
    return b"".join(bytes([i & 255, i * 3 & 255, i * 7 & 255]) for i in range(count))


def rows(width, height):
    """Pixel rows with their filler bytes, for a width of 0 or more."""
    filler = 4 * ((width + 3) // 4) - width
    return b"".join(bytes((x * 5 + y) & 255 for x in range(width)) + b"\0" * filler
                    for y in range(height))


CASES = {
    "valid-2x2": header(2, 2, clr_used=2) + palette(2) + bytes([1, 0, 0, 0, 0, 1, 0, 0]),
    "valid-5x3-full-palette": header(5, 3) + palette(256) + rows(5, 3),
    "width-0": header(0, 3, clr_used=1) + palette(1),
    "width-1": header(1, 4, clr_used=2) + palette(2) + rows(1, 4),
    "width-16384": header(16384, 2, clr_used=1) + palette(1) + rows(16384, 2),
    "width-16385": header(16385, 2, clr_used=1) + palette(1),
    "width-minus-1": header(-1, 3, clr_used=1) + palette(1) + b"x" * 3,
    "width-minus-5": header(-5, 3, clr_used=1) + palette(1) + b"y" * 15,
    "width-minus-7": header(-7, 3, clr_used=1) + palette(1) + b"z" * 9,
    "width-min-int": header(-2147483648, 2, clr_used=1) + palette(1),
    "height-0": header(4, 0, clr_used=1) + palette(1),
    "height-minus-3": header(4, -3, clr_used=1) + palette(1) + rows(4, 3),
    "height-max-int": header(3, 2147483647, clr_used=1) + palette(1) + rows(3, 5),
    "clrused-0": header(3, 2, clr_used=0) + palette(256) + rows(3, 2),
    "clrused-16": header(3, 2, clr_used=16) + palette(16) + rows(3, 2),
    "clrused-300": header(3, 2, clr_used=300) + palette(300) + rows(3, 2),
    "clrused-65535": header(3, 2, clr_used=65535) + palette(100),
    "clrused-65536": header(3, 2, clr_used=65536) + palette(256) + rows(3, 2),
    "bitcount-4": header(3, 2, bit_count=4, clr_used=16) + palette(16) + rows(3, 2),
    "bitcount-8-rle": header(3, 2, clr_used=2, compression=1) + palette(2) +
                      bytes([3, 1, 0, 0, 0, 1]),
    "info-header-108": header(3, 2, clr_used=4, info_size=108) + palette(4) + rows(3, 2),
    "v5-bit-fields-200": header(5, 3, clr_used=200, compression=3, info_size=124) +
                         palette(200) + rows(5, 3),
    "rle8-every-escape": header(6, 5, clr_used=4, compression=1) + palette(4) +
                         bytes([1, 1, 0, 2, 2, 0, 1, 2, 0, 2, 1, 2, 1, 3, 0, 0,
                                0, 3, 4, 5, 6, 0, 9, 7, 0, 0, 0, 1]),
    "rle8-cut": header(5, 3, clr_used=4, compression=1) + palette(4) + bytes([2, 4, 0, 0, 1, 6]),
    "rle8-top-down": header(2, -2, clr_used=4, compression=1, info_size=124) + palette(4) +
                     bytes([2, 1, 0, 0, 2, 2, 0, 1]),
    "top-down": header(3, -3, clr_used=4) + palette(4) + rows(3, 3),
    "height-min-int": header(1, -2147483648, clr_used=1) + palette(1) + rows(1, 3),
    "bitcount-24": header(3, 2, bit_count=24) + rows(9, 2),
    "bitcount-264": header(3, 2, bit_count=264, clr_used=2) + palette(2) + rows(3, 2),
    "empty": b"",
    "cut-in-header": header(3, 2, clr_used=2)[:30],
    "cut-in-palette": (header(3, 2, clr_used=4) + palette(4))[:54 + 9],
    "cut-in-row": (header(7, 3, clr_used=1) + palette(1) + rows(7, 3))[:54 + 4 + 10],
    "gdal-gap-16": header(7, 5, clr_used=16, off_bits=1078) + palette(256) + rows(7, 5),
    "gap-rle8": header(6, 2, clr_used=4, compression=1, off_bits=54 + 16 + 10) + palette(4) +
                b"\x55" * 10 + bytes([6, 1, 0, 0, 6, 2, 0, 1]),
    "gap-past-end": header(3, 2, clr_used=2, off_bits=5000) + palette(2) + rows(3, 2),
    "offbits-in-palette": header(3, 2, clr_used=4, off_bits=60) + palette(4) + rows(3, 2),
    "os2-core-7x5-16": header(7, 5, info_size=12, off_bits=26 + 48) + core_palette(16) +
                       rows(7, 5),
    "os2-core-123x45": header(123, 45, info_size=12) + core_palette(256) + rows(123, 45),
    "os2-short-16": header(3, 2, info_size=16) + palette(256) + rows(3, 2),
    "os2-short-20-rle8": header(3, 2, compression=1, info_size=20) + palette(256) +
                         bytes([3, 1, 0, 0, 3, 2, 0, 1]),
    "tall-narrow": header(1, 5000, clr_used=2) + palette(2) + rows(1, 50),
    "tall-narrow-rle8": header(2, -3000, clr_used=2, compression=1) + palette(2) +
                        bytes([0, 2, 1, 200, 1, 1, 0, 2, 0, 255, 2, 1, 0, 1]),
}

# The name target reads each input both as bytes and as little-endian 16-bit units.
NAME_CASES = {
    "japanese-utf16": "C:\\日本語.bmp".encode("utf-16-le"),
    "emoji-utf16": "😀.csv".encode("utf-16-le"),
    "lone-high-surrogate": "a".encode("utf-16-le") + b"\x00\xd8" + "b".encode("utf-16-le"),
    "lone-low-surrogate": b"\x00\xdc" + "x.bmp".encode("utf-16-le"),
    "swapped-pair": b"\x00\xdc\x00\xd8",
    "cafe-utf8": "café.bmp".encode("utf-8"),
    "korean-utf8": "한국어.csv".encode("utf-8"),
    "lone-surrogate-utf8": b"a\xed\xa0\x80b",
    "cut-sequences-utf8": "日本".encode("utf-8")[:-1],
    "cut-four-byte-utf8": "😀".encode("utf-8")[:3],
    "invalid-bytes-utf8": b"\xc0\xaf\xf5\xff\x80",
    "quoted": b'"C:\\a b\\in.bmp"',
    "quotes-only": b'""',
    "quote-alone": b'"',
    "two-pairs": b'""x""',
    "dropped-gnome": b"'/home/me/My Pictures/map.bmp' ",
    "dropped-mixed-quotes": b"'a b\"  ",
}


def write_all(folder, cases, suffix):
    os.makedirs(folder, exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(folder, name + suffix), "wb") as out:
            out.write(data)
    print(f"{len(cases)} seed inputs in {folder}")


def main():
    write_all(os.path.join(CORPUS, "convert"), CASES, ".bmp")
    write_all(os.path.join(CORPUS, "name"), NAME_CASES, "")


if __name__ == "__main__":
    main()
