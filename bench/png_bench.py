#!/usr/bin/env python3
"""Measures palgrid reading a PNG against libspng and the write floor, and gridpal writing a
PNG against numpy and Pillow.

palgrid: makes 16384 x 8192 PNGs in a tmpfs folder with Pillow (save, optimize=False):
"random", uniformly random palette numbers and a full palette of random colours;
"pixel-art", an upscaled picture of horizontal runs of 24 of the entries, rows repeated (see
pixel_art); "interlaced", the random picture as an Adam7 palette PNG (written here with zlib:
Pillow writes no interlace); "truecolour", the random picture as an RGB PNG (256 colours,
so palgrid counts them and passes the rows through its scratch file, TMPDIR being the same
folder). After a warm-up of each, these run in turn, `--runs` rounds:

- `palgrid in.png out.csv`, its console written to a file;
- the goal's reference, one command: `png_decode in.png` (bench/png_decode.c built here
  with libspng: the rows decoded one by one in the PNG's own format, for a palette PNG one
  palette number a pixel, and dropped), then `dd if=/dev/zero of=floor bs=1M` writing as
  many bytes as palgrid writes, CSV and console together (the write floor, as in
  convert_bench.py);
- the same libspng decode alone, the same decode through libpng (bench/png_decode.c
  with -DPNG_DECODE_LIBPNG) alone, and the write floor alone, for the breakdown.

Prints the minimum seconds of each, palgrid's ratio to the reference (goal: at most 1.3 for
the two palette PNGs that are not interlaced) and palgrid's peak resident memory from the
child's rusage through GNU time (goal: below 8 MiB, for all four).

gridpal: palgrid's own CSV of the random 16384 x 8192 PNG and of a 4096 x 4096 pixel-art PNG;
in turn, `--peer-runs` rounds after a warm-up: `gridpal in.csv out.png` and the peer a user
would write, Debian's python3 running numpy.loadtxt of the pixel rows (dtype uint8), the
first four lines read by hand, then Pillow Image.fromarray(pixels, "P"), putpalette and
save(optimize=False) (start-up and imports included). Prints both minimum seconds, the
ratio gridpal / peer (goal: at most 1/3), both PNG sizes and their ratio (goal: gridpal's no
larger), and gridpal's peak memory.

    python3 bench/png_bench.py build-bench/palgrid build-bench/gridpal [--runs N]
        [--peer-runs N] [--only NAME ...] [--no-gridpal] [--no-palgrid]
    python3 bench/png_bench.py --deflate [--runs N]

--deflate only times Python's zlib (the system's libz) deflating the rows of the two
gridpal pictures, each row behind a filter byte of 0 as gridpal writes them, at level 6
(gridpal's and Pillow's), level 1, the RLE and Huffman-only strategies and stored (level
0), window 15 and memLevel 9: the least a PNG writer through zlib can take. Prints the
minimum seconds over --runs and the bytes.

Needs a C compiler, libspng-dev and libpng-dev, pkg-config, GNU time (`time`), Pillow and
numpy (python3-pil, python3-numpy). Runs one process at a time, so it is safe on a small
shared machine; it prints the load average before and after.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_bench import minimums_in_turn, peak_kib, timed  # noqa: E402

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

Image.MAX_IMAGE_PIXELS = None  # the pictures here are meant to be that large

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = ["random", "pixel-art", "interlaced", "truecolour"]  # all 16384 x 8192
PALETTE_PICTURES = ("random", "pixel-art")  # the time goal; all have the memory goal
CSVS = [("random-16384x8192", "random", 16384, 8192), ("pixel-art-4096x4096", "pixel-art",
                                                        4096, 4096)]

PEER_PYTHON = "/usr/bin/python3"
PEER_SCRIPT = """import sys
import numpy as np
from PIL import Image
csv, png = sys.argv[1:3]
with open(csv) as text:
    first = text.readline().rstrip("\\n").split(",")
    blue, green, red = (np.array(text.readline().rstrip("\\n").split(","), dtype=np.uint8)
                        for _ in range(3))
