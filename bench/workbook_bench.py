#!/usr/bin/env python3
"""Measures palgrid writing each workbook format and gridpal reading it back, against gzip.

Makes a random 8-bit bitmap as convert_bench.py does (4096 x 4096 unless --size; stored
bottom row first, so that the workbooks' rows pass through palgrid's scratch file and
gridpal writes them from the bitmap's end back), in a tmpfs folder. For each format, the
Excel workbook (.xlsx) and Calc's (.ods), it converts it once with palgrid; the part that
holds the cells (xl/worksheets/sheet1.xml, content.xml) is taken out of it and compressed
once with `gzip -1`. Then, after a warm-up of each, in turn, `--runs` rounds (the programs'
consoles go to /dev/null):

- writing: `palgrid in.bmp out.xlsx` against `gzip -1 -c PART > out.gz` (goal: at most 1.5
  times);
- reading: `gridpal in.xlsx out.bmp` against `gzip -dc PART.gz > /dev/null` followed by
  writing the bitmap's bytes (`dd if=/dev/zero of=floor.bmp bs=1M count=SIZE
  iflag=count_bytes`), the floor of inflating the part and writing the picture (goal: at
  most 1.5 times).

It prints the minimum seconds of each and the ratios, and the peak resident memory of both
programs (GNU time; goal: below 8 MiB). With openpyxl (python3-openpyxl) at hand it also
times openpyxl's write-only mode making the same sheet with the same conditional formats,
once, on a cut of the picture (`--peer-rows` rows, 512 by default; Python's start-up
included), against palgrid on a bitmap of that cut, and prints the ratio (goal: at least 50).
With LibreOffice and UNO for /usr/bin/python3 at hand it times Calc (headless, one instance,
a profile of its own, started by tests/spreadsheet/calc_test.py's Calc) opening palgrid's
workbooks (.xlsx and .ods) of a random 640 x 480 bitmap against the same cells without rules
and validation (see without_rules), the two in turn, `--calc-runs` rounds after a warm-up of
each: loading alone (goal: the .xlsx at most 1.5 times, the .ods at most 2 times), and
loading with the first page exported as PNG, which has Calc apply the rules (no goal). Once,
outside the timing, it says how many conditional formats Calc finds in each. With Gnumeric's
ssconvert (Debian package gnumeric) at hand it times `ssconvert FILE out.gnumeric` on
palgrid's workbooks of a random 512 x 512 bitmap against the same cells without rules and
validation, in turn, `--gnumeric-runs` rounds (goal: the .ods in at most 10 s, the .xlsx at
most 2 times the one without rules), and counts the conditions and validations in
Gnumeric's file of each. Every figure is the minimum wall time of its rounds; the load
average is printed before and after each client and the whole run.

    python3 bench/workbook_bench.py build/palgrid build/gridpal [--runs N] [--size N]
        [--peer-rows N] [--no-peer] [--calc-runs N] [--no-calc] [--gnumeric-runs N]
        [--no-gnumeric] [--no-formats]

(--no-formats leaves out the writing and reading of the --size bitmap.)
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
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


def load_average():
    with open("/proc/loadavg") as text:
        return " ".join(text.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("palgrid")
    parser.add_argument("gridpal")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--peer-rows", type=int, default=512)
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--calc-runs", type=int, default=15)
    parser.add_argument("--no-calc", action="store_true")
    parser.add_argument("--gnumeric-runs", type=int, default=15)
    parser.add_argument("--no-gnumeric", action="store_true")
    parser.add_argument("--no-formats", action="store_true")
    options = parser.parse_args()
    palgrid = os.path.abspath(options.palgrid)
    gridpal = os.path.abspath(options.gridpal)
    print("load average before:", load_average())
    folder = tempfile.mkdtemp(prefix="workbook-bench-", dir="/dev/shm")
    try:
        if not options.no_formats:
            bitmap = os.path.join(folder, "in.bmp")
            make_bitmap(bitmap, options.size, options.size)
            for kind, part in (("xlsx", "xl/worksheets/sheet1.xml"), ("ods", "content.xml")):
                measure_format(palgrid, gridpal, folder, bitmap, kind, part, options)
            os.remove(bitmap)
        if not options.no_peer:
            measure_peer(palgrid, folder, options)
        if not options.no_calc:
            measure_calc(palgrid, folder, options.calc_runs)
        if not options.no_gnumeric:
            measure_gnumeric(palgrid, folder, options.gnumeric_runs)
    finally:
        shutil.rmtree(folder)
    print("load average after:", load_average())


def measure_format(palgrid, gridpal, folder, bitmap, kind, part, options):
    workbook = os.path.join(folder, "in." + kind)
    run_quietly([palgrid, bitmap, workbook])
    sheet = os.path.join(folder, "part.xml")
    with zipfile.ZipFile(workbook) as book, open(sheet, "wb") as out:
        shutil.copyfileobj(book.open(part), out)
    with open(sheet + ".gz", "wb") as out:
        subprocess.run(["gzip", "-1", "-c", sheet], stdout=out, check=True)
    out_book = os.path.join(folder, "out." + kind)
    out_gz = os.path.join(folder, "out.gz")
    out_bmp = os.path.join(folder, "out.bmp")
    floor_bmp = os.path.join(folder, "floor.bmp")
    bitmap_size = os.path.getsize(bitmap)
    print(f".{kind}, {options.size} x {options.size}: {part} {os.path.getsize(sheet) / 1e6:.0f} MB,"
          f" workbook {os.path.getsize(workbook) / 1e6:.1f} MB,"
          f" gzip -1 {os.path.getsize(sheet + '.gz') / 1e6:.1f} MB")
    write, gzip_write = minimums_in_turn([
        lambda: timed([palgrid, bitmap, out_book]),
        lambda: shell_timed(f"gzip -1 -c {sheet} > {out_gz}"),
    ], options.runs)
    print(f".{kind} writing: palgrid {write:.3f} s, gzip -1 {gzip_write:.3f} s,"
          f" ratio {write / gzip_write:.2f} (goal: at most 1.5)")
    read, floor = minimums_in_turn([
        lambda: timed([gridpal, workbook, out_bmp]),
        lambda: shell_timed(f"gzip -dc {sheet}.gz > /dev/null && dd if=/dev/zero"
                            f" of={floor_bmp} bs=1M count={bitmap_size} iflag=count_bytes"
                            " 2>/dev/null"),
    ], options.runs)
    print(f".{kind} reading: gridpal {read:.3f} s, gzip -dc and the bitmap's write {floor:.3f} s,"
          f" ratio {read / floor:.2f} (goal: at most 1.5)")
    print(f".{kind} peak memory: palgrid {peak_kib([palgrid, bitmap, out_book], folder) / 1024:.2f}"
          f" MiB, gridpal {peak_kib([gridpal, workbook, out_bmp], folder) / 1024:.2f} MiB"
          " (goal: below 8 MiB)")
    os.remove(sheet)
    os.remove(sheet + ".gz")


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


# What without_rules takes out of each part: the conditional formats and the validation. In an
# .ods the pixel rows' cell style holds its rules as style:map elements, the palette columns'
# rules are in calcext:conditional-formats, and a cell names its validation itself.
RULES = {
    "xl/worksheets/sheet1.xml": (r"<conditionalFormatting\b.*?</conditionalFormatting>",
                                 r"<dataValidations\b.*?</dataValidations>"),
    "content.xml": (r"<style:map\b[^>]*/>",
                    r"<calcext:conditional-formats>.*?</calcext:conditional-formats>",
                    r"<table:content-validations>.*?</table:content-validations>",
                    r' table:content-validation-name="[^"]*"'),
    "styles.xml": (r"<style:map\b[^>]*/>",),
}


def without_rules(workbook, plain):
    """A copy of palgrid's workbook with the sheet's conditional formats and validation taken
    out: the same cells, styles and view. Returns how many pieces it took out."""
    taken = 0
    with zipfile.ZipFile(workbook) as book, \
            zipfile.ZipFile(plain, "w", zipfile.ZIP_DEFLATED) as out:
        for member in book.infolist():
            data = book.read(member.filename)
            if member.filename in RULES:
                text = data.decode("utf-8")
                for pattern in RULES[member.filename]:
                    text, n = re.subn(pattern, "", text, flags=re.S)
                    taken += n
                data = text.encode("utf-8")
            out.writestr(member, data)  # the member's own compression: mimetype stays stored
    if taken == 0:
        raise RuntimeError(f"{workbook} holds no rules to take out")
    return taken


def workbook_pair(palgrid, folder, name, width, height, kind):
    """palgrid's workbook of a random `width` x `height` bitmap and its copy without rules."""
    bitmap = os.path.join(folder, name + ".bmp")
    if not os.path.exists(bitmap):
        make_bitmap(bitmap, width, height)
    workbook = os.path.join(folder, f"{name}.{kind}")
    plain = os.path.join(folder, f"{name}-plain.{kind}")
    run_quietly([palgrid, bitmap, workbook])
    without_rules(workbook, plain)
    return workbook, plain


