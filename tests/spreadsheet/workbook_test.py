#!/usr/bin/env python3
"""Reads palgrid's .xlsx with openpyxl and in LibreOffice Calc, and gives gridpal workbooks
written the way Excel and openpyxl write them.

    workbook_test.py [RUNNER...] PALGRID GRIDPAL

openpyxl, an independent reader, must find in palgrid's workbook every value of its CSV,
the pixel rows from the picture's top row down and the top-down marker in C1, and nothing
else; one cellIs-equal rule per palette entry (the entry's fill, a black or white font), an
expression rule in each entry's palette column, the validation, rows 1 to 4 frozen, and its
column widths and row heights. A bottom-up, a top-down and an RLE8 bitmap (ImageMagick's) go
through palgrid to .xlsx and back through gridpal to the same palette and pixels, the same
bitmap as through palgrid's .ods, and so does each workbook once openpyxl has loaded and
saved it again. Calc (headless, through UNO,
with a profile of its own) loads the workbook of an ordinary bitmap, stored bottom row
first, and exports the sheet as PNG, where each pixel cell must show its entry's colour and
font colour, the picture's top row in row 5; two cells get other palette numbers, and must
change colour; the sheet saved by Calc as .xlsx, as .ods and as CSV must come back through
gridpal as the first bitmap with those pixels changed. All of that for palgrid's .ods too;
and Calc's own .ods of palgrid's .xlsx comes back as the first bitmap.
Workbooks written as Excel writes them (shared strings, r attributes, rows left out, a
formula's cached value, "2E2", styles) and by openpyxl must end gridpal with the right status
and, when accepted, with the bitmap that the same values in a CSV give.

With PALGRID_WORKBOOK_PNG=PATH, Calc's PNG of the workbook, cut to the sheet's cells, is
copied to PATH. RUNNER (such as wine) starts both programs. Exits with 77, which CTest counts
as skipped, when a tool is missing, unless PALGRID_REQUIRE_REAL_TOOLS=1.
"""
import collections
import importlib.util
import math
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
import bitmap_file  # noqa: E402
from missing_tools import programs  # noqa: E402

FIRST_PIXEL_ROW = 5  # rows 1 to 4: the size and the palette
COLUMN_WIDTH, ROW_HEIGHT = 4.21875, 18.75
BLACK, WHITE = "FF000000", "FFFFFFFF"
XLSX_FILTER = "Calc MS Excel 2007 XML"
ODS_FILTER = "calc8"
CSV_FILTER = "Text - txt - csv (StarCalc)"
CSV_OPTIONS = "44,34,76,1"  # a comma, quotes, UTF-8, from line 1
TOP_DOWN_MARKER = "top-down"  # C1: the pixel rows run from the picture's top row

# The small picture: 7 x 5 pixels using 12 palette entries. Some entries get set colours: the
# two ends, and the two sides of the font's threshold (299 R + 587 G + 114 B = 128000 is the
# first sum with a black font).
SMALL_WIDTH, SMALL_HEIGHT = 7, 5
SMALL_ENTRIES = (0, 1, 2, 3, 17, 40, 99, 128, 130, 200, 254, 255)
SET_COLOURS = {0: (0, 0, 0), 255: (255, 255, 255), 1: (8, 200, 72), 2: (3, 194, 116),
               3: (255, 255, 0), 254: (0, 0, 128)}

# The picture that Calc shows: 24 x 16, stored bottom row first, a landscape in entries 1 to 8.
SCENE_WIDTH, SCENE_HEIGHT = 24, 16
SCENE_COLOURS = {1: (135, 206, 235), 2: (176, 224, 250), 3: (255, 204, 0),
                 4: (34, 110, 34), 5: (110, 180, 70), 6: (120, 72, 30),
                 7: (60, 40, 20), 8: (255, 255, 255)}
# The cells that Calc edits: the sheet's row and column (1-based), and the new palette number:
# one the picture uses, and one it does not use, whose colour the sheet shows all the same.
EDIT_ROW, EDIT_COLUMN, EDIT_VALUE = 6, 3, 6
UNUSED_EDIT_ROW, UNUSED_EDIT_COLUMN, UNUSED_EDIT_VALUE = 7, 20, 200
# What the pixel and palette cells take as they are typed: whole numbers from 0 to 255.
VALIDATION = ("whole", "between", "0", "255", True, "stop", "パレット番号",
              "0から255までの整数を入力してください。")
# C1's: a list of the one word, and the message shown when the cell is selected.
MARKER_PROMPT = ("top-down", "画素の行が画像の上から並んでいることを示す語です。消すと、gridpalで"
                 "戻した画像の上下が逆になります。")
MARKER_ERROR = "C1に書けるのはtop-downだけです。"
# A palette cell's: a changed one is marked, and how the pixels take its new colour.
PALETTE_PROMPT = ("パレット", "値を変えたセルには斜線の印が付きます。画素のセルは元の色のままです。"
                  "新しい色にするには、gridpalでこのブックを新しいブックに書き直します（gridpal "
                  "編集したブック 新しいブック）。")
MARKER_VALIDATION = ("list", None, '"top-down"', None, True, "stop", "top-down", MARKER_ERROR,
                     "C1") + MARKER_PROMPT


def tools_missing():
    missing = []
    if shutil.which("soffice") is None:
        missing.append("soffice (libreoffice-calc-nogui)")
    if shutil.which("convert-im6.q16") is None:
        missing.append("convert-im6.q16 (imagemagick)")
    for module, package in (("uno", "python3-uno"), ("PIL", "python3-pil"),
                            ("openpyxl", "python3-openpyxl")):
        if importlib.util.find_spec(module) is None:
            missing.append(f"{module} for this python ({package})")
    return missing