pixels = np.loadtxt(csv, delimiter=",", skiprows=4, dtype=np.uint8, ndmin=2)
if "top-down" not in first[2:] and int(first[1]) > 0:
    pixels = pixels[::-1]
image = Image.fromarray(np.ascontiguousarray(pixels), "P")
image.putpalette(np.stack([red, green, blue], axis=1).tobytes())
image.save(png, optimize=False)
"""


def random_palette(rng):
    return rng.integers(0, 256, 768, dtype=np.uint8).tobytes()


def random_pixels(width, height, rng):
    return rng.integers(0, 256, (height, width), dtype=np.uint8)


def pixel_art(width, height, rng, scale=4, colours=24):
    """Pixel art upscaled `scale` times: at the small size each row is runs of 24 of the 256
    entries, a new run starting at a pixel with a chance of 1/6, and each row after the first
    is a copy of the one above with a chance of 3/5; then every pixel becomes a square of
    scale x scale."""
    w, h = width // scale, height // scale
    entries = rng.choice(256, colours, replace=False).astype(np.uint8)
    starts = rng.random((h, w)) < 1 / 6
    starts[:, 0] = True
    runs = np.cumsum(starts.ravel()).reshape(h, w) - 1
    small = entries[rng.integers(0, colours, int(runs[-1, -1]) + 1)][runs]
    new = rng.random(h) >= 3 / 5
    new[0] = True
    small = small[np.maximum.accumulate(np.where(new, np.arange(h), 0))]
    return np.repeat(np.repeat(small, scale, axis=0), scale, axis=1)


def chunk(kind, data):
    body = kind + data
    return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")


def save_interlaced(path, pixels, palette, level=6):
    """An Adam7 palette PNG of 8 bits, every row of every pass of filter type 0."""
    height, width = pixels.shape
    ihdr = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes((8, 3, 0, 0, 1))
    deflate = zlib.compressobj(level)
    data = []
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                           (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        reduced = pixels[y0::dy, x0::dx]
        for start in range(0, reduced.shape[0], 512):
            part = reduced[start:start + 512]
            if part.size:
                rows = np.zeros((part.shape[0], part.shape[1] + 1), dtype=np.uint8)
                rows[:, 1:] = part
                data.append(deflate.compress(rows.tobytes()))
    data.append(deflate.flush())
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"PLTE", palette))
        stream = b"".join(data)
        for start in range(0, len(stream), 1 << 20):
            out.write(chunk(b"IDAT", stream[start:start + (1 << 20)]))
        out.write(chunk(b"IEND", b""))


def palette_image(pixels, palette):
    image = Image.fromarray(pixels, "P")
    image.putpalette(palette)
    return image


def make_picture(name, path, width, height, seed=1):
    rng = np.random.default_rng(seed)
    palette = random_palette(rng)
    pixels = pixel_art(width, height, rng) if name == "pixel-art" else random_pixels(
        width, height, rng)
    if name == "interlaced":
        save_interlaced(path, pixels, palette)
        return
    image = palette_image(pixels, palette)
    if name == "truecolour":
        image = image.convert("RGB")
    image.save(path, optimize=False)


def build_decoders(folder):
    """png_decode (libspng) and png_decode_libpng in `folder`."""
    source = os.path.join(HERE, "png_decode.c")
    made = []
    for name, define, package in (("png_decode", [], "spng"),
                                  ("png_decode_libpng", ["-DPNG_DECODE_LIBPNG"], "libpng")):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", package], check=True,
                               capture_output=True, text=True).stdout.split()
        program = os.path.join(folder, name)
        subprocess.run(["cc", "-O2", "-o", program, source] + define + flags, check=True)
        made.append(program)
    return made


def measure_palgrid(palgrid, decoders, folder, png, runs):
    csv, console = os.path.join(folder, "out.csv"), os.path.join(folder, "console.txt")
    floor = os.path.join(folder, "floor.bin")
    spng, libpng = decoders

    def run_palgrid():
        if os.path.exists(csv):
            os.remove(csv)
        with open(console, "wb") as out:
            return timed([palgrid, png, csv], stdout=out)

    run_palgrid()
    written = os.path.getsize(csv) + os.path.getsize(console)
    blocks = (written + (1 << 20) - 1) >> 20
    write = f"dd if=/dev/zero of={shlex.quote(floor)} bs=1M count={blocks} status=none"
    decode_then_write = f"{shlex.quote(spng)} {shlex.quote(png)} > /dev/null && {write}"

    def run_replacing(argv):
        def run():
            if os.path.exists(floor):
                os.remove(floor)
            return timed(argv)
        return run

    seconds, reference, spng_s, libpng_s, floor_s = minimums_in_turn(
        [run_palgrid, run_replacing(["sh", "-c", decode_then_write]),
         lambda: timed([spng, png]), lambda: timed([libpng, png]),
         run_replacing(shlex.split(write))], runs)
    os.remove(csv)
    peak = peak_kib([palgrid, png, csv], folder)
    for path in (csv, console, floor):
        if os.path.exists(path):
            os.remove(path)
    return {"png_mb": os.path.getsize(png) / 1e6, "out_mb": written / 1e6, "seconds": seconds,
            "reference": reference, "spng": spng_s, "libpng": libpng_s, "floor": floor_s,
            "peak_mib": peak / 1024}


def measure_gridpal(gridpal, folder, csv, runs):
    out, peer_out = os.path.join(folder, "out.png"), os.path.join(folder, "peer.png")

    def replacing(argv, output):
        def run():
            if os.path.exists(output):
                os.remove(output)
            return timed(argv)
        return run

    seconds, peer = minimums_in_turn(
        [replacing([gridpal, csv, out], out),
         replacing([PEER_PYTHON, "-c", PEER_SCRIPT, csv, peer_out], peer_out)], runs)
    sizes = os.path.getsize(out), os.path.getsize(peer_out)
    # Both PNGs must hold the same picture.
    with Image.open(out) as a, Image.open(peer_out) as b:
        if a.tobytes() != b.tobytes() or a.getpalette() != b.getpalette():
            sys.exit(f"gridpal's PNG and the peer's differ on {csv}")
    peak = peak_kib([gridpal, csv, out], folder)
    for path in (out, peer_out):
        os.remove(path)
    return {"csv_mb": os.path.getsize(csv) / 1e6, "seconds": seconds, "peer": peer,
            "size": sizes[0], "peer_size": sizes[1], "peak_mib": peak / 1024}


def deflate_table(runs):
    print(f"zlib deflating the filtered rows, minimum seconds of {runs} and bytes")
    print(f"{'picture':<20} " + " ".join(f"{label:>17}" for label, _, _ in DEFLATE_WAYS))
    for name, picture, width, height in CSVS:
        rng = np.random.default_rng(1)
        random_palette(rng)  # drawn first, as make_picture does
        pixels = pixel_art(width, height, rng) if picture == "pixel-art" else random_pixels(
            width, height, rng)
        rows = np.zeros((height, width + 1), dtype=np.uint8)
        rows[:, 1:] = pixels
        data = rows.tobytes()
        cells = []
        for _, level, strategy in DEFLATE_WAYS:
            best = None
            for _ in range(runs):
                start = time.perf_counter()
                deflate = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
                size = len(deflate.compress(data)) + len(deflate.flush())
                seconds = time.perf_counter() - start
                best = seconds if best is None else min(best, seconds)
            cells.append(f"{best:6.3f} {size:>10,d}")
        print(f"{name:<20} " + " ".join(f"{cell:>17}" for cell in cells), flush=True)


DEFLATE_WAYS = [("level 6", 6, zlib.Z_DEFAULT_STRATEGY), ("level 1", 1, zlib.Z_DEFAULT_STRATEGY),
                ("RLE", 6, zlib.Z_RLE), ("Huffman only", 6, zlib.Z_HUFFMAN_ONLY),
                ("stored", 0, zlib.Z_DEFAULT_STRATEGY)]


def load():
    return "load average " + " ".join(f"{v:.2f}" for v in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("palgrid", nargs="?")
    parser.add_argument("gridpal", nargs="?")
    parser.add_argument("--runs", type=int, default=15, help="rounds of palgrid's commands")
    parser.add_argument("--peer-runs", type=int, default=15, help="pairs of gridpal and peer")
    parser.add_argument("--only", nargs="*", help="picture or CSV names to run")
    parser.add_argument("--no-palgrid", action="store_true")
    parser.add_argument("--no-gridpal", action="store_true")
    parser.add_argument("--deflate", action="store_true",
                        help="only zlib's own times on the gridpal pictures' rows")
    args = parser.parse_args()
    if args.deflate:
        print(load())
        deflate_table(args.runs)
        print(load())
        return
    if not args.palgrid or not args.gridpal:
        parser.error("palgrid and gridpal are needed unless --deflate is given")
    os.environ["LC_ALL"] = "C"
    palgrid, gridpal = os.path.abspath(args.palgrid), os.path.abspath(args.gridpal)
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = tempfile.mkdtemp(prefix="png-bench-", dir=base)
    os.environ["TMPDIR"] = folder  # palgrid's scratch files
    print(f"folder {folder}; {os.cpu_count()} processors; {load()}")
    try:
        png = os.path.join(folder, "in.png")
        if not args.no_palgrid:
            decoders = build_decoders(folder)
            print(f"\npalgrid, 16384 x 8192, {args.runs} rounds after a warm-up (minimum "
                  f"seconds; reference = libspng decode, then the write floor, one command)")
            print(f"{'picture':<11} {'PNG MB':>7} {'out MB':>7} {'palgrid':>8} "
                  f"{'reference':>9} {'ratio':>6} {'goal':>5} {'libspng':>8} {'libpng':>7} "
                  f"{'floor':>6} {'peak MiB':>8}")
            for name in PICTURES:
                if args.only and name not in args.only:
                    continue
                make_picture(name, png, 16384, 8192)
                r = measure_palgrid(palgrid, decoders, folder, png, args.runs)
                goal = "1.3" if name in PALETTE_PICTURES else "-"
                print(f"{name:<11} {r['png_mb']:7.1f} {r['out_mb']:7.1f} {r['seconds']:8.3f} "
                      f"{r['reference']:9.3f} {r['seconds'] / r['reference']:6.2f} {goal:>5} "
                      f"{r['spng']:8.3f} {r['libpng']:7.3f} {r['floor']:6.3f} "
                      f"{r['peak_mib']:8.2f}", flush=True)
                os.remove(png)
        if not args.no_gridpal:
            print(f"\ngridpal to PNG, {args.peer_runs} pairs with the numpy + Pillow peer "
                  f"after a warm-up (minimum seconds; goals: time ratio at most 0.333, size "
                  f"ratio at most 1)")
            print(f"{'CSV':<20} {'CSV MB':>7} {'gridpal':>8} {'peer':>7} {'ratio':>6} "
                  f"{'gridpal bytes':>13} {'peer bytes':>11} {'ratio':>6} {'peak MiB':>8}")
            csv = os.path.join(folder, "in.csv")
            for name, picture, width, height in CSVS:
                if args.only and name not in args.only:
                    continue
                make_picture(picture, png, width, height)
                subprocess.run([palgrid, png, csv], stdout=subprocess.DEVNULL, check=True)
                os.remove(png)
                r = measure_gridpal(gridpal, folder, csv, args.peer_runs)
                print(f"{name:<20} {r['csv_mb']:7.1f} {r['seconds']:8.3f} {r['peer']:7.3f} "
                      f"{r['seconds'] / r['peer']:6.3f} {r['size']:13,d} {r['peer_size']:11,d} "
                      f"{r['size'] / r['peer_size']:6.4f} {r['peak_mib']:8.2f}", flush=True)
                os.remove(csv)
        print(f"\n{load()}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