def measure_calc(palgrid, folder, runs):
    check = subprocess.run(["/usr/bin/python3", "-c", "import uno"], capture_output=True)
    if check.returncode != 0 or shutil.which("soffice") is None:
        print("calc: skipped (libreoffice-calc-nogui or python3-uno is not installed)")
        return
    print("calc: load average before:", load_average())
    if sys.executable != "/usr/bin/python3":
        # UNO lives in Debian's python: the measurement runs there.
        subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--calc-only", palgrid,
                        folder, str(runs)], check=True)
    else:
        calc_open_times(palgrid, folder, runs)
    print("calc: load average after:", load_average())


def calc_open_times(palgrid, folder, runs):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                    "spreadsheet"))
    from calc_test import Calc
    calc = Calc(folder)
    try:
        def load(path):
            document = calc.desktop.loadComponentFromURL(
                calc.uno.systemPathToFileUrl(path), "_blank", 0, calc.properties(Hidden=True))
            if document is None:
                raise RuntimeError(f"Calc did not load {path}")
            return document

        def opening(path, png=None):
            start = time.perf_counter()
            document = load(path)
            if png:
                document.storeToURL(calc.uno.systemPathToFileUrl(png),
                                    calc.properties(FilterName="calc_png_Export"))
            seconds = time.perf_counter() - start
            document.close(True)
            return seconds

        def formats(path):
            document = load(path)
            count = len(document.Sheets.getByIndex(0).ConditionalFormats.getConditionalFormats())
            document.close(True)
            return count

        png = os.path.join(folder, "page.png")
        for kind, goal in (("xlsx", 1.5), ("ods", 2.0)):
            workbook, plain = workbook_pair(palgrid, folder, "calc", 640, 480, kind)
            print(f"calc, 640 x 480 .{kind}: {os.path.getsize(workbook) / 1e6:.2f} MB, without"
                  f" rules {os.path.getsize(plain) / 1e6:.2f} MB; conditional formats Calc finds:"
                  f" {formats(workbook)}, without rules {formats(plain)}")
            ours, bare = minimums_in_turn([lambda: opening(workbook), lambda: opening(plain)],
                                          runs)
            print(f"calc opening 640 x 480 .{kind}: palgrid's workbook {ours:.3f} s, without "
                  f"rules and validation {bare:.3f} s, ratio {ours / bare:.2f} (goal: at most "
                  f"{goal}; {runs} pairs)")
            ours, bare = minimums_in_turn([lambda: opening(workbook, png),
                                           lambda: opening(plain, png)], runs)
            print(f"calc opening 640 x 480 .{kind} and its first page as PNG: palgrid's "
                  f"workbook {ours:.3f} s, without rules and validation {bare:.3f} s, ratio "
                  f"{ours / bare:.2f} ({runs} pairs)")
            for path in (workbook, plain, png):
                os.remove(path)
    finally:
        calc.close()


