#!/usr/bin/env python3
"""Measures palgrid against the write floor on large random bitmaps.

For each image: makes an 8-bit bitmap with uniformly random palette numbers and a full
palette (or, for the RLE8 image, random runs of random palette numbers), then, after a
warm-up, runs in turn `palgrid in.bmp out.csv` (its console written to a file),
`dd if=/dev/zero of=floor bs=1M` writing as many bytes as palgrid writes, CSV and console
together (the write floor), and `dd if=in.bmp of=/dev/null bs=1M` followed by that same
write (the read-and-write floor: the least that any converter must do), all in a tmpfs
folder. Prints the minimum seconds of each over the rounds, palgrid's ratio to each floor
(the figures that count: on a shared machine the minimum of many alternating runs is the
steadiest there is), the median of the per-round ratios to the write floor, and palgrid's
peak resident memory from the child's rusage.

    python3 bench/convert_bench.py build/palgrid [OTHER_PALGRID ...] [--runs N]
        [--only NAME ...] [--one-cpu]
    python3 bench/convert_bench.py build/palgrid --terminal [--runs N]
    python3 bench/convert_bench.py OLD_PALGRID NEW_PALGRID --alternate [--only NAME ...]

Several programs (say the default and the portable build) are measured image by image, each
against its own floor runs. With --alternate they are measured against each other instead:
run in turn on the same bitmap, and each one's minimum seconds given as a ratio to the first
program's. --one-cpu runs both palgrid and the floor under `taskset -c 0`.

With --terminal it runs palgrid on a pseudo-terminal (util-linux `script`) instead, and
prints two ratios of minimum wall times: against the same run redirected to /dev/null, and
against `cat` showing the same console bytes on a terminal.

Runs one process at a time, so it is safe on a small shared machine.
"""
import argparse
import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import bitmap_file  # noqa: E402

IMAGES = [  # name, width, height, RLE8
    ("4096x4096", 4096, 4096, False),
    ("16384x8192", 16384, 8192, False),
    ("16384x8192-rle8", 16384, 8192, True),
    ("16384x16384", 16384, 16384, False),
    ("1x4000000", 1, 4000000, False),
]


def make_bitmap(path, width, height, seed=1):
    rng = random.Random(seed)
    palette = bytes(rng.randrange(256) for _ in range(256 * 4))
    padding = (4 - width % 4) % 4
    offset = 54 + len(palette)
    row_size = width + padding
    header = bitmap_file.header(width, height, off_bits=offset,
                                file_size=offset + row_size * height,
                                image_size=row_size * height, pixels_per_metre=2835)
    with open(path, "wb") as out:
        out.write(header + palette)
        rows_per_chunk = max(1, (8 << 20) // row_size)
        left = height
        while left > 0:
            n = min(left, rows_per_chunk)
            if padding == 0:
                out.write(os.urandom(width * n))
            else:
                chunk = bytearray()
                for _ in range(n):
                    chunk += os.urandom(width) + b"\0" * padding
                out.write(chunk)
            left -= n


def make_rle8_bitmap(path, width, height, seed=1):
    """An RLE8 bitmap whose rows are encoded runs of random lengths (1 to 255) and random
    palette numbers, each row ended by 0, 0 and the bitmap by 0, 1."""
    rng = random.Random(seed)
    palette = bytes(rng.randrange(256) for _ in range(256 * 4))
    rows = bytearray()
    for _ in range(height):
        left = width
        while left > 0:
            run = min(left, rng.randrange(1, 256))
            rows += bytes((run, rng.randrange(256)))
            left -= run
        rows += b"\0\0"
    rows += b"\0\1"
    offset = 54 + len(palette)
    header = bitmap_file.header(width, height, compression=1, off_bits=offset,
                                file_size=offset + len(rows), image_size=len(rows),
                                pixels_per_metre=2835)
    with open(path, "wb") as out:
        out.write(header + palette + rows)


def timed(argv, stdout=subprocess.DEVNULL, check=True):
    """Runs argv (which must succeed, where `check` says so); returns its seconds."""
    start = time.perf_counter()
    subprocess.run(argv, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                   check=check)
    return time.perf_counter() - start


def peak_kib(argv, folder, seconds=None, refused=False):
    """Peak resident memory of argv in KiB, as GNU time reads it from the child's rusage;
    with `seconds`, argv is stopped after that long; `refused`: argv is to fail.

    Python's own rusage of a child counts the interpreter's memory from before the exec, so
    the measurement goes through /usr/bin/time (Debian package `time`)."""
    report = os.path.join(folder, "time.txt")
    stop = ["timeout", str(seconds)] if seconds else []
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + stop + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=not seconds and not refused)
    with open(report) as text:
        return int(text.read().split()[-1])