def run(command, *operands):
    """Runs a program with its operands in batch mode, in the C locale; its status and output."""
    done = subprocess.run(command + list(operands), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, LC_ALL="C"))
    return done.returncode, done.stdout.decode("cp932", "replace").replace("\r\n", "\n")


def read(path):
    with open(path, "rb") as file:
        return file.read()


def column_letters(column):
    letters = ""
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def font_colour(rgb):
    red, green, blue = rgb
    return WHITE if 299 * red + 587 * green + 114 * blue < 128000 else BLACK


def palette_with(colours):
    """256 distinct colours, the given entries set."""
    palette = [((i * 37 + 37) % 256, (i * 91 + 91) % 256, (i * 13 + 13) % 256)
               for i in range(256)]
    palette = [colours.get(i, colour) for i, colour in enumerate(palette)]
    spare = ((k, 1, 2) for k in range(256))  # for an entry that now repeats a set colour
    for i in range(256):
        if i not in colours and palette[i] in colours.values():
            palette[i] = next(c for c in spare if c not in palette)
    assert len(set(palette)) == 256, "the palette's colours are not all distinct"
    return palette


def write_bitmap(path, width, rows, palette, top_down=True):
    """A classic 8-bit bitmap of rows given top first: top-down (a negative height), or
    stored bottom row first."""
    stride = (width + 3) // 4 * 4
    stored = rows if top_down else rows[::-1]
    pixels = b"".join(bytes(row) + bytes(stride - width) for row in stored)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    height = -len(rows) if top_down else len(rows)
    header = bitmap_file.header(width, height, off_bits=14 + 40 + 1024,
                                file_size=14 + 40 + 1024 + len(pixels), image_size=len(pixels))
    with open(path, "wb") as file:
        file.write(header + colours + pixels)


def make_bitmaps(folder):
    """The bitmaps of the round trips, by name: Pillow's (bottom-up), a top-down one, and
    ImageMagick's RLE8."""
    from PIL import Image
    palette = palette_with(SET_COLOURS)
    rows = [[SMALL_ENTRIES[(3 * x + 5 * y) % len(SMALL_ENTRIES)] for x in range(SMALL_WIDTH)]
            for y in range(SMALL_HEIGHT)]
    assert {v for row in rows for v in row} == set(SMALL_ENTRIES)
    image = Image.new("P", (SMALL_WIDTH, SMALL_HEIGHT))
    image.putpalette([c for colour in palette for c in colour])
    image.putdata([v for row in rows for v in row])
    files = {name: os.path.join(folder, name + ".bmp")
             for name in ("bottom-up", "top-down", "rle8")}
    image.save(files["bottom-up"])
    write_bitmap(files["top-down"], SMALL_WIDTH, rows, palette)
    png = os.path.join(folder, "small.png")
    image.save(png)
    subprocess.run(["convert-im6.q16", png, "-type", "Palette", "-compress", "RLE",
                    "BMP3:" + files["rle8"]], check=True)
    assert read(files["rle8"])[30:34] == b"\x01\0\0\0", "ImageMagick did not write RLE8"
    return files


def make_scene(path):
    rows = []
    for y in range(SCENE_HEIGHT):
        row = []
        for x in range(SCENE_WIDTH):
            entry = 1 if y < 5 else 2
            if y in (2, 3) and 3 <= x <= 9 - (y == 2) * 2:
                entry = 8
            if (x - 18) ** 2 + (y - 3) ** 2 <= 6:
                entry = 3
            if y >= 9 + round(2 * math.sin(x / 4)):
                entry = 5
            if y >= 11 + round(1.5 * math.cos(x / 3)):
                entry = 4
            if y >= 14:
                entry = 7 if x in (11, 12) else 6
            row.append(entry)
        rows.append(row)
    write_bitmap(path, SCENE_WIDTH, rows, palette_with(SCENE_COLOURS), top_down=False)


def csv_grid(csv):
    """The CSV's values by (row, column), both from 1, as a spreadsheet numbers them."""
    lines = csv.decode("ascii").split("\n")
    assert lines[-1] == "", "the CSV ends with a line feed"
    return {(i, j): int(value) for i, line in enumerate(lines[:-1], 1)
            for j, value in enumerate(line.split(","), 1)}


def upright(grid):
    """The cells of palgrid's workbook of the CSV whose values are grid: the pixel rows from
    the picture's top row down, and the top-down marker after the size."""
    height = grid[1, 2]
    last = FIRST_PIXEL_ROW + abs(height) - 1
    cells = {(row if row < FIRST_PIXEL_ROW or height < 0 else FIRST_PIXEL_ROW + last - row,
              column): value for (row, column), value in grid.items()}
    cells[1, 3] = TOP_DOWN_MARKER
    return cells


def decoded(bitmap):
    """Pillow's palette (256 entries, padded with black) and pixel rows, top first."""
    from PIL import Image
    with Image.open(bitmap) as image:
        assert image.mode == "P", f"Pillow reads {bitmap} as {image.mode}"
        flat = image.getpalette() + [0] * 768
        data = list(image.getdata())
        width = image.width
    palette = [tuple(flat[3 * i:3 * i + 3]) for i in range(256)]
    return palette, [data[y:y + width] for y in range(0, len(data), width)]


def refused_formula(cell):
    """The rule that marks a cell holding no whole number from 0 to 255, for `cell`."""
    return f"IF(ISNUMBER({cell}),OR({cell}<>INT({cell}),{cell}<0,{cell}>255),TRUE)"


def validation_tuples(sheet):
    """openpyxl's data validations of `sheet`, each as a tuple to compare, its input message
    last. (openpyxl reads showInputMessage as true where the file leaves it out; Calc, which
    honours it, checks it.)"""
    return [(v.type, v.operator, v.formula1, v.formula2, v.showErrorMessage, v.errorStyle,
             v.errorTitle, v.error, str(v.sqref), v.promptTitle, v.prompt)
            for v in sheet.data_validations.dataValidation]


