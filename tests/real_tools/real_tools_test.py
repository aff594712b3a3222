#!/usr/bin/env python3
"""Converts palette bitmaps that other programs write and checks every pixel's colour, there
and back.

    real_tools_test.py [RUNNER...] PALGRID GRIDPAL

ImageMagick (its default, BMP3: with RLE8 and BMP3: uncompressed, and BMP2:, OS/2 1.x),
Pillow, netpbm's ppmtobmp (Windows and OS/2 1.x) and GDAL's gdal_translate (256 palette
entries whatever the colour count, then the pixels at bfOffBits) each write a palette image of
odd width with runs and single pixels. palgrid converts
each file, and each pixel's colour, looked up in the CSV's own palette lines, must equal the
colour Pillow decodes from the same file (and the source image's). gridpal then turns each
CSV back into a bitmap, which Pillow must decode to the CSV's palette and palette numbers.
RUNNER starts both programs (wine, an emulator) where given. Exits with 77, which CTest counts
as skipped, when a tool is missing, unless PALGRID_REQUIRE_REAL_TOOLS=1.
"""
import importlib.util
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from missing_tools import programs  # noqa: E402

WIDTH, HEIGHT, COLOURS = 37, 23, 200


def tools_missing():
    missing = [tool for tool in ("convert-im6.q16", "ppmtobmp", "gdal_translate")
               if shutil.which(tool) is None]
    if importlib.util.find_spec("PIL") is None:
        missing.append("Pillow (python3-pil)")
    return missing


def source_image():
    """A palette image whose rows mix long runs with single pixels."""
    from PIL import Image
    rng = random.Random(5)
    image = Image.new("P", (WIDTH, HEIGHT))
    image.putpalette([(i * k + k) % 256 for i in range(COLOURS) for k in (37, 91, 13)])
    pixels = image.load()
    for y in range(HEIGHT):
        x = 0
        while x < WIDTH:
            run, colour = rng.choice([1, 1, 2, 3, 5, 8, 20]), rng.randrange(COLOURS)
            for _ in range(run):
                if x < WIDTH:
                    pixels[x, y] = colour
                    x += 1
    return image


def make_bitmaps(folder):
    """The files, as each program writes them from the same picture."""
    image = source_image()
    png, ppm = os.path.join(folder, "source.png"), os.path.join(folder, "source.ppm")
    image.save(png)
    image.convert("RGB").save(ppm)
    files = {}

    def out(name):
        files[name] = os.path.join(folder, name + ".bmp")
        return files[name]

    magick = ["convert-im6.q16", png, "-type", "Palette"]
    subprocess.run(magick + [out("imagemagick-default")], check=True)
    subprocess.run(magick + ["-compress", "RLE", "BMP3:" + out("imagemagick-bmp3-rle8")],
                   check=True)
    subprocess.run(magick + ["-compress", "none", "BMP3:" + out("imagemagick-bmp3-plain")],
                   check=True)
    subprocess.run(magick + ["BMP2:" + out("imagemagick-bmp2-os2")], check=True)
    image.save(out("pillow"))
    for name, options in (("ppmtobmp", []), ("ppmtobmp-os2", ["-os2"])):
        with open(out(name), "wb") as bmp:
            subprocess.run(["ppmtobmp", "-bpp", "8"] + options + [ppm], stdout=bmp,
                           stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["gdal_translate", "-q", "-of", "BMP", png, out("gdal")], check=True)
    return image.convert("RGB"), files


def colours_from_csv(csv):
    """Each pixel's (red, green, blue), top row first, through the CSV's palette lines."""
    lines = csv.decode("ascii").split("\n")
    assert lines[-1] == "", "the CSV ends with a line feed"
    width, height = (int(v) for v in lines[0].split(","))
    blue, green, red = ([int(v) for v in lines[k].split(",")] for k in (1, 2, 3))
    rows = [[int(v) for v in line.split(",")] for line in lines[4:-1]]
    assert len(rows) == abs(height), f"{len(rows)} rows for a height of {height}"
    if height > 0:
        rows.reverse()  # bottom row first in the file
    return width, [[(red[i], green[i], blue[i]) for i in row] for row in rows]


def run(command, *operands):
    return subprocess.run(command + list(operands), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C")).returncode


def back_matches(gridpal, csv_path, csv):
    """None when gridpal's bitmap of the CSV decodes, with Pillow, to the CSV's palette and
    palette numbers; else what differs."""
    from PIL import Image
    bitmap = csv_path + ".bmp"
    status = run(gridpal, csv_path, bitmap)
    if status != 0:
        return f"gridpal's exit status {status}"
    lines = csv.decode("ascii").split("\n")[:-1]
    width, height = (int(v) for v in lines[0].split(","))
    palette = [(r, g, b) for b, g, r in zip(*([int(v) for v in lines[k].split(",")]
                                              for k in (1, 2, 3)))]
    rows = [[int(v) for v in line.split(",")] for line in lines[4:]]
    if height > 0:
        rows.reverse()
    with Image.open(bitmap) as decoded:
        if decoded.mode != "P" or decoded.size != (width, abs(height)):
            return f"gridpal's bitmap is {decoded.mode}, {decoded.size}"
        flat = decoded.getpalette()
        if [tuple(flat[3 * i:3 * i + 3]) for i in range(256)] != palette:
            return "gridpal's bitmap has another palette"
        if [list(decoded.getdata())[y * width:(y + 1) * width] for y in range(abs(height))] != rows:
            return "gridpal's bitmap has other palette numbers"
    return None


def check(palgrid, gridpal, name, path, expected):
    from PIL import Image
    with tempfile.TemporaryDirectory() as scratch:
        target = os.path.join(scratch, "out.csv")
        status = run(palgrid, path, target)
        if status != 0:
            return f"{name}: exit status {status}"
        with open(target, "rb") as csv:
            text = csv.read()
        width, colours = colours_from_csv(text)
        back = back_matches(gridpal, target, text)
        if back:
            return f"{name}: {back}"
    decoded = Image.open(path).convert("RGB")
    if decoded.tobytes() != expected.tobytes():
        return f"{name}: Pillow's decoding differs from the picture"
    if width != decoded.width or len(colours) != decoded.height:
        return f"{name}: {width} x {len(colours)} pixels, Pillow {decoded.width} x {decoded.height}"
    for y, row in enumerate(colours):
        for x, colour in enumerate(row):
            if colour != decoded.getpixel((x, y)):
                return f"{name}: pixel ({x}, {y}) is {colour}, Pillow {decoded.getpixel((x, y))}"
    return None


def main():
    palgrid, gridpal, status = programs(sys.argv, __doc__, tools_missing)
    if status is not None:
        return status
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        expected, files = make_bitmaps(folder)
        for name, path in files.items():
            failure = check(palgrid, gridpal, name, path, expected)
            print(failure or f"{name}: every pixel as Pillow decodes it, there and back")
            if failure:
                failures.append(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
