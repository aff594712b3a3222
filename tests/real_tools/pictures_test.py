#!/usr/bin/env python3
"""PNG and GIF pictures that Pillow and ImageMagick write, converted by palgrid and back by
gridpal, each pixel checked against Pillow's own decoding.

    pictures_test.py [RUNNER...] PALGRID GRIDPAL

Pillow and ImageMagick write PNGs of every colour type and bit depth, interlaced or not, with
and without transparency, and GIFs (87a and 89a, interlaced, transparent, animated). palgrid
converts each into a CSV, an .xlsx and an .ods; each pixel's colour and alpha, looked up in the
CSV's own palette and alpha lines, must equal what Pillow decodes from the source. gridpal then
turns each product back into a PNG, which Pillow must decode to the same colours and alpha, and
into a bitmap, whose colours must match (a bitmap holds no alpha); pngcheck checks each PNG. A bitmap goes to a PNG and
back to a bitmap's CSV byte for byte. RUNNER starts both programs (wine, an emulator) where
given; each run then costs much more, and of the pictures made in several widths only the
narrowest and the widest are taken. Exits with 77, which CTest counts as skipped, when a tool is missing, unless
PALGRID_REQUIRE_REAL_TOOLS=1.
"""
import importlib.util
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from missing_tools import missing_status  # noqa: E402


def tools_missing():
    missing = [tool for tool in ("convert-im6.q16", "pngcheck") if shutil.which(tool) is None]
    if importlib.util.find_spec("PIL") is None:
        missing.append("Pillow (python3-pil)")
    return missing


def pattern(width, height, colours, seed):
    """Palette numbers with runs and single pixels, every number below `colours` used."""
    rng = random.Random(seed)
    values = []
    for i in range(width * height):
        values.append(i % colours if i < colours else rng.randrange(colours))
    return values


def palette_image(width, height, colours, seed):
    from PIL import Image
    image = Image.new("P", (width, height))
    rng = random.Random(seed + 1)
    image.putpalette([rng.randrange(256) for _ in range(colours * 3)])
    image.putdata(pattern(width, height, colours, seed))
    return image


def make_pictures(folder):
    """name -> path of each picture, made by Pillow or ImageMagick."""
    from PIL import Image
    files = {}

    def out(name):
        files[name] = os.path.join(folder, name)
        return files[name]

    for width in (1, 7, 8, 9, 17, 33):
        for bits, colours in ((1, 2), (2, 4), (4, 16), (8, 256)):
            image = palette_image(width, 5, colours, width * 31 + bits)
            image.save(out(f"palette-{bits}bit-w{width}.png"), bits=bits)
        image = palette_image(width, 6, 5, width)
        image.save(out(f"palette-trns-w{width}.png"), transparency=bytes([0, 128, 255, 7]))
        grey = Image.new("L", (width, 4))
        grey.putdata([(x * 37) % 256 for x in range(width * 4)])
        grey.save(out(f"grey8-w{width}.png"))
        grey.convert("1").save(out(f"grey1-w{width}.png"))
        rgba = Image.new("RGBA", (width, 3))
        rgba.putdata([((x * 50) % 256, 7, 200, (0, 128, 255)[x % 3]) for x in range(width * 3)])
        rgba.save(out(f"rgba8-w{width}.png"))
        rgba.convert("RGB").save(out(f"rgb8-w{width}.png"))
        rgba.convert("LA").save(out(f"greyalpha8-w{width}.png"))
    big = palette_image(40, 30, 200, 9)
    big.save(out("palette-interlaced.png"), interlace=1)
    big.save(out("palette.gif"))
    big.save(out("palette-interlaced.gif"), interlace=True)
    big.save(out("palette-transparent.gif"), transparency=3)
    frames = [palette_image(12, 9, 8, seed) for seed in (1, 2, 3)]
    frames[0].save(out("animation.gif"), save_all=True, append_images=frames[1:])
    source = out("magick-source.png")
    big.save(source)
    for name, options in (("magick-grey16.png", ["-colorspace", "Gray", "-depth", "16"]),
                          ("magick-rgb16.png", ["-depth", "16", "PNG48:"]),
                          ("magick-rgba16-interlaced.png",
                           ["-alpha", "set", "-depth", "16", "-interlace", "PNG", "PNG64:"]),
                          ("magick-grey4.png", ["-colorspace", "Gray", "-depth", "4"]),
                          ("magick-87a.gif", ["GIF87:"])):
        target = options[-1] + out(name) if options[-1].endswith(":") else out(name)
        flags = options[:-1] if options[-1].endswith(":") else options
        subprocess.run(["convert-im6.q16", source] + flags + [target], check=True)
    return files