def marker_validation_failures(name, xlsx):
    """What openpyxl finds wrong of C1's validation in `xlsx`, a workbook saved again: its
    operator and second formula, which mean nothing for a list, as the saver writes them."""
    import openpyxl
    sheet = openpyxl.load_workbook(xlsx).worksheets[0]
    found = [v[:1] + v[2:3] + v[4:] for v in validation_tuples(sheet) if v[8] == "C1"]
    want = MARKER_VALIDATION[:1] + MARKER_VALIDATION[2:3] + MARKER_VALIDATION[4:]
    return [] if found == [want] else [f"{name}: C1's validation is {found}"]


def workbook_failures(name, xlsx, csv, bitmap):
    """What openpyxl finds wrong in palgrid's workbook of the bitmap whose CSV is csv."""
    import openpyxl
    failures = []
    csv_cells = csv_grid(csv)
    width, height = csv_cells[1, 1], csv_cells[1, 2]
    grid = upright(csv_cells)
    palette, rows = decoded(bitmap)
    sheet = openpyxl.load_workbook(xlsx).worksheets[0]
    cells = {(c.row, c.column): c.value for row in sheet.iter_rows() for c in row
             if c.value is not None}
    if cells != grid or any(type(v) is not int for k, v in cells.items() if k != (1, 3)):
        wrong = sorted(k for k in set(cells) | set(grid) if cells.get(k) != grid.get(k))
        failures.append(f"{name}: openpyxl's cells differ from the CSV's values at "
                        f"{wrong[:5]} ({len(wrong)} cells)")
    # The picture as Pillow decodes it, top row first, is what the pixel cells show.
    shown = [[cells.get((FIRST_PIXEL_ROW + y, x + 1)) for x in range(width)]
             for y in range(abs(height))]
    if shown != [list(row) for row in rows]:
        failures.append(f"{name}: the sheet's pixel rows are not the picture's, top row first")
    last = f"{column_letters(width)}{FIRST_PIXEL_ROW + abs(height) - 1}"
    # First the marks: a cell that holds no whole number from 0 to 255, and a palette cell
    # changed from the value palgrid wrote.
    first = f"A{FIRST_PIXEL_ROW}"
    expected = [(f"{first}:{last}", "expression", None, refused_formula(first),
                 "darkTrellis", "FFFF0000", "FFFFFFFF", BLACK)]
    for n in range(256):  # every entry, used or not
        fill, font = "FF%02X%02X%02X" % palette[n], font_colour(palette[n])
        expected.append((f"A{FIRST_PIXEL_ROW}:{last}", "cellIs", "equal", f"{n}",
                         "solid", fill, fill, font))
        letters = column_letters(n + 1)
        top = f"{letters}2"
        blue, green, red = palette[n][2], palette[n][1], palette[n][0]
        expected += [(f"{top}:{letters}4", "expression", None, refused_formula(top),
                      "darkTrellis", "FFFF0000", "FFFFFFFF", BLACK),
                     (f"{top}:{letters}4", "expression", None,
                      f"{top}<>CHOOSE(ROW({top})-1,{blue},{green},{red})", "lightUp", BLACK,
                      "FFFFFFFF", BLACK),
                     (f"{top}:{letters}4", "expression", None, "TRUE",
                      "solid", fill, fill, font)]
    found = []
    for formatting in sheet.conditional_formatting:
        for rule in formatting.rules:
            dxf = rule.dxf
            found.append((str(formatting.sqref), rule.type, rule.operator,
                          ";".join(rule.formula), dxf.fill.patternType, dxf.fill.fgColor.rgb,
                          dxf.fill.bgColor.rgb, dxf.font.color.rgb if dxf.font else None))
    for rule in sorted(set(expected) | set(found), key=str):
        if expected.count(rule) != found.count(rule):
            failures.append(f"{name}: rule {rule}: {found.count(rule)} in the workbook, "
                            f"{expected.count(rule)} expected")
    priorities = [rule.priority for formatting in sheet.conditional_formatting
                  for rule in formatting.rules]
    if sorted(priorities) != list(range(1, len(priorities) + 1)):
        failures.append(f"{name}: the rules' priorities are not 1 to {len(priorities)}, each once")
    validations = validation_tuples(sheet)
    pixels = f" A{FIRST_PIXEL_ROW}:{last}" if width > 0 and height != 0 else ""
    palette_validation = VALIDATION + ("A2:IV4",) + PALETTE_PROMPT
    pixel_validation = [VALIDATION + (pixels.strip(), None, None)] if pixels else []
    if validations != [palette_validation] + pixel_validation + [MARKER_VALIDATION]:
        failures.append(f"{name}: data validations {validations}")
    pane = sheet.sheet_view.pane
    frozen = (sheet.freeze_panes, pane.ySplit, pane.xSplit, pane.topLeftCell, pane.state)
    if frozen != ("A5", 4, None, "A5", "frozen"):
        failures.append(f"{name}: panes {frozen}")
    widths = {i: (d.width, d.customWidth) for d in sheet.column_dimensions.values()
              for i in range(d.min, d.max + 1)}
    if widths != {i: (COLUMN_WIDTH, True) for i in range(1, 257)}:
        failures.append(f"{name}: column widths {sorted(set(widths.values()))} over "
                        f"{len(widths)} columns")
    heights = {i: (d.height, d.customHeight) for i, d in sheet.row_dimensions.items()}
    rows = FIRST_PIXEL_ROW + abs(height) - 1
    if heights != {i: (ROW_HEIGHT, True) for i in range(1, rows + 1)} or \
            (sheet.sheet_format.defaultRowHeight, sheet.sheet_format.customHeight) != \
            (ROW_HEIGHT, True):
        failures.append(f"{name}: row heights {heights}")
    return failures


