#!/usr/bin/env python3
"""Measures gridpal against a read-and-write floor and against the scripts a user would write.

For each input: makes a random 8-bit bitmap as convert_bench.py does (uniformly random
palette numbers, a full palette), converts it with palgrid, and measures gridpal taking that
CSV back to a bitmap, all in a tmpfs folder, gridpal's console going to /dev/null. After a
warm-up of each, these run in turn, `--runs` rounds:

- `gridpal in.csv out.bmp`;
- the read-then-write floor: `dd if=in.csv of=/dev/null bs=1M`, then
  `dd if=/dev/zero of=floor.bmp bs=1M count=SIZE iflag=count_bytes`, SIZE being the size of
  gridpal's bitmap: reads the whole CSV, then writes as many bytes as the bitmap has;
- the pipe floor: `dd if=in.csv bs=1M | { head -c SIZE > floor.bmp; cat > /dev/null; }`:
  the same reading and writing at once, in two processes, as on two processors.

It prints the minimum seconds of each and gridpal's ratio to each floor (goal: 1.5 at most),
and gridpal's peak resident memory from the child's rusage (goal: below 4 MiB).

The peers are Debian's python3 running a short script each: the first line and the three
palette lines read with Python's own file reading, the pixel rows with pandas `read_csv` or
numpy `loadtxt` (dtype uint8), then Pillow `Image.frombytes`, `putpalette` and `save` as BMP;
Python's start-up and imports are part of their time. They are much slower, so they run on a
cut of the same CSV (its first line's height changed to the rows kept, the first 1/CUT of the
pixel rows) and `--peer-runs` pairs, each in turn with gridpal on that same cut. Printed: the
peer's minimum seconds on the cut, gridpal's on the cut, their ratio (the goal's figure: at
least 20 against the fastest peer), and the peer's seconds scaled to the whole CSV by the
rows (start-up included, so a small cut overstates it; `--peer-cut 1` runs them on the whole
CSV). They need python3-numpy and python3-pandas (Pillow: python3-pil); a peer whose
modules are missing is skipped with a note.

With `--before OLD`, a gridpal built from an earlier commit, it also runs OLD and gridpal in
turn on each CSV (ratio = gridpal / OLD: a change's cost on sheets without faults), and
gridpal in turn on the CSV and on a copy of it with a value of 256 in the first and in the
last pixel row, which it reads to its end to tell both (ratio = refused / converted), with
the refused run's peak memory.

    python3 bench/gridpal_bench.py build/gridpal build/palgrid [--runs N] [--only NAME ...]
        [--peer-runs N] [--peer-cut CUT] [--no-peers] [--before OLD]

Runs one process at a time (a pipe floor is one command), so it is safe on a small shared
machine. It prints the load average before and after.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from convert_bench import make_bitmap, minimums_in_turn, peak_kib, timed

INPUTS = [  # name, width, height
    ("16384x8192", 16384, 8192),
    ("7x4000000", 7, 4000000),
]

PEER_PYTHON = "/usr/bin/python3"
PEER_MODULES = {"pandas": ("numpy", "pandas", "PIL"), "numpy": ("numpy", "PIL")}
# What a user would script: the header lines by hand, the pixel rows by the library, the
# picture by Pillow. The rows are in the bitmap's file order, so bottom-up for a positive
# height; Pillow wants them top-down.
PEER_SCRIPT = """import sys
import numpy as np
from PIL import Image
{imports}
csv, bmp = sys.argv[1:3]
with open(csv) as text:
    width, height = (int(v) for v in text.readline().split(","))
    blue, green, red = (np.array(text.readline().rstrip("\\n").split(","), dtype=np.uint8)
                        for _ in range(3))
{read_rows}
if height > 0:
    pixels = pixels[::-1]
image = Image.frombytes("P", (width, abs(height)), np.ascontiguousarray(pixels).tobytes())
image.putpalette(np.stack([red, green, blue], axis=1).tobytes())
image.save(bmp, "BMP")
"""
PEER_READ_ROWS = {
    "pandas": ("import pandas as pd",
               "pixels = pd.read_csv(csv, header=None, skiprows=4, dtype=np.uint8).to_numpy()"),
    "numpy": ("",
              "pixels = np.loadtxt(csv, delimiter=',', skiprows=4, dtype=np.uint8, ndmin=2)"),
}


def peer_argv(peer, csv, bmp):
    imports, read_rows = PEER_READ_ROWS[peer]
    return [PEER_PYTHON, "-c", PEER_SCRIPT.format(imports=imports, read_rows=read_rows), csv,
            bmp]


def missing_modules(peer):
    return [m for m in PEER_MODULES[peer]
            if subprocess.run([PEER_PYTHON, "-c", f"import {m}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0]


def make_csv(palgrid, folder, width, height):
    """in.csv of `folder`: palgrid's CSV of a random width x height bitmap."""
    bmp, csv = os.path.join(folder, "in.bmp"), os.path.join(folder, "in.csv")
    make_bitmap(bmp, width, height)
    subprocess.run([palgrid, bmp, csv], stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                   check=True)
    os.remove(bmp)
    return csv