def expected_pixels(path):
    """What Pillow shows of the first image: RGBA of each pixel, 8 bits a sample (16-bit
    samples by their high byte)."""
    from PIL import Image
    image = Image.open(path)
    if image.mode in ("I;16", "I;16B", "I"):
        return [(v >> 8, v >> 8, v >> 8, 255) for v in image.getdata()], image.size
    return list(image.convert("RGBA").getdata()), image.size


def sheet_pixels(csv_text):
    """RGBA of each pixel by the CSV's own palette and alpha lines."""
    lines = csv_text.split("\n")
    line_one = lines[0].split(",")
    width, height = int(line_one[0]), int(line_one[1])
    assert line_one[2] == "top-down", line_one
    alpha_line = len(line_one) > 3 and line_one[3] == "alpha"
    blue, green, red = ([int(v) for v in lines[n].split(",")] for n in (1, 2, 3))
    alpha = [int(v) for v in lines[4].split(",")] if alpha_line else [255] * 256
    first = 5 if alpha_line else 4
    pixels = []
    for row in lines[first:first + height]:
        for v in (int(v) for v in row.split(",")):
            pixels.append((red[v], green[v], blue[v], alpha[v]))
    return pixels, (width, height)


def run(command, *operands):
    result = subprocess.run(command + list(operands), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"))
    if result.returncode != 0:
        raise AssertionError(f"{command} {operands}: status {result.returncode}:\n"
                             f"{result.stdout.decode('cp932', 'replace')}")
    return result


def same(expected, got, what):
    if expected == got:
        return True
    print(f"FAIL {what}: {len(expected)} pixels expected, first differences:")
    shown = 0
    for i, (e, g) in enumerate(zip(expected[0], got[0]) if isinstance(expected, tuple) else []):
        if e != g and shown < 5:
            print(f"  pixel {i}: expected {e}, got {g}")
            shown += 1
    return False


def opaque(pixels):
    return [(r, g, b) for r, g, b, _ in pixels]


def check(palgrid, gridpal, folder, name, path):
    expected = expected_pixels(path)
    ok = True
    csv = os.path.join(folder, name + ".csv")
    run(palgrid, path, csv)
    with open(csv, encoding="ascii") as text:
        got = sheet_pixels(text.read())
    ok &= same(expected, got, name + " -> csv")
    for kind in (".csv", ".xlsx", ".ods"):
        product = csv if kind == ".csv" else os.path.join(folder, name + kind)
        if kind != ".csv":
            run(palgrid, path, product)
        back = os.path.join(folder, name + kind + ".back.png")
        run(gridpal, product, back)
        checked = subprocess.run(["pngcheck", "-q", back], stdout=subprocess.PIPE)
        if checked.returncode != 0:
            print(f"FAIL pngcheck {back}: {checked.stdout.decode()}")
            ok = False
        ok &= same(expected, expected_pixels(back), name + kind + " -> png")
    bitmap = os.path.join(folder, name + ".back.bmp")
    run(gridpal, csv, bitmap)
    from PIL import Image
    ok &= opaque(expected[0]) == opaque(list(Image.open(bitmap).convert("RGBA").getdata()))
    return ok


def bitmap_through_png(palgrid, gridpal, folder):
    """A bitmap stored bottom row first, to a PNG and back: the bitmap's CSV byte for byte."""
    image = palette_image(13, 11, 60, 4)
    bitmap = os.path.join(folder, "round.bmp")
    image.save(bitmap)
    csv = os.path.join(folder, "round.csv")
    run(palgrid, bitmap, csv)
    png = os.path.join(folder, "round.png")
    run(gridpal, csv, png)
    expected = expected_pixels(bitmap)
    if expected != expected_pixels(png):
        print("FAIL bitmap -> png")
        return False
    again = os.path.join(folder, "again.bmp")
    run(gridpal, os.path.join(folder, "round.csv"), again)
    csv_again = os.path.join(folder, "again.csv")
    run(palgrid, again, csv_again)
    with open(csv, "rb") as first, open(csv_again, "rb") as second:
        if first.read() != second.read():
            print("FAIL bitmap -> csv -> bitmap -> csv")
            return False
    return True


def main():
    arguments = sys.argv[1:]
    if len(arguments) < 2:
        print(__doc__)
        return 2
    runner, palgrid, gridpal = arguments[:-2], arguments[-2], arguments[-1]
    missing = tools_missing()
    if missing:
        return missing_status(missing)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        files = make_pictures(folder)
        for name, path in sorted(files.items()):
            middle_width = "-w" in name and not name.endswith(("-w1.png", "-w33.png"))
            if name == "magick-source.png" or (runner and middle_width):
                continue
            try:
                if not check(runner + [palgrid], runner + [gridpal], folder, name, path):
                    failures += 1
            except AssertionError as error:
                print(f"FAIL {name}: {error}")
                failures += 1
        if not bitmap_through_png(runner + [palgrid], runner + [gridpal], folder):
            failures += 1
        print(f"{len(files)} pictures, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