def round_trip_failures(palgrid, gridpal, folder, name, bitmap):
    """palgrid to .xlsx and .csv, openpyxl's reading, and gridpal back from the .xlsx."""
    work = os.path.join(folder, name)
    os.mkdir(work)
    xlsx, csv, back, again = (os.path.join(work, f) for f in
                              ("out.xlsx", "out.csv", "back.bmp", "again.csv"))
    ods, back_ods = os.path.join(work, "out.ods"), os.path.join(work, "back-ods.bmp")
    for target in (xlsx, csv, ods):
        status, console = run(palgrid, bitmap, target)
        if status != 0:
            return [f"{name}: palgrid ended with status {status} writing {target}:\n{console}"]
    failures = workbook_failures(name, xlsx, read(csv), bitmap)
    status, console = run(gridpal, xlsx, back)
    if status != 0:
        return failures + [f"{name}: gridpal ended with status {status}:\n{console}"]
    if decoded(back) != decoded(bitmap):
        failures.append(f"{name}: gridpal's bitmap decodes to other colours or pixels")
    status, _ = run(palgrid, back, again)
    if status != 0 or read(again) != read(csv):
        failures.append(f"{name}: palgrid's CSV of gridpal's bitmap differs (status {status})")
    status, console = run(gridpal, ods, back_ods)
    if status != 0 or read(back_ods) != read(back):
        failures.append(f"{name}: gridpal's bitmap of the .ods is not that of the .xlsx "
                        f"(status {status}):\n{console}")
    # Loaded and saved again by openpyxl, which keeps the cells and rewrites the rest.
    import openpyxl
    resaved, resaved_back = os.path.join(work, "resaved.xlsx"), os.path.join(work, "resaved.bmp")
    openpyxl.load_workbook(xlsx).save(resaved)
    failures += marker_validation_failures(f"{name}, saved again by openpyxl", resaved)
    status, console = run(gridpal, resaved, resaved_back)
    if status != 0 or read(resaved_back) != read(back):
        failures.append(f"{name}: openpyxl's saving of the workbook comes back otherwise "
                        f"(status {status}):\n{console}")
    print(f"{name}: {len(failures)} problems, openpyxl and the round trips checked")
    return failures


class Calc:
    """A headless LibreOffice with a profile of its own, driven through UNO over a pipe."""

    def __init__(self, folder):
        from calc_test import Calc as Started  # starts soffice and connects
        self.started = Started(folder)
        self.uno = self.started.uno

    def load(self, path):
        return self.started.desktop.loadComponentFromURL(
            self.uno.systemPathToFileUrl(path), "_blank", 0,
            self.started.properties(Hidden=True))

    def store(self, document, path, filter_name):
        document.storeToURL(self.uno.systemPathToFileUrl(path),
                            self.started.properties(FilterName=filter_name))

    def close(self):
        self.started.close()


class Page:
    """Where the cells stand in the PNG of the sheet's first printed page, which starts with
    the cell of (row, column) `first` (the print area's first cell)."""

    def __init__(self, document, png, first=(1, 1)):
        from PIL import Image
        sheet = document.Sheets.getByIndex(0)
        origin = sheet.getCellByPosition(first[1] - 1, first[0] - 1).Position
        self.origin = (origin.X, origin.Y)
        style = document.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
        with Image.open(png) as image:
            self.image = image.convert("RGB")
        self.scale = self.image.width / style.Width  # pixels per 1/100 mm
        self.left = style.LeftMargin
        self.top = style.TopMargin + (style.HeaderHeight if style.HeaderIsOn else 0)
        self.right = style.Width - style.RightMargin
        self.sheet = sheet

    def box(self, row, column):
        """The cell's inside, 3 pixels in from its edges: left, top, right, bottom."""
        cell = self.sheet.getCellByPosition(column - 1, row - 1)
        x = cell.Position.X - self.origin[0] + self.left
        y = cell.Position.Y - self.origin[1] + self.top
        return (round(x * self.scale) + 3, round(y * self.scale) + 3,
                round((x + cell.Size.Width) * self.scale) - 3,
                round((y + cell.Size.Height) * self.scale) - 3)

    def colours(self, row, column):
        """The colours inside the cell, each with its number of pixels."""
        return collections.Counter(self.image.crop(self.box(row, column)).getdata())

    def shown(self, row, column):
        """The fill (the commonest colour) and the text's colour: BLACK where the text's
        pixels are all darker than the fill in every channel, WHITE where all are lighter,
        else None. The glyphs are small and smoothed: few of their pixels are pure black or
        white, but each is a blend of the fill and the font's colour."""
        colours = self.colours(row, column)
        fill = colours.most_common(1)[0][0]
        darker = sum(n for c, n in colours.items()
                     if c != fill and all(v <= f for v, f in zip(c, fill)))
        lighter = sum(n for c, n in colours.items()
                      if c != fill and all(v >= f for v, f in zip(c, fill)))
        others = sum(colours.values()) - colours[fill] - darker - lighter
        font = None
        if others == 0 and darker >= 5 and lighter == 0:
            font = BLACK
        elif others == 0 and lighter >= 5 and darker == 0:
            font = WHITE
        return fill, font

    def fits(self, row, column):
        """Whether the page shows the cell: Calc prints only the columns that fit whole."""
        cell = self.sheet.getCellByPosition(column - 1, row - 1)
        return self.left + cell.Position.X - self.origin[0] + cell.Size.Width <= self.right

    def drawn(self):
        """The box around everything drawn on the page: left, top, right, bottom."""
        from PIL import Image, ImageChops
        white = Image.new("RGB", self.image.size, (255, 255, 255))
        return ImageChops.difference(self.image, white).getbbox()


