#!/usr/bin/env python3
"""Measures palgrid writing an Excel workbook and gridpal reading it back, against gzip.

Makes a random 8-bit bitmap as convert_bench.py does (4096 x 4096 unless --size), in a tmpfs
folder, and converts it once with palgrid to in.xlsx; the workbook's sheet part is taken out
of it (sheet1.xml) and compressed once with `gzip -1` (sheet1.xml.gz). Then, after a warm-up
of each, in turn, `--runs` rounds (the programs' consoles go to /dev/null):

- writing: `palgrid in.bmp out.xlsx` against `gzip -1 -c sheet1.xml > out.gz` (goal: at
  most 1.5 times);
- reading: `gridpal in.xlsx out.bmp` against `gzip -dc sheet1.xml.gz > /dev/null` followed by
  writing the bitmap's bytes (`dd if=/dev/zero of=floor.bmp bs=1M count=SIZE
  iflag=count_bytes`), the floor of inflating the sheet and writing the picture (goal: at
  most 1.5 times).

It prints the minimum seconds of each and the ratios, and the peak resident memory of both
programs (GNU time; goal: below 8 MiB). With openpyxl (python3-openpyxl) at hand it also
times openpyxl's write-only mode making the same sheet with the same conditional formats,
once, on a cut of the picture (`--peer-rows` rows, 512 by default; Python's start-up
included), against palgrid on a bitmap of that cut, and prints the ratio (goal: at least 50).

    python3 bench/workbook_bench.py build/palgrid build/gridpal [--runs N] [--size N]
        [--peer-rows N] [--no-peer]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from convert_bench import make_bitmap, minimums_in_turn, peak_kib, timed

PEER_PYTHON = "/usr/bin/python3"
# What a user of openpyxl would write: the same cells, one rule per entry (a write-only sheet,
# the one that streams, cannot take the validation).
PEER_SCRIPT = r"""import sys
from openpyxl import Workbook
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Font, PatternFill

data = open(sys.argv[1], "rb").read()
width = int.from_bytes(data[18:22], "little", signed=True)
height = int.from_bytes(data[22:26], "little", signed=True)
offset = int.from_bytes(data[10:14], "little")
palette = data[54:54 + 1024]
row_size = (width + 3) // 4 * 4
book = Workbook(write_only=True)
sheet = book.create_sheet()
sheet.append([width, height])
for k in range(3):
    sheet.append([palette[4 * i + k] for i in range(256)])
for r in range(height):
    row = data[offset + r * row_size: offset + r * row_size + width]
    sheet.append(list(row))
def column(n):
    letters = ""
    while n > 0:
        n, rest = divmod(n - 1, 26)
        letters = chr(65 + rest) + letters
    return letters
pixels = "A5:%s%d" % (column(width), height + 4)
for n in range(256):
    b, g, r = palette[4 * n], palette[4 * n + 1], palette[4 * n + 2]
    colour = "FF%02X%02X%02X" % (r, g, b)
    fill = PatternFill(start_color=colour, end_color=colour, fill_type="solid")
    sheet.conditional_formatting.add(
        pixels,
        CellIsRule(operator="equal", formula=[str(n)], fill=fill, font=Font(color="FF000000")))
book.save(sys.argv[2])
"""


def run_quietly(argv):
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, check=True)


def shell_timed(command):
    return timed(["sh", "-c", command])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("palgrid")
    parser.add_argument("gridpal")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--peer-rows", type=int, default=512)
    parser.add_argument("--no-peer", action="store_true")
    options = parser.parse_args()
    palgrid = os.path.abspath(options.palgrid)
    gridpal = os.path.abspath(options.gridpal)
    print("load average before:", " ".join(open("/proc/loadavg").read().split()[:3]))
    folder = tempfile.mkdtemp(prefix="workbook-bench-", dir="/dev/shm")
    try:
        bitmap = os.path.join(folder, "in.bmp")
        make_bitmap(bitmap, options.size, options.size)
        workbook = os.path.join(folder, "in.xlsx")
        run_quietly([palgrid, bitmap, workbook])
        sheet = os.path.join(folder, "sheet1.xml")
        with zipfile.ZipFile(workbook) as book, open(sheet, "wb") as out:
            shutil.copyfileobj(book.open("xl/worksheets/sheet1.xml"), out)
        with open(sheet + ".gz", "wb") as out:
            subprocess.run(["gzip", "-1", "-c", sheet], stdout=out, check=True)
        out_xlsx = os.path.join(folder, "out.xlsx")
        out_gz = os.path.join(folder, "out.gz")
        out_bmp = os.path.join(folder, "out.bmp")
        floor_bmp = os.path.join(folder, "floor.bmp")
        bitmap_size = os.path.getsize(bitmap)
        print(f"{options.size} x {options.size}: sheet XML {os.path.getsize(sheet) / 1e6:.0f} MB,"
              f" workbook {os.path.getsize(workbook) / 1e6:.1f} MB,"
              f" gzip -1 {os.path.getsize(sheet + '.gz') / 1e6:.1f} MB")
        write, gzip_write = minimums_in_turn([
            lambda: timed([palgrid, bitmap, out_xlsx]),
            lambda: shell_timed(f"gzip -1 -c {sheet} > {out_gz}"),
        ], options.runs)
        print(f"writing: palgrid {write:.3f} s, gzip -1 {gzip_write:.3f} s,"
              f" ratio {write / gzip_write:.2f} (goal: at most 1.5)")
        read, floor = minimums_in_turn([
            lambda: timed([gridpal, workbook, out_bmp]),
            lambda: shell_timed(f"gzip -dc {sheet}.gz > /dev/null && dd if=/dev/zero"
                                f" of={floor_bmp} bs=1M count={bitmap_size} iflag=count_bytes"
                                " 2>/dev/null"),
        ], options.runs)
        print(f"reading: gridpal {read:.3f} s, gzip -dc and the bitmap's write {floor:.3f} s,"
              f" ratio {read / floor:.2f} (goal: at most 1.5)")
        print(f"peak memory: palgrid {peak_kib([palgrid, bitmap, out_xlsx], folder) / 1024:.2f}"
              f" MiB, gridpal {peak_kib([gridpal, workbook, out_bmp], folder) / 1024:.2f} MiB"
              " (goal: below 8 MiB)")
        if not options.no_peer:
            measure_peer(palgrid, folder, options)
    finally:
        shutil.rmtree(folder)
    print("load average after:", " ".join(open("/proc/loadavg").read().split()[:3]))


def measure_peer(palgrid, folder, options):
    check = subprocess.run([PEER_PYTHON, "-c", "import openpyxl"], capture_output=True)
    if check.returncode != 0:
        print("openpyxl: skipped (python3-openpyxl is not installed)")
        return
    cut = os.path.join(folder, "cut.bmp")
    make_bitmap(cut, options.size, options.peer_rows)
    script = os.path.join(folder, "peer.py")
    with open(script, "w") as out:
        out.write(PEER_SCRIPT)
    peer = timed([PEER_PYTHON, script, cut, os.path.join(folder, "peer.xlsx")])
    ours = min(timed([palgrid, cut, os.path.join(folder, "cut.xlsx")]) for _ in range(5))
    print(f"openpyxl write-only on {options.size} x {options.peer_rows}: {peer:.2f} s,"
          f" palgrid {ours:.3f} s, ratio {peer / ours:.0f} (goal: at least 50)")


if __name__ == "__main__":
    sys.exit(main())
