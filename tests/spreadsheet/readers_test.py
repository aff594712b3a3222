#!/usr/bin/env python3
"""Reads palgrid's .xlsx and .ods with readers other than gridpal, and gridpal reads back what
those save.

    readers_test.py [RUNNER...] PALGRID GRIDPAL

A 7 x 5 bitmap, stored bottom row first, goes through palgrid to CSV, .xlsx and .ods. Every
reader must find in each workbook the CSV's values cell for cell, the pixel rows from the
picture's top row down, "top-down" in C1, and nothing else: Gnumeric (ssconvert to CSV, both
workbooks), pandas (read_excel with the openpyxl engine for the .xlsx and the odf engine for
the .ods) and xlsx2csv (the .xlsx). LibreOffice Calc (headless, through UNO, with a profile
of its own) must show the .xlsx's pixel cells square (the column's width within 3 % of the
row's height) and both workbooks' print area over the pixel rows only (A5 to the picture's
last cell), on pages as wide as that area and as many down as it takes, with the width and
the height in A1:B1 shrunk to fit. Gnumeric must keep the rules: on a pixel cell the mark of a
value no colour shows, then the 256 colours; on a palette cell the marks. gridpal must take
both workbooks back to a bitmap whose CSV is the first.
Then the workbooks of pictures from 7 x 5 to 2048 x 2048 are loaded and saved again by other
programs: Gnumeric (ssconvert, from either workbook to either format; to .ods up to 1024 x
1024) and pandas (read_excel then to_excel, the .xlsx through openpyxl and the .ods through
odf, up to 256 x 256). gridpal must take each saved workbook back to a bitmap whose CSV is
palgrid's first CSV of the picture: the same palette, the same pixels, the same way up.
RUNNER (such as wine) starts both programs. Exits with 77, which CTest counts as skipped,
when a reader is missing, unless PALGRID_REQUIRE_REAL_TOOLS=1.
"""
import csv
import importlib.util
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
from missing_tools import programs  # noqa: E402
from workbook_test import (FIRST_PIXEL_ROW, csv_grid, palette_with, read, run,  # noqa: E402
                           upright, write_bitmap)

WIDTH, HEIGHT = 7, 5


def picture_rows(width, height):
    """Pixel rows, top first: one-, two- and three-digit numbers, 0 and 255 among them."""
    return [[(37 * x + 91 * y) % 256 if (x + y) % 4 else (0, 255, 7, 100)[y % 4]
             for x in range(width)] for y in range(height)]


ROWS = picture_rows(WIDTH, HEIGHT)
SQUARE_TOLERANCE = 0.03  # the column's width against the row's height

# The pictures whose workbooks other programs load and save again, (width, height): the small
# one, one wider than the palette's 256 columns (rows 1 to 4 then end in empty cells), and
# larger ones.
SAVED_SIZES = ((WIDTH, HEIGHT), (300, 20), (256, 256), (1024, 1024), (2048, 2048))
# pandas, run in a python of its own: the sheet read with no header row, written back with
# none and no index, by the same engine. It reads C1's "top-down" as a string, the columns
# with empty cells as floats (52.0) and the empty cells as NaN, and writes the floats as 52 in
# the .xlsx and 52.0 in the .ods and each NaN as an empty text cell (an inline string with no
# text; a string cell whose value is ""), so the cells keep their meaning: gridpal must come
# back to the same picture.
PANDAS_SAVE = """
import sys
import pandas
source, engine, target = sys.argv[1:]
frame = pandas.read_excel(source, header=None, engine=engine)
frame.to_excel(target, header=False, index=False, engine=engine)
"""
ENGINES = {"xlsx": "openpyxl", "ods": "odf"}
# Who saves palgrid's workbook again: a name, the workbook it loads, the kind it saves, the
# most pixels of the pictures it is given, and its command of the loaded and the saved file.
# Gnumeric's save of an .ods takes 30 to 45 s a million pixels (47 s for 1024 x 1024 from the
# .xlsx, 29 s from the .ods; 185 s and 113 s for 2048 x 2048, which gridpal also took back),
# so it has pictures up to 1024 x 1024; its .xlsx of 2048 x 2048 takes some 12 s. Its .ods
# holds some 0.55 MB of XML before its table when saved from the .xlsx and 2.06 MB from the
# .ods, whatever the picture's size (no style or validation per pixel cell), far below gridpal's
# allowance before the size line. pandas's odf reading takes 6 s for 256 x 256, and would take
# some 90 s for 1024 x 1024: pandas has pictures up to 256 x 256.
MEGAPIXEL = 1024 * 1024
SAVERS = tuple(
    [(f"gnumeric .{loaded} to .{kind}", loaded, kind,
      4 * MEGAPIXEL if kind == "xlsx" else MEGAPIXEL,
      lambda source, target: ["ssconvert", source, target])
     for loaded in ("xlsx", "ods") for kind in ("xlsx", "ods")] +
    [(f"pandas {ENGINES[kind]} .{kind}", kind, kind, 256 * 256,
      lambda source, target, engine=ENGINES[kind]: [sys.executable, "-c", PANDAS_SAVE,
                                                    source, engine, target])
     for kind in ("xlsx", "ods")])