def calc_validation_failures(document, kind):
    """What Calc finds of the validation of a palette cell and a pixel cell. The .ods's pixel
    cells have none: a value no colour shows is marked there."""
    from com.sun.star.sheet.ValidationType import ANY, WHOLE
    from com.sun.star.sheet.ConditionOperator import BETWEEN, NONE
    from com.sun.star.sheet.ValidationAlertStyle import STOP
    failures = []
    sheet = document.Sheets.getByIndex(0)
    for row, column in ((2, 1), (4, 256), (FIRST_PIXEL_ROW, 1), (UNUSED_EDIT_ROW, 24)):
        rule = sheet.getCellByPosition(column - 1, row - 1).Validation
        found = (rule.Type.value, rule.getOperator().value, rule.getFormula1(),
                 rule.getFormula2(), rule.ShowErrorMessage, rule.ErrorAlertStyle.value,
                 rule.ErrorTitle, rule.ErrorMessage)
        want = (WHOLE.value, BETWEEN.value, "0", "255", True, STOP.value, VALIDATION[6],
                VALIDATION[7])
        if kind == "ods" and row >= FIRST_PIXEL_ROW:
            want = (ANY.value, NONE.value, "", "", False, STOP.value, "", "")
        if found != want:
            failures.append(f"calc: the validation of {column_letters(column)}{row} is {found}")
    failures += calc_marker_failures(document, "calc")
    print(f"calc: the validation of palette and pixel cells and of C1 found ({len(failures)} "
          f"problems)")
    return failures


def calc_marker_failures(document, name):
    """What Calc finds wrong of C1's validation: a list of the word, its input message shown
    when the cell is selected, its error message."""
    from com.sun.star.sheet.ValidationType import LIST
    from com.sun.star.sheet.ValidationAlertStyle import STOP
    rule = document.Sheets.getByIndex(0).getCellByPosition(2, 0).Validation
    found = (rule.Type.value, rule.getFormula1(), rule.ShowInputMessage, rule.InputTitle,
             rule.InputMessage, rule.ShowErrorMessage, rule.ErrorAlertStyle.value,
             rule.ErrorTitle, rule.ErrorMessage)
    want = (LIST.value, '"top-down"', True) + MARKER_PROMPT + (True, STOP.value, "top-down",
                                                               MARKER_ERROR)
    return [] if found == want else [f"{name}: C1's validation is {found}, not {want}"]


def red_mark(fill):
    """The refused cell's mark as Calc draws it: red (the .xlsx's red trellis Calc shows as a
    light red)."""
    return fill[0] >= 200 and fill[1] <= 110 and fill[2] <= 110


def pale_mark(fill):
    """The changed palette cell's mark: white, or the light grey Calc shows the .xlsx's black
    hatching as."""
    return min(fill) >= 150 and max(fill) - min(fill) <= 16


def calc_mark_failures(calc, document, work, palette, kind):
    """Pasted values no colour shows, and a changed palette cell, marked on Calc's page."""
    sheet = document.Sheets.getByIndex(0)
    refused = {(FIRST_PIXEL_ROW, 1): 300, (FIRST_PIXEL_ROW, 2): "abc", (FIRST_PIXEL_ROW, 3): 7.5,
               (3, 2): "x"}
    for (row, column), value in refused.items():
        cell = sheet.getCellByPosition(column - 1, row - 1)
        cell.setValue(value) if isinstance(value, (int, float)) else cell.setString(value)
    # Entry 5's blue, changed: a pixel cell of entry 5 keeps the old colour.
    changed = (2, 6)
    sheet.getCellByPosition(changed[1] - 1, changed[0] - 1).setValue((palette[5][2] + 128) % 256)
    style = document.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
    sheet.setPrintAreas(())
    style.ScaleToPagesX = 0
    marks = os.path.join(work, "marks.png")
    calc.store(document, marks, "calc_png_Export")
    page = Page(document, marks)
    failures = []
    for (row, column), value in refused.items():
        fill = page.shown(row, column)[0]
        if not red_mark(fill):
            failures.append(f"calc: {column_letters(column)}{row} of [{value}] in the .{kind} "
                            f"shows {fill}, not the red mark")
    fill = page.shown(*changed)[0]
    if not pale_mark(fill):
        failures.append(f"calc: the changed palette cell F2 of the .{kind} shows {fill}, not "
                        f"the mark of a change")
    unchanged = page.shown(4, 6)  # entry 5's red, as written
    if unchanged != (palette[5], font_colour(palette[5])):
        failures.append(f"calc: F4 of the .{kind} shows {unchanged}, not entry 5's colour")
    print(f"calc: the marks of the .{kind} checked ({len(failures)} problems)")
    return failures