def measure(palgrid, folder, runs, one_cpu):
    """palgrid on the bitmap in.bmp of `folder` against its write floor."""
    bmp = os.path.join(folder, "in.bmp")
    csv = os.path.join(folder, "out.csv")
    console = os.path.join(folder, "console.txt")
    floor = os.path.join(folder, "floor.bin")
    pin = ["taskset", "-c", "0"] if one_cpu else []
    palgrid_argv = pin + [palgrid, bmp, csv]

    def run_palgrid():
        with open(console, "wb") as out:
            return timed(palgrid_argv, stdout=out)

    run_palgrid()  # warm-up
    csv_size = os.path.getsize(csv)
    console_size = os.path.getsize(console)
    blocks = (csv_size + console_size + (1 << 20) - 1) >> 20
    write = f"dd if=/dev/zero of={shlex.quote(floor)} bs=1M count={blocks} status=none"
    floor_argv = pin + shlex.split(write)
    # The least that any converter does: read the bitmap, then write as many bytes.
    read_floor_argv = pin + ["sh", "-c", f"dd if={shlex.quote(bmp)} of=/dev/null bs=1M "
                             f"status=none && {write}"]
    timed(floor_argv)  # warm-up
    timed(read_floor_argv)
    peak = peak_kib(palgrid_argv, folder)
    times, floors, read_floors = [], [], []
    for _ in range(runs):
        # Each command replaces its own earlier output, so that each run follows the freeing
        # of one file as large as its own, not of both.
        os.remove(csv)
        times.append(run_palgrid())
        os.remove(floor)
        floors.append(timed(floor_argv))
        os.remove(floor)
        read_floors.append(timed(read_floor_argv))
    for path in (csv, console, floor):
        if os.path.exists(path):
            os.remove(path)
    return {
        "csv_mb": csv_size / 1e6,
        "console_mb": console_size / 1e6,
        "seconds": min(times),
        "floor": min(floors),
        "ratio": min(times) / min(floors),
        "median_ratio": statistics.median(t / f for t, f in zip(times, floors)),
        "read_floor": min(read_floors),
        "read_ratio": min(times) / min(read_floors),
        "peak_mib": peak / 1024,
    }


def minimums_in_turn(commands, runs):
    """Calls each of `commands` (a function that runs one command and returns its seconds)
    once to warm up, then all of them in turn `runs` times; returns the minimum seconds of
    each. On a shared machine the minimum of many alternating runs is the steadiest figure
    there is."""
    for command in commands:
        command()
    times = [[] for _ in commands]
    for _ in range(runs):
        for command, kept in zip(commands, times):
            kept.append(command())
    return [min(kept) for kept in times]


def paired_minimums(first, second, runs, before=None):
    """Runs the two commands in turn `runs` times after a warm-up of each, calling `before`
    ahead of every run, and returns the minimum seconds of each."""
    def run(argv):
        if before:
            before()
        return timed(argv)

    return tuple(minimums_in_turn([lambda: run(first), lambda: run(second)], runs))


def alternate(programs, folder, runs):
    """The programs in turn on in.bmp of `folder`, `runs` times after a warm-up of each; their
    minimum seconds."""
    bmp, csv = os.path.join(folder, "in.bmp"), os.path.join(folder, "out.csv")

    def run(program):
        if os.path.exists(csv):
            os.remove(csv)
        return timed([program, bmp, csv])

    minimums = minimums_in_turn([lambda p=program: run(p) for program in programs], runs)
    os.remove(csv)
    return minimums


def on_terminal(command):
    """argv that runs the shell `command` on a pseudo-terminal (util-linux script), with the
    terminal's output read and dropped."""
    return ["script", "-q", "-e", "-c", command, "/dev/null"]


def terminal_ratios(palgrid, folder, runs):
    """palgrid on a terminal against redirected output (both under script), on 16384 x 8192,
    and against `cat` showing the same console bytes on a terminal, on 1 x 1,000,000."""
    bmp = os.path.join(folder, "in.bmp")
    csv = os.path.join(folder, "out.csv")
    console = os.path.join(folder, "console.txt")
    run = f"{shlex.quote(palgrid)} {shlex.quote(bmp)} {shlex.quote(csv)}"

    def remove_csv():
        if os.path.exists(csv):
            os.remove(csv)

    os.environ["SHELL"] = "/bin/sh"  # the shell script starts the command with
    rows = []
    make_bitmap(bmp, 16384, 8192)
    shown, redirected = paired_minimums(on_terminal(run), on_terminal(run + " >/dev/null"),
                                        runs, remove_csv)
    rows.append(("16384x8192", "redirected", shown, redirected, 1.1))
    make_bitmap(bmp, 1, 1000000)
    with open(console, "wb") as out:
        subprocess.run([palgrid, bmp, csv], stdout=out, stdin=subprocess.DEVNULL, check=True)
    shown, cat = paired_minimums(on_terminal(run), on_terminal("cat " + shlex.quote(console)),
                                 runs, remove_csv)
    rows.append(("1x1000000", "cat console", shown, cat, 1.5))
    for path in (bmp, csv, console):
        if os.path.exists(path):
            os.remove(path)
    return rows


