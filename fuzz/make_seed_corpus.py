#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/: for convert/, small valid bitmaps and the edge cases
of the format; for name/, names as UTF-16 units and as UTF-8 bytes; for gif/, small GIFs of
each kind of block and their edge cases.

    python3 fuzz/make_seed_corpus.py
"""
import os
import struct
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


def gif_data(pixels, code_size):
    """Image data of literal codes only: a clear code before the table would grow a code wider
    than code_size + 1 bits, then the end code; packed low bit first into sub-blocks."""
    clear = 1 << code_size
    codes = []
    for start in range(0, len(pixels), clear - 2):
        codes += [clear] + list(pixels[start:start + clear - 2])
    codes.append(clear + 1)
    bits = count = 0
    packed = bytearray()
    for code in codes:
        bits |= code << count
        count += code_size + 1
        while count >= 8:
            packed.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        packed.append(bits & 255)
    blocks = b"".join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255]
                      for i in range(0, len(packed), 255))
    return bytes([code_size]) + blocks + b"\0"


def gif_table(entries, shift=0):
    return bytes((i * k + shift) & 255 for i in range(entries) for k in (3, 5, 7))


def gif_image(left, top, width, height, code_size, interlaced=False, local=0):
    packed = (0x40 if interlaced else 0) | ((0x80 | (local.bit_length() - 2)) if local else 0)
    pixels = [(x * 3 + y) % (1 << code_size) for y in range(height) for x in range(width)]
    return (b"\x2c" + struct.pack("<4HB", left, top, width, height, packed) +
            (gif_table(local, 100) if local else b"") + gif_data(pixels, code_size))


def gif(width, height, image, entries=4, before=b"", after=b"", version=b"89a", background=0):
    table = 0x80 | (entries.bit_length() - 2) if entries else 0
    return (b"GIF" + version + struct.pack("<2H3B", width, height, table, background, 0) +
            (gif_table(entries) if entries else b"") + before + image + after + b"\x3b")


GIF_TRANSPARENT = b"\x21\xf9\x04\x01\x0a\x00\x02\x00"
GIF_LOOP = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
GIF_CASES = {
    "valid-5x3": gif(5, 3, gif_image(0, 0, 5, 3, 2)),
    "version-87a": gif(5, 3, gif_image(0, 0, 5, 3, 2), version=b"87a"),
    "interlaced-7x19": gif(7, 19, gif_image(0, 0, 7, 19, 3, interlaced=True), entries=8),
    "local-table-256": gif(9, 4, gif_image(0, 0, 9, 4, 8, local=256), entries=0),
    "transparent-offset": gif(12, 9, gif_image(3, 2, 5, 4, 2), before=GIF_TRANSPARENT,
                              background=1),
    "past-the-screen": gif(6, 5, gif_image(4, 3, 5, 4, 2, interlaced=True)),
    "animation-3": gif(4, 3, gif_image(0, 0, 4, 3, 2), before=GIF_LOOP,
                       after=GIF_TRANSPARENT + gif_image(1, 1, 2, 2, 2, local=16) +
                       b"\x21\xfe\x02hi\x00" + gif_image(0, 0, 4, 3, 2)),
    "width-16384": gif(16384, 2, gif_image(0, 0, 16384, 2, 2)),
    "width-16385": gif(16385, 2, gif_image(0, 0, 4, 2, 2)),
    "cut-in-data": gif(5, 3, gif_image(0, 0, 5, 3, 2))[:40],
    "empty": b"",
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
    write_all(os.path.join(CORPUS, "gif"), GIF_CASES, ".gif")


if __name__ == "__main__":
    main()