def calc_failures(palgrid, gridpal, folder, kind):
    """The scene's workbook of `kind` ("xlsx" or "ods") in Calc: its PNG, an edit, and the
    edit saved as .xlsx, as .ods and as CSV."""
    work = os.path.join(folder, "calc-" + kind)
    os.mkdir(work)
    bitmap, xlsx = os.path.join(work, "scene.bmp"), os.path.join(work, "scene." + kind)
    before, after = os.path.join(work, "before.png"), os.path.join(work, "after.png")
    saved, back = os.path.join(work, "saved.xlsx"), os.path.join(work, "back.bmp")
    saved_ods, back_ods = os.path.join(work, "saved.ods"), os.path.join(work, "back-ods.bmp")
    saved_csv, back_csv = os.path.join(work, "saved.csv"), os.path.join(work, "back-csv.bmp")
    make_scene(bitmap)
    for target in (xlsx, bitmap + ".csv"):
        status, console = run(palgrid, bitmap, target)
        if status != 0:
            return [f"calc: palgrid ended with status {status} writing {target}:\n{console}"]
    grid = upright(csv_grid(read(bitmap + ".csv")))
    palette, rows_first = decoded(bitmap)
    # The sheet's pixel rows are the picture's, top row first.
    assert all(grid[FIRST_PIXEL_ROW + y, x + 1] == rows_first[y][x]
               for y in range(SCENE_HEIGHT) for x in range(SCENE_WIDTH))
    pixel_cells = [k for k in grid if k[0] >= FIRST_PIXEL_ROW]
    assert grid[FIRST_PIXEL_ROW, 1] != grid[FIRST_PIXEL_ROW + SCENE_HEIGHT - 1, 1]
    used = {grid[k] for k in pixel_cells}
    failures = []
    calc = Calc(work)
    try:
        document = calc.load(xlsx)
        calc.store(document, before, "calc_png_Export")
        # The page shows the print area: the pixel rows, from A5, and nothing else.
        page = Page(document, before, (FIRST_PIXEL_ROW, 1))
        top_left = page.box(FIRST_PIXEL_ROW, 1)
        bottom_right = page.box(FIRST_PIXEL_ROW + SCENE_HEIGHT - 1, SCENE_WIDTH)
        picture = (top_left[0] - 3, top_left[1] - 3, bottom_right[2] + 3, bottom_right[3] + 3)
        drawn = page.drawn()
        if drawn is None or any(abs(a - b) > 2 for a, b in zip(drawn, picture)):
            failures.append(f"calc: the page of the .{kind} draws {drawn}, not just the "
                            f"picture's cells {picture}")
        shown = {}
        for row, column in pixel_cells:
            shown[row, column] = page.shown(row, column)
            entry = grid[row, column]
            want = (palette[entry], font_colour(palette[entry]))
            if shown[row, column] != want:
                failures.append(f"calc: cell {column_letters(column)}{row} ({entry}) shows "
                                f"{shown[row, column]}, not {want}")
        # The palette's columns on the page printed without the print area and at full
        # size: every entry's cells in its colour.
        sheet = document.Sheets.getByIndex(0)
        style = document.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
        print_areas, fitted = sheet.getPrintAreas(), style.ScaleToPagesX
        sheet.setPrintAreas(())
        style.ScaleToPagesX = 0
        whole = os.path.join(work, "whole.png")
        calc.store(document, whole, "calc_png_Export")
        page = Page(document, whole)
        sheet.setPrintAreas(print_areas)
        style.ScaleToPagesX = fitted
        visible = [n for n in range(256) if page.fits(2, n + 1)]
        for n in visible:
            for row in (2, 3, 4):
                want = (palette[n], font_colour(palette[n]))
                if page.shown(row, n + 1) != want:
                    failures.append(f"calc: palette cell {column_letters(n + 1)}{row} shows "
                                    f"{page.shown(row, n + 1)}, not {want}")
        print(f"calc: {len(pixel_cells)} pixel cells and the palette cells of entries 0 to "
              f"{visible[-1]} in the PNG checked")
        failures += calc_validation_failures(document, kind)
        old = grid[EDIT_ROW, EDIT_COLUMN]
        assert old != EDIT_VALUE and EDIT_VALUE in used and palette[old] != palette[EDIT_VALUE]
        assert UNUSED_EDIT_VALUE not in used and page.fits(UNUSED_EDIT_ROW, UNUSED_EDIT_COLUMN)
        sheet.getCellByPosition(EDIT_COLUMN - 1, EDIT_ROW - 1).setValue(EDIT_VALUE)
        sheet.getCellByPosition(UNUSED_EDIT_COLUMN - 1, UNUSED_EDIT_ROW - 1) \
            .setValue(UNUSED_EDIT_VALUE)
        calc.store(document, after, "calc_png_Export")
        page = Page(document, after, (FIRST_PIXEL_ROW, 1))
        changed = {k: page.shown(*k) for k in pixel_cells if page.shown(*k) != shown[k]}
        want = {(row, column): (palette[value], font_colour(palette[value]))
                for row, column, value in ((EDIT_ROW, EDIT_COLUMN, EDIT_VALUE),
                                           (UNUSED_EDIT_ROW, UNUSED_EDIT_COLUMN,
                                            UNUSED_EDIT_VALUE))}
        if changed != want:
            failures.append(f"calc: after the edit the PNG's changed cells are {changed}, "
                            f"not {want}")
        calc.store(document, saved, XLSX_FILTER)
        calc.store(document, saved_ods, ODS_FILTER)
        document.storeToURL(calc.uno.systemPathToFileUrl(saved_csv), calc.started.properties(
            FilterName=CSV_FILTER, FilterOptions=CSV_OPTIONS))
        failures += calc_mark_failures(calc, document, work, palette, kind)
        document.close(True)
        # Calc's own saves keep C1's message and validation.
        for path in (saved, saved_ods):
            again = calc.load(path)
            failures += calc_marker_failures(again, f"calc's {os.path.basename(path)}")
            again.close(True)
        failures += marker_validation_failures("calc's saved.xlsx", saved)
    finally:
        calc.close()
    destination = os.environ.get("PALGRID_WORKBOOK_PNG")
    if destination and kind == "xlsx":
        from PIL import Image, ImageChops
        with Image.open(before) as image:
            image = image.convert("RGB")
            # The printed page cut to its cells, with a margin of 8 pixels.
            left, top, right, bottom = ImageChops.difference(
                image, Image.new("RGB", image.size, (255, 255, 255))).getbbox()
            image.crop((max(left - 8, 0), max(top - 8, 0), right + 8, bottom + 8)) \
                .save(destination)
        print(f"calc: Calc's PNG of the workbook copied to {destination}")
    # The sheet's rows run from the top, as Pillow gives the rows.
    rows_first[EDIT_ROW - FIRST_PIXEL_ROW][EDIT_COLUMN - 1] = EDIT_VALUE
    rows_first[UNUSED_EDIT_ROW - FIRST_PIXEL_ROW][UNUSED_EDIT_COLUMN - 1] = UNUSED_EDIT_VALUE
    for saved_as, source, target in ((".xlsx", saved, back), (".ods", saved_ods, back_ods),
                                     ("CSV", saved_csv, back_csv)):
        status, console = run(gridpal, source, target)
        if status != 0:
            failures.append(f"calc: gridpal ended with status {status} on Calc's {saved_as} "
                            f"of the .{kind}:\n{console}")
        elif decoded(target) != (palette, rows_first):
            failures.append(f"calc: gridpal's bitmap of Calc's {saved_as} of the .{kind} is not "
                            "the first one with just the edited pixels changed")
        elif read(target)[22:26] != read(bitmap)[22:26]:
            failures.append(f"calc: gridpal's bitmap of Calc's {saved_as} of the .{kind} has "
                            "another row order")
    print(f"calc: {len(failures)} problems; Calc's .xlsx, .ods and CSV of the .{kind} back "
          "through gridpal")
    return failures