SAVE_WORKERS = min(4, os.cpu_count() or 1)  # saves at once; Gnumeric takes 650 MB for 2048 x 2048


def tools_missing():
    missing = []
    if shutil.which("ssconvert") is None:
        missing.append("ssconvert (gnumeric)")
    if shutil.which("xlsx2csv") is None:
        missing.append("xlsx2csv (xlsx2csv)")
    if shutil.which("soffice") is None:
        missing.append("soffice (libreoffice-calc-nogui)")
    for module, package in (("pandas", "python3-pandas"), ("openpyxl", "python3-openpyxl"),
                            ("odf", "python3-odf"), ("uno", "python3-uno")):
        if importlib.util.find_spec(module) is None:
            missing.append(f"{module} for this python ({package})")
    return missing


def text_cells(text):
    """A CSV's non-empty fields by (row, column), both from 1, as text."""
    return {(i, j): value for i, row in enumerate(csv.reader(io.StringIO(text)), 1)
            for j, value in enumerate(row, 1) if value != ""}


def as_text(cells):
    return {k: str(v) for k, v in cells.items()}


def gnumeric_cells(path, folder):
    out = os.path.join(folder, os.path.basename(path) + ".gnumeric.csv")
    done = subprocess.run(["ssconvert", "--export-type=Gnumeric_stf:stf_csv", path, out],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0 or not os.path.exists(out):
        raise RuntimeError(f"ssconvert ended with status {done.returncode}: {done.stdout!r}")
    with open(out, encoding="utf-8", newline="") as file:
        return text_cells(file.read())


def gnumeric_conditions(path, folder, column, row):
    """The conditions Gnumeric keeps on the cell at `column` and `row` (from 1) of the
    workbook, in order, each as (operator, first expression), read from its own file."""
    import gzip
    import html
    import re
    out = os.path.join(folder, os.path.basename(path) + ".gnumeric")
    done = subprocess.run(["ssconvert", path, out], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0 or not os.path.exists(out):
        raise RuntimeError(f"ssconvert ended with status {done.returncode}: {done.stdout!r}")
    with gzip.open(out, "rt", encoding="utf-8") as file:
        text = file.read()
    region = re.compile(r'<gnm:StyleRegion startCol="(\d+)" startRow="(\d+)" endCol="(\d+)" '
                        r'endRow="(\d+)">(.*?)</gnm:StyleRegion>', re.S)
    for found in region.finditer(text):
        left, top, right, bottom = (int(v) + 1 for v in found.groups()[:4])
        if left <= column <= right and top <= row <= bottom:
            return [(int(op), html.unescape(expression)) for op, expression in re.findall(
                r'<gnm:Condition Operator="(\d+)">\s*<gnm:Expression0>([^<]*)', found.group(5))]
    return []


# Gnumeric's own names of the conditions' operators.
GNUMERIC_EQUAL, GNUMERIC_NOT_EQUAL, GNUMERIC_EXPRESSION = 2, 3, 8
# The mark of a cell no colour can show, as Gnumeric keeps it, relative to the cell.
GNUMERIC_REFUSED = (GNUMERIC_EXPRESSION, "if(isnumber(A1),or(A1<>int(A1),A1<0,A1>255),TRUE)")


def gnumeric_rule_failures(xlsx, ods, expected, folder):
    """The rules Gnumeric keeps of each workbook: on a pixel cell, the mark and the 256
    entries' colours; on a palette cell, the marks (and, in the .xlsx, the entry's colour)."""
    blue, green, red = (expected[row, 2] for row in (2, 3, 4))
    pixel = [GNUMERIC_REFUSED] + [(GNUMERIC_EQUAL, str(n)) for n in range(256)]
    wanted = {("xlsx", FIRST_PIXEL_ROW): pixel, ("ods", FIRST_PIXEL_ROW): pixel,
              ("xlsx", 3): [GNUMERIC_REFUSED,
                            (GNUMERIC_EXPRESSION, f"A1<>choose(row(A1)-1,{blue},{green},{red})"),
                            (GNUMERIC_EXPRESSION, "TRUE")],
              ("ods", 3): [GNUMERIC_REFUSED, (GNUMERIC_NOT_EQUAL, green)]}
    failures = []
    for (kind, row), want in wanted.items():
        found = gnumeric_conditions(xlsx if kind == "xlsx" else ods, folder, 2, row)
        if found != want:
            failures.append(f"gnumeric, .{kind}: B{row} keeps the conditions {found[:4]}... "
                            f"({len(found)}), not {want[:4]}... ({len(want)})")
    print(f"gnumeric: the rules of a pixel and a palette cell of both workbooks checked "
          f"({len(failures)} problems)")
    return failures


def pandas_cells(path, engine):
    import pandas
    frame = pandas.read_excel(path, engine=engine, header=None)
    cells = {}
    for (i, j), value in frame.stack().items():
        if isinstance(value, float) and value.is_integer():
            value = int(value)
        cells[i + 1, j + 1] = str(value)
    return cells


def xlsx2csv_cells(path):
    done = subprocess.run(["xlsx2csv", path], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"xlsx2csv ended with status {done.returncode}: {done.stderr!r}")
    return text_cells(done.stdout.decode("utf-8"))


def differences(found, expected):
    """The first few cells where two grids differ, and how many there are."""
    wrong = sorted(k for k in set(found) | set(expected) if found.get(k) != expected.get(k))
    return [(k, found.get(k), expected.get(k)) for k in wrong[:5]], len(wrong)


def reader_failures(xlsx, ods, expected, folder):
    """Each reader's cells of each workbook against the CSV's."""
    readers = (("gnumeric, .xlsx", lambda: gnumeric_cells(xlsx, folder)),
               ("gnumeric, .ods", lambda: gnumeric_cells(ods, folder)),
               ("pandas openpyxl, .xlsx", lambda: pandas_cells(xlsx, "openpyxl")),
               ("pandas odf, .ods", lambda: pandas_cells(ods, "odf")),
               ("xlsx2csv, .xlsx", lambda: xlsx2csv_cells(xlsx)))
    failures = []
    for name, cells_of in readers:
        cells = cells_of()
        shown, count = differences(cells, expected)
        if count:
            failures.append(f"{name}: {count} cells differ from the CSV's, first "
                            f"(cell, read, expected) {shown}")
        print(f"{name}: {len(cells)} cells read, {count} differ")
    return failures


def calc_failures(xlsx, ods, folder):
    """Calc's cell size of the .xlsx, and the print area and page of both workbooks."""
    from calc_test import Calc
    failures = []
    calc = Calc(folder)
    try:
        for path in (xlsx, ods):
            kind = os.path.splitext(path)[1]
            document = calc.desktop.loadComponentFromURL(
                calc.uno.systemPathToFileUrl(path), "_blank", 0, calc.properties(Hidden=True))
            sheet = document.Sheets.getByIndex(0)
            for row, column in ((FIRST_PIXEL_ROW, 1), (FIRST_PIXEL_ROW + HEIGHT - 1, WIDTH)):
                size = sheet.getCellByPosition(column - 1, row - 1).Size
                ratio = size.Width / size.Height
                print(f"calc, {kind}: cell ({row}, {column}) {size.Width} x {size.Height} "
                      f"(1/100 mm), width / height {ratio:.4f}")
                if abs(ratio - 1) > SQUARE_TOLERANCE:
                    failures.append(f"calc, {kind}: cell ({row}, {column}) is {size.Width} wide "
                                    f"and {size.Height} tall")
            areas = [(a.Sheet, a.StartColumn, a.StartRow, a.EndColumn, a.EndRow)
                     for a in sheet.getPrintAreas()]
            want = [(0, 0, FIRST_PIXEL_ROW - 1, WIDTH - 1, FIRST_PIXEL_ROW + HEIGHT - 2)]
            if areas != want:
                failures.append(f"calc, {kind}: print areas {areas}, not {want}")
            style = document.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
            pages = (style.ScaleToPagesX, style.ScaleToPagesY)
            if pages != (1, 0):
                failures.append(f"calc, {kind}: pages across and down {pages}, not (1, 0)")
            shrunk = [sheet.getCellByPosition(column, 0).ShrinkToFit for column in range(3)]
            if shrunk != [True, True, False]:
                failures.append(f"calc, {kind}: A1, B1 and C1 shrink to fit: {shrunk}")
            print(f"calc, {kind}: print areas {areas}, pages across and down {pages}, "
                  f"A1:C1 shrink to fit {shrunk}")
            document.close(True)
    finally:
        calc.close()
    return failures


def xml_before_table(ods):
    """The bytes of an .ods's content.xml before its first table, read no further; None
    where it has no table, or is no .ods."""
    marker, seen, tail = b"<table:table ", 0, b""
    if not zipfile.is_zipfile(ods):
        return None
    with zipfile.ZipFile(ods) as package:
        if "content.xml" not in package.namelist():
            return None
        with package.open("content.xml") as content:
            while True:
                chunk = content.read(1 << 20)
                if not chunk:
                    return None
                found = (tail + chunk).find(marker)
                if found >= 0:
                    return seen - len(tail) + found
                seen += len(chunk)
                tail = (tail + chunk)[-len(marker):]


def csv_difference(first, other):
    """Where palgrid's CSV of gridpal's bitmap, `other`, differs from the first CSV; None
    where it does not."""
    if first == other:
        return None
    first, other = first.split(b"\n"), other.split(b"\n")
    wrong = [i for i, (a, b) in enumerate(zip(first, other), 1) if a != b]
    return (f"palgrid's CSV of gridpal's bitmap has {len(other)} lines, the first CSV "
            f"{len(first)}; {len(wrong)} of their lines differ, the first: line "
            f"{(wrong or [min(len(first), len(other)) + 1])[0]}")


def saved_case_failures(palgrid, gridpal, folder, saver, size, files):
    """gridpal's bitmap of palgrid's workbook of the picture as `saver` saves it, against the
    picture's first CSV."""
    name, loaded, kind, _, command = saver
    label = f"{name}, {size[0]} x {size[1]}"
    stem = os.path.join(folder, "-".join(name.replace(".", "").split()) + "-%dx%d" % size)
    saved, back, again = stem + "." + kind, stem + ".bmp", stem + ".csv"
    start = time.monotonic()
    done = subprocess.run(command(files[loaded], saved), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    took = time.monotonic() - start
    if done.returncode != 0 or not os.path.exists(saved):
        return [f"{label}: the save ended with status {done.returncode}: "
                f"{done.stdout[-2000:].decode('utf-8', 'replace')}"]
    before = ""
    if kind == "ods":
        offset = xml_before_table(saved)
        before = (", no table in its content.xml" if offset is None
                  else f", {offset} bytes of XML before the table")
    status, console = run(gridpal, saved, back)
    if status != 0:
        verdict = f"gridpal ended with status {status}"
        problem = f"{verdict}; its console's end:\n{console[-2000:]}"
    else:
        status, console = run(palgrid, back, again)
        if status != 0:
            verdict = f"palgrid ended with status {status} on gridpal's bitmap"
            problem = f"{verdict}:\n{console}"
        else:
            problem = csv_difference(read(files["csv"]), read(again))
            verdict = "another picture" if problem else "the same picture"
    print(f"{label}: saved in {took:.1f} s, {os.path.getsize(saved)} bytes{before}; {verdict}")
    for path in (saved, back, again):
        if os.path.exists(path):
            os.remove(path)
    return [f"{label}{before}: {problem}"] if problem else []


def saved_failures(palgrid, gridpal, folder):
    """Each saver's workbook of each picture it is given, back through gridpal."""
    pictures = {}
    for width, height in SAVED_SIZES:
        bitmap = os.path.join(folder, f"saved-{width}x{height}.bmp")
        write_bitmap(bitmap, width, picture_rows(width, height), palette_with({}),
                     top_down=False)
        files = {kind: f"{bitmap[:-4]}.{kind}" for kind in ("csv", "xlsx", "ods")}
        for target in files.values():
            status, console = run(palgrid, bitmap, target)
            if status != 0:
                return [f"palgrid ended with status {status} writing {target}:\n{console}"]
        pictures[width, height] = files
    # The longest first: the most pixels, and Gnumeric's .ods before its .xlsx.
    cases = sorted(((saver, size) for saver in SAVERS for size in SAVED_SIZES
                    if size[0] * size[1] <= saver[3]),
                   key=lambda case: (-case[1][0] * case[1][1], case[0][2] != "ods"))
    with ThreadPoolExecutor(SAVE_WORKERS) as pool:
        found = pool.map(lambda case: saved_case_failures(palgrid, gridpal, folder, *case,
                                                          pictures[case[1]]), cases)
        return [failure for failures in found for failure in failures]


def main():
    palgrid, gridpal, status = programs(sys.argv, __doc__, tools_missing)
    if status is not None:
        return status
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        bitmap = os.path.join(folder, "small.bmp")
        write_bitmap(bitmap, WIDTH, ROWS, palette_with({}), top_down=False)
        targets = {kind: os.path.join(folder, "small." + kind) for kind in ("csv", "xlsx", "ods")}
        for target in targets.values():
            status, console = run(palgrid, bitmap, target)
            if status != 0:
                print(console)
                print(f"palgrid ended with status {status} writing {target}")
                return 1
        expected = as_text(upright(csv_grid(read(targets["csv"]))))
        assert expected[FIRST_PIXEL_ROW, 1] == str(ROWS[0][0])
        assert {expected[FIRST_PIXEL_ROW + y, x + 1] for y in range(HEIGHT)
                for x in range(WIDTH)} >= {"0", "255", "7", "100"}
        failures += reader_failures(targets["xlsx"], targets["ods"], expected, folder)
        failures += gnumeric_rule_failures(targets["xlsx"], targets["ods"], expected, folder)
        failures += calc_failures(targets["xlsx"], targets["ods"], folder)
        for kind in ("xlsx", "ods"):
            back, again = (os.path.join(folder, f"back-{kind}{ext}") for ext in (".bmp", ".csv"))
            status, console = run(gridpal, targets[kind], back)
            if status == 0:
                status, console = run(palgrid, back, again)
            if status != 0 or read(again) != read(targets["csv"]):
                failures.append(f"gridpal, .{kind}: status {status}, or palgrid's CSV of its "
                                f"bitmap is not the first CSV:\n{console}")
        failures += saved_failures(palgrid, gridpal, folder)
    for failure in failures:
        print("FAILED " + failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