def gnumeric_counts(path):
    """How many conditions and validations Gnumeric's file holds."""
    with gzip.open(path, "rt", encoding="utf-8") as text:
        content = text.read()
    return content.count("<gnm:Condition"), content.count("<gnm:Validation")


def measure_gnumeric(palgrid, folder, runs):
    if shutil.which("ssconvert") is None:
        print("gnumeric: skipped (ssconvert, Debian package gnumeric, is not installed)")
        return
    print("gnumeric: load average before:", load_average())
    out = os.path.join(folder, "out.gnumeric")
    for kind in ("ods", "xlsx"):
        workbook, plain = workbook_pair(palgrid, folder, "gnumeric", 512, 512, kind)
        found = []
        for path in (workbook, plain):
            run_quietly(["ssconvert", path, out])
            found.append("%d conditions, %d validations" % gnumeric_counts(out))
        print(f"gnumeric, 512 x 512 .{kind}: {os.path.getsize(workbook) / 1e6:.2f} MB, without"
              f" rules {os.path.getsize(plain) / 1e6:.2f} MB; Gnumeric's file of it holds"
              f" {found[0]}, without rules {found[1]}")
        ours, bare = minimums_in_turn([lambda: timed(["ssconvert", workbook, out]),
                                       lambda: timed(["ssconvert", plain, out])], runs)
        goal = "goal: at most 10 s" if kind == "ods" else "goal: at most 2"
        print(f"gnumeric ssconvert 512 x 512 .{kind}: palgrid's workbook {ours:.3f} s, without "
              f"rules and validation {bare:.3f} s, ratio {ours / bare:.2f} ({goal}; {runs} "
              "pairs)")
        for path in (workbook, plain, out):
            os.remove(path)
    print("gnumeric: load average after:", load_average())


if __name__ == "__main__":
    if sys.argv[1:2] == ["--calc-only"]:
        calc_open_times(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        sys.exit(0)
    sys.exit(main())