def calc_ods_of_xlsx_failures(palgrid, gridpal, folder):
    """Calc's own .ods of palgrid's .xlsx, unedited, comes back as the first bitmap."""
    work = os.path.join(folder, "calc-ods-of-xlsx")
    os.mkdir(work)
    bitmap, xlsx, ods, back = (os.path.join(work, name) for name in
                               ("scene.bmp", "scene.xlsx", "scene.ods", "back.bmp"))
    make_scene(bitmap)
    status, console = run(palgrid, bitmap, xlsx)
    if status != 0:
        return [f"calc: palgrid ended with status {status} writing {xlsx}:\n{console}"]
    calc = Calc(work)
    try:
        document = calc.load(xlsx)
        calc.store(document, ods, ODS_FILTER)
        document.close(True)
    finally:
        calc.close()
    status, console = run(gridpal, ods, back)
    failures = []
    if status != 0:
        failures.append(f"calc: gridpal ended with status {status} on Calc's .ods of the .xlsx:"
                        f"\n{console}")
    elif decoded(back) != decoded(bitmap) or read(back)[22:26] != read(bitmap)[22:26]:
        failures.append("calc: gridpal's bitmap of Calc's .ods of the .xlsx is not the first, "
                        "its rows in the same order")
    print(f"calc: {len(failures)} problems; Calc's .ods of palgrid's .xlsx back through gridpal")
    return failures


# Workbooks as Excel writes them. Rows are lists of cells: a number stands for <v>number</v>;
# a string is the rest of a cell's XML after its r attribute (None: no cell).
CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
    'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
    'officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/'
    'sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.'
    'worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.'
    'openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/'
    'sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'spreadsheetml.sharedStrings+xml"/></Types>')
PACKAGE_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="28800" windowHeight="12300"/>'
    '</bookViews><sheets><sheet name="palgrid" sheetId="1" r:id="rId1"/></sheets>'
    '<calcPr calcId="191029"/></workbook>')
WORKBOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/styles" Target="styles.xml"/><Relationship Id="rId4" Type="http://'
    'schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
    'Target="sharedStrings.xml"/><Relationship Id="rId1" Type="http://schemas.openxmlformats.'
    'org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
    '</Relationships>')
STYLES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill '
    'patternType="gray125"/></fill></fills><borders count="1"><border/></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>'
    '</cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" '
    'xfId="0"/><xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" '
    'applyNumberFormat="1"/></cellXfs></styleSheet>')
SHARED_STRINGS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" '
    'uniqueCount="2"><si><t>palette</t></si><si><t>abc</t></si></sst>')

# A 3 x 2 bottom-up picture; its palette's entry i is (i, 255 - i, i / 2) as blue, green, red.
FIXTURE_WIDTH, FIXTURE_HEIGHT = 3, 2
FIXTURE_PIXELS = [[17, 18, 200], [0, 255, 7]]