def claimed_height_peak(palgrid, folder, seconds=5):
    """A bitmap claiming 16384 x 2147483647 pixels that is only 100 KB long. palgrid would run
    for hours (the missing bytes read as 255), so it is stopped after `seconds`. Returns its
    peak resident KiB, the CSV bytes written by then, and the peak for a 4 x 4 bitmap."""
    bmp = os.path.join(folder, "claimed.bmp")
    small = os.path.join(folder, "small.bmp")
    csv = os.path.join(folder, "claimed.csv")
    header = bitmap_file.header(16384, 2147483647, off_bits=1078)
    with open(bmp, "wb") as out:
        out.write(header + os.urandom(100_000 - len(header)))
    make_bitmap(small, 4, 4)
    peak = peak_kib([palgrid, bmp, csv], folder, seconds)
    written = os.path.getsize(csv)
    os.remove(csv)
    return peak, written, peak_kib([palgrid, small, csv], folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("palgrid", nargs="+", help="one or more palgrid programs")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--only", nargs="*", help="image names to run")
    parser.add_argument("--one-cpu", action="store_true",
                        help="run palgrid and the floor on CPU 0 only (taskset -c 0)")
    parser.add_argument("--claimed-height", action="store_true",
                        help="only the 100 KB bitmap that claims 16384 x 2147483647")
    parser.add_argument("--alternate", action="store_true",
                        help="the programs against each other, in turn, instead of the floor")
    parser.add_argument("--terminal", action="store_true",
                        help="only palgrid on a pseudo-terminal, against its floors there")
    args = parser.parse_args()
    os.environ["LC_ALL"] = "C"  # the designed console bytes, whatever this machine's locale
    programs = [os.path.abspath(p) for p in args.palgrid]
    palgrid = programs[0]
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = tempfile.mkdtemp(prefix="palgrid-bench-", dir=base)
    print(f"folder {folder}, {args.runs} pairs per image after a warm-up"
          + (", all on CPU 0" if args.one_cpu else ""))
    try:
        if args.claimed_height:
            peak, written, small_peak = claimed_height_peak(palgrid, folder)
            print(f"claimed 16384x2147483647, 100 KB file, stopped after 5 s: peak "
                  f"{peak / 1024:.2f} MiB after writing {written / 1e6:.0f} MB of CSV; "
                  f"a 4x4 bitmap: {small_peak / 1024:.2f} MiB")
            return
        if args.terminal:
            print(f"{'image':<12} {'against':<12} {'terminal s':>10} {'against s':>9} "
                  f"{'ratio':>6} {'target':>6}  (minimum wall times of the pairs)")
            for name, against, shown, floor, target in terminal_ratios(palgrid, folder,
                                                                      args.runs):
                print(f"{name:<12} {against:<12} {shown:10.3f} {floor:9.3f} "
                      f"{shown / floor:6.2f} {target:6.2f}", flush=True)
            return
        if args.alternate:
            print(f"{'image':<16} {'program':<28} {'min s':>7} {'ratio to the first':>18}")
            bmp = os.path.join(folder, "in.bmp")
            for name, width, height, rle8 in IMAGES:
                if args.only and name not in args.only:
                    continue
                (make_rle8_bitmap if rle8 else make_bitmap)(bmp, width, height)
                minimums = alternate(programs, folder, args.runs)
                for program, seconds in zip(programs, minimums):
                    print(f"{name:<16} {os.path.relpath(program)[-28:]:<28} {seconds:7.3f} "
                          f"{seconds / minimums[0]:18.3f}", flush=True)
                os.remove(bmp)
            return
        print(f"{'image':<12} {'program':<28} {'CSV MB':>7} {'console MB':>10} "
              f"{'palgrid s':>9} {'floor s':>7} {'ratio':>6} {'median':>6} "
              f"{'r+w floor s':>11} {'ratio':>6} {'peak MiB':>8}")
        bmp = os.path.join(folder, "in.bmp")
        for name, width, height, rle8 in IMAGES:
            if args.only and name not in args.only:
                continue
            (make_rle8_bitmap if rle8 else make_bitmap)(bmp, width, height)
            for program in programs:
                r = measure(program, folder, args.runs, args.one_cpu)
                label = os.path.relpath(program)[-28:]
                print(f"{name:<12} {label:<28} {r['csv_mb']:7.1f} {r['console_mb']:10.1f} "
                      f"{r['seconds']:9.3f} {r['floor']:7.3f} {r['ratio']:6.2f} "
                      f"{r['median_ratio']:6.2f} {r['read_floor']:11.3f} "
                      f"{r['read_ratio']:6.2f} {r['peak_mib']:8.2f}", flush=True)
            os.remove(bmp)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