def cut_csv(csv, cut_path, cut):
    """The first line, the palette lines and the first 1/cut of the pixel rows of `csv`, the
    first line's height changed to the rows kept; returns (rows kept, rows in all)."""
    with open(csv, "rb") as text, open(cut_path, "wb") as out:
        width, height = (int(v) for v in text.readline().split(b","))
        rows = abs(height)
        kept = max(1, rows // cut)
        out.write(b"%d,%d\n" % (width, kept if height > 0 else -kept))
        for _ in range(3 + kept):
            out.write(text.readline())
    return kept, rows


def run_replacing(argv, output, check=True):
    """A function that removes `output` and then runs argv, returning its seconds: each command
    replaces its own earlier output, so that each run follows the freeing of one file as large
    as its own. `check`: argv must succeed."""
    def run():
        if os.path.exists(output):
            os.remove(output)
        return timed(argv, check=check)

    return run


def measure(gridpal, folder, csv, runs):
    """gridpal on `csv` against the two floors, in turn."""
    out, floor = os.path.join(folder, "out.bmp"), os.path.join(folder, "floor.bmp")
    gridpal_argv = [gridpal, csv, out]
    timed(gridpal_argv)
    size = os.path.getsize(out)
    q_csv, q_floor = shlex.quote(csv), shlex.quote(floor)
    read_then_write = (f"dd if={q_csv} of=/dev/null bs=1M status=none && dd if=/dev/zero "
                       f"of={q_floor} bs=1M count={size} iflag=count_bytes status=none")
    pipe = (f"dd if={q_csv} bs=1M status=none | {{ head -c {size} > {q_floor}; "
            f"cat > /dev/null; }}")
    seconds, sequential, piped = minimums_in_turn(
        [run_replacing(gridpal_argv, out), run_replacing(["sh", "-c", read_then_write], floor),
         run_replacing(["sh", "-c", pipe], floor)], runs)
    if os.path.getsize(floor) != size:
        sys.exit(f"the pipe floor wrote {os.path.getsize(floor)} bytes, not {size}")
    peak = peak_kib(gridpal_argv, folder)
    for path in (out, floor):
        os.remove(path)
    return {"csv_mb": os.path.getsize(csv) / 1e6, "bmp_mb": size / 1e6, "seconds": seconds,
            "sequential": sequential, "piped": piped, "peak_mib": peak / 1024}


def measure_peers(gridpal, folder, csv, peers, runs, cut):
    """Each peer in turn with gridpal on a cut of `csv`; rows of (peer, peer s, gridpal s,
    scale to the whole CSV)."""
    cut_path = os.path.join(folder, "cut.csv")
    kept, rows = cut_csv(csv, cut_path, cut)
    out, peer_out = os.path.join(folder, "out.bmp"), os.path.join(folder, "peer.bmp")
    results = []
    for peer in peers:
        gridpal_seconds, peer_seconds = minimums_in_turn(
            [run_replacing([gridpal, cut_path, out], out),
             run_replacing(peer_argv(peer, cut_path, peer_out), peer_out)], runs)
        results.append((peer, peer_seconds, gridpal_seconds, rows / kept))
    for path in (cut_path, out, peer_out):
        if os.path.exists(path):
            os.remove(path)
    return results, kept


def faulty_copy(csv, path):
    """`csv` with its first and last pixel rows' first values 256: refused cells at both ends."""
    with open(csv, "rb") as text, open(path, "wb") as out:
        for _ in range(4):
            out.write(text.readline())
        first = text.readline()
        out.write(b"256" + first[first.index(b","):])
        last = None
        while True:
            block = text.read(1 << 24)
            if not block:
                break
            if last is not None:
                out.write(last)
            last = block
        start = last.rindex(b"\n", 0, len(last) - 1) + 1
        row = last[start:]
        out.write(last[:start] + b"256" + row[row.index(b","):])


def measure_before(gridpal, before, folder, csv, runs):
    """gridpal against `before` on `csv`, and gridpal refusing its faulty copy against it
    converting `csv`, each pair in turn."""
    out = os.path.join(folder, "out.bmp")
    faulty = os.path.join(folder, "faulty.csv")
    faulty_copy(csv, faulty)
    new, old = minimums_in_turn(
        [run_replacing([gridpal, csv, out], out), run_replacing([before, csv, out], out)], runs)
    refused, converted = minimums_in_turn(
        [run_replacing([gridpal, faulty, out], out, check=False),
         run_replacing([gridpal, csv, out], out)], runs)
    peak = peak_kib([gridpal, faulty, out], folder, refused=True)
    for path in (faulty, out):
        if os.path.exists(path):
            os.remove(path)
    return new, old, refused, converted, peak / 1024


def load():
    return "load average " + " ".join(f"{v:.2f}" for v in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("gridpal")
    parser.add_argument("palgrid", help="makes the CSVs")
    parser.add_argument("--runs", type=int, default=15, help="rounds of gridpal and the floors")
    parser.add_argument("--only", nargs="*", help="input names to run")
    parser.add_argument("--peer-runs", type=int, default=3, help="pairs of each peer and gridpal")
    parser.add_argument("--peer-cut", type=int, default=8,
                        help="the peers read the first 1/CUT of the pixel rows")
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--before", help="a gridpal from an earlier commit to run in turn with")
    args = parser.parse_args()
    os.environ["LC_ALL"] = "C"  # the designed console bytes, whatever this machine's locale
    gridpal, palgrid = os.path.abspath(args.gridpal), os.path.abspath(args.palgrid)
    peers = []
    if not args.no_peers:
        for peer in PEER_READ_ROWS:
            missing = missing_modules(peer)
            if missing:
                print(f"note: the {peer} peer is skipped: {PEER_PYTHON} lacks "
                      f"{', '.join(missing)} (apt-get install python3-numpy python3-pandas "
                      f"python3-pil)")
            else:
                peers.append(peer)
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = tempfile.mkdtemp(prefix="gridpal-bench-", dir=base)
    print(f"folder {folder}; {os.cpu_count()} processors; {load()}")
    cut = "the whole CSV" if args.peer_cut == 1 else f"the first 1/{args.peer_cut} of the rows"
    print(f"{args.runs} rounds of gridpal and the two floors after a warm-up; peers: "
          f"{args.peer_runs} pairs each with gridpal, on {cut}")
    try:
        for name, width, height in INPUTS:
            if args.only and name not in args.only:
                continue
            csv = make_csv(palgrid, folder, width, height)
            r = measure(gridpal, folder, csv, args.runs)
            print(f"\n{name}: CSV {r['csv_mb']:.1f} MB -> bitmap {r['bmp_mb']:.1f} MB "
                  f"(minimum seconds; ratio = gridpal / floor, goal at most 1.5)")
            print(f"  gridpal                {r['seconds']:7.3f} s")
            print(f"  read-then-write floor  {r['sequential']:7.3f} s   ratio "
                  f"{r['seconds'] / r['sequential']:5.2f}")
            print(f"  pipe floor             {r['piped']:7.3f} s   ratio "
                  f"{r['seconds'] / r['piped']:5.2f}")
            print(f"  gridpal peak memory    {r['peak_mib']:7.2f} MiB (goal below 4)", flush=True)
            if args.before:
                new, old, refused, converted, peak = measure_before(
                    gridpal, os.path.abspath(args.before), folder, csv, args.runs)
                print(f"  gridpal {new:7.3f} s, before {old:7.3f} s, ratio {new / old:5.3f}")
                print(f"  refusing two cells at its ends {refused:7.3f} s, converting "
                      f"{converted:7.3f} s, ratio {refused / converted:5.3f}; peak memory "
                      f"{peak:5.2f} MiB", flush=True)
            if peers:
                results, kept = measure_peers(gridpal, folder, csv, peers, args.peer_runs,
                                              args.peer_cut)
                print(f"  peers on {cut} ({kept} rows), in turn with gridpal on the same rows "
                      f"(ratio = peer / gridpal, goal at least 20 for the fastest):")
                for peer, peer_seconds, gridpal_seconds, scale in results:
                    scaled = "" if scale == 1 else (
                        f"; scaled to the whole CSV {peer_seconds * scale:7.1f} s, "
                        f"{peer_seconds * scale / r['seconds']:6.1f} x gridpal's")
                    print(f"  {peer:<7} {peer_seconds:8.3f} s, gridpal {gridpal_seconds:6.3f} s,"
                          f" ratio {peer_seconds / gridpal_seconds:6.1f}{scaled}", flush=True)
            os.remove(csv)
        print(f"\n{load()}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