def fixture_rows(width=FIXTURE_WIDTH, pixels=FIXTURE_PIXELS):
    return ([[width, len(pixels)], list(range(256)), [255 - i for i in range(256)],
             [i // 2 for i in range(256)]] + [list(row) for row in pixels])


def sheet_xml(rows):
    """The sheet as Excel writes it: r on every row and cell, spans, dyDescent, and a row
    whose cells are all None left out."""
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
           'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
           'mc:Ignorable="x14ac" xmlns:x14ac="http://schemas.microsoft.com/office/'
           'spreadsheetml/2009/9/ac"><dimension ref="A1:IV7"/><sheetViews><sheetView '
           'tabSelected="1" workbookViewId="0"/></sheetViews><sheetFormatPr '
           'defaultRowHeight="15" x14ac:dyDescent="0.25"/><sheetData>']
    for i, row in enumerate(rows, 1):
        cells = [(j, cell) for j, cell in enumerate(row, 1) if cell is not None]
        if not cells:
            continue
        out.append(f'<row r="{i}" spans="1:{len(row)}" x14ac:dyDescent="0.25">')
        for j, cell in cells:
            name = f"{column_letters(j)}{i}"
            out.append(f'<c r="{name}"{cell}' if isinstance(cell, str)
                       else f'<c r="{name}"><v>{cell}</v></c>')
        out.append("</row>")
    out.append('</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" '
               'header="0.3" footer="0.3"/></worksheet>')
    return "".join(out)


def excel_workbook(path, rows):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as book:
        for name, text in (("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
                           ("xl/workbook.xml", WORKBOOK), ("xl/_rels/workbook.xml.rels",
                                                           WORKBOOK_RELS),
                           ("xl/worksheets/sheet1.xml", sheet_xml(rows)),
                           ("xl/styles.xml", STYLES), ("xl/sharedStrings.xml", SHARED_STRINGS)):
            book.writestr(name, text)


def openpyxl_workbook(path, rows):
    import openpyxl
    book = openpyxl.Workbook()
    for row in rows:
        book.active.append(row)
    book.save(path)


def with_cell(row, column, cell, rows=None):
    """The fixture's rows with one cell replaced (row and column from 1)."""
    rows = rows or fixture_rows()
    rows[row - 1][column - 1] = cell
    return rows


# Each case: its name, the writer, the rows, and gridpal's status. Where the status is 0, the
# CSV that gives the same bitmap is the values of the fixture's rows, or of the case's last
# element. Excel's cells: s="1" a style, t="n" a number said so, "2E2" the number 200, a
# formula with its cached value, a shared string, a truth value, an error, an inline string.
EXCEL_CASES = (
    ("excel, numbers", excel_workbook, fixture_rows(), 0, None),
    ("excel, styles, t=n, 2E2, a formula's value", excel_workbook,
     with_cell(5, 3, ' s="1" t="n"><v>2E2</v></c>', with_cell(
         5, 2, '><f>A5+1</f><v>18</v></c>', with_cell(2, 1, ' s="1"><v>0</v></c>'))), 0, None),
    ("excel, 2E2 in the palette", excel_workbook, with_cell(3, 56, '><v>2E2</v></c>'), 0, None),
    ("excel, empty styled cells after the rows", excel_workbook,
     fixture_rows() + [[' s="1"/>', ' s="1"/>']], 0, None),
    ("excel, width 0, its empty rows left out", excel_workbook,
     fixture_rows(0, [[], [], []]), 0, fixture_rows(0, [[], [], []])),
    ("excel, a shared string in a pixel cell", excel_workbook,
     with_cell(6, 2, ' t="s"><v>1</v></c>'), 5, None),
    ("excel, a shared string as the height", excel_workbook, with_cell(1, 2, ' t="s"><v>0</v></c>'),
     4, None),
    ("excel, a truth value", excel_workbook, with_cell(6, 1, ' t="b"><v>1</v></c>'), 5, None),
    ("excel, an error", excel_workbook,
     with_cell(5, 1, ' t="e"><f>1/0</f><v>#DIV/0!</v></c>'), 5, None),
    # A number stored as text is the number, as in a CSV.
    ("excel, a formula's text that is a number", excel_workbook,
     with_cell(5, 1, ' t="str"><f>"1"&amp;"7"</f><v>17</v></c>'), 0, with_cell(5, 1, 17)),
    ("excel, a formula's text", excel_workbook,
     with_cell(5, 1, ' t="str"><f>"1"&amp;"x"</f><v>1x</v></c>'), 5, None),
    ("excel, a formula without a value", excel_workbook, with_cell(5, 1, '><f>16+1</f></c>'),
     5, None),
    ("excel, an inline string that is a number", excel_workbook,
     with_cell(6, 3, ' t="inlineStr"><is><t>7</t></is></c>'), 0, with_cell(6, 3, 7)),
    ("excel, an inline string", excel_workbook,
     with_cell(6, 3, ' t="inlineStr"><is><t>7x</t></is></c>'), 5, None),
    ("excel, an empty cell before a value", excel_workbook, with_cell(5, 2, None), 5, None),
    ("openpyxl, numbers", openpyxl_workbook, fixture_rows(), 0, None),
    ("openpyxl, whole floats", openpyxl_workbook,
     [[float(v) for v in row] for row in fixture_rows()], 0, None),
    ("openpyxl, a number as text", openpyxl_workbook, with_cell(6, 2, "255"), 0,
     with_cell(6, 2, 255)),
    ("openpyxl, a text", openpyxl_workbook, with_cell(6, 2, "25 5"), 5, None),
    ("openpyxl, text in the palette", openpyxl_workbook, with_cell(4, 9, "x"), 5, None),
    ("openpyxl, a fraction", openpyxl_workbook, with_cell(5, 1, 17.5), 5, None),
)


def fixture_failures(gridpal, folder):
    work = os.path.join(folder, "fixtures")
    os.mkdir(work)
    failures = []
    for number, (name, writer, rows, status, as_csv) in enumerate(EXCEL_CASES):
        book, bitmap = (os.path.join(work, f"{number}{ext}") for ext in (".xlsx", ".bmp"))
        writer(book, rows)
        got, console = run(gridpal, book, bitmap)
        problem = None
        if got != status:
            problem = f"status {got}, not {status}:\n{console}"
        elif status != 0 and os.path.exists(bitmap):
            problem = "a bitmap was written"
        elif status == 0:
            csv, from_csv = (os.path.join(work, f"{number}{ext}") for ext in (".csv", ".csv.bmp"))
            with open(csv, "w") as text:
                text.writelines(",".join(str(v) for v in row) + "\n"
                                for row in (as_csv or fixture_rows()))
            csv_status, _ = run(gridpal, csv, from_csv)
            if csv_status != 0 or read(bitmap) != read(from_csv):
                problem = "the bitmap differs from the one of the same values in a CSV"
        print(f"{name}: " + (problem or f"status {status}" + (", the CSV's bitmap"
                                                              if status == 0 else "")))
        if problem:
            failures.append(f"{name}: {problem}")
    return failures


def main():
    palgrid, gridpal, status = programs(sys.argv, __doc__, tools_missing)
    if status is not None:
        return status
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, bitmap in make_bitmaps(folder).items():
            failures += round_trip_failures(palgrid, gridpal, folder, name, bitmap)
        failures += fixture_failures(gridpal, folder)
        for kind in ("xlsx", "ods"):
            failures += calc_failures(palgrid, gridpal, folder, kind)
        failures += calc_ods_of_xlsx_failures(palgrid, gridpal, folder)
    for failure in failures:
        print("FAILED " + failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
