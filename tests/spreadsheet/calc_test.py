#!/usr/bin/env python3
"""Edits palgrid's CSV in LibreOffice Calc, saves it four ways, and takes each back with gridpal.

    calc_test.py [RUNNER...] PALGRID GRIDPAL

A 7 x 5 palette bitmap goes through palgrid; Calc (headless, driven through UNO, with a
profile of its own) loads the CSV, one pixel cell gets a new palette number, and the sheet is
saved as CSV with ',', with ';', with a tab, and as UTF-16 with ','. Each saved file goes
through gridpal; palgrid's CSV of the new bitmap must equal the first CSV with only that cell
changed, and Pillow must decode the new bitmap to the CSV's palette and pixels. RUNNER (such
as wine) starts both programs. Exits with 77, which CTest counts as skipped, when Calc, UNO
or Pillow is missing, unless PALGRID_REQUIRE_REAL_TOOLS=1.
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from missing_tools import programs  # noqa: E402

WIDTH, HEIGHT = 7, 5
# The edited cell as Calc shows it: row 6 (the second pixel row), column C.
EDIT_ROW, EDIT_COLUMN, EDIT_VALUE = 6, 3, 201
CSV_FILTER = "Text - txt - csv (StarCalc)"
# Filter options: field separator, text delimiter and character set, each as a number (76 is
# UTF-8, 65535 is UTF-16 with a byte-order mark), then the line to start reading at.
LOAD_OPTIONS = "44,34,76,1"
# Each form: its name, the filter options it is saved with, its separator, its Python codec.
SAVED_FORMS = (
    ("comma", "44,34,76,1", ",", "ascii"),
    ("semicolon", "59,34,76,1", ";", "ascii"),
    ("tab", "9,34,76,1", "\t", "ascii"),
    ("utf-16", "44,34,65535,1", ",", "utf-16"),  # the codec reads the byte-order mark
)
# Calc pads every line with separators to the widest one: the palette lines' 256 fields.
PADDED_FIELDS = 256


def tools_missing():
    missing = []
    if shutil.which("soffice") is None:
        missing.append("soffice (libreoffice-calc-nogui)")
    if importlib.util.find_spec("uno") is None:
        missing.append("UNO for this python (python3-uno)")
    if importlib.util.find_spec("PIL") is None:
        missing.append("Pillow (python3-pil)")
    return missing


def make_bitmap(path):
    """A 7 x 5 picture whose pixels and palette entries all differ from one another."""
    from PIL import Image
    image = Image.new("P", (WIDTH, HEIGHT))
    image.putpalette([(i * k + k) % 256 for i in range(256) for k in (37, 91, 13)])
    image.putdata([(7 * i + 3) % 256 for i in range(WIDTH * HEIGHT)])
    image.save(path)


def run(command, *operands):
    """Runs a program with two operands in batch mode, in the C locale; its status and output."""
    done = subprocess.run(command + list(operands), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, LC_ALL="C"))
    return done.returncode, done.stdout.decode("cp932", "replace").replace("\r\n", "\n")


class Calc:
    """A headless LibreOffice with a profile of its own, driven through UNO over a pipe."""

    def __init__(self, folder):
        import uno
        self.uno = uno
        pipe = f"palgrid_calc_{os.getpid()}"
        profile = uno.systemPathToFileUrl(os.path.join(folder, "profile"))
        self.process = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
             "--nolockcheck", f"-env:UserInstallation={profile}",
             f"--accept=pipe,name={pipe};urp;"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = uno.getComponentContext()
        resolver = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", context)
        deadline = time.monotonic() + 120
        while True:
            try:
                remote = resolver.resolve(
                    f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                break
            except Exception:  # NoConnectException until Calc listens on the pipe
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("LibreOffice did not start listening on its pipe")
                time.sleep(0.2)
        self.desktop = remote.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", remote)

    def properties(self, **values):
        from com.sun.star.beans import PropertyValue
        return tuple(PropertyValue(Name=name, Value=value) for name, value in values.items())

    def load_csv(self, path):
        return self.desktop.loadComponentFromURL(
            self.uno.systemPathToFileUrl(path), "_blank", 0,
            self.properties(FilterName=CSV_FILTER, FilterOptions=LOAD_OPTIONS, Hidden=True))

    def save_csv(self, document, path, options):
        document.storeToURL(self.uno.systemPathToFileUrl(path),
                            self.properties(FilterName=CSV_FILTER, FilterOptions=options))

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:  # the bridge is gone when Calc has already ended
            pass
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def edited(csv):
    """The first CSV with the edited cell holding its new value."""
    lines = csv.split(b"\n")
    fields = lines[EDIT_ROW - 1].split(b",")
    assert fields[EDIT_COLUMN - 1] != str(EDIT_VALUE).encode(), "the edit changes nothing"
    fields[EDIT_COLUMN - 1] = str(EDIT_VALUE).encode()
    lines[EDIT_ROW - 1] = b",".join(fields)
    return b"\n".join(lines)


def encoding_of(saved):
    """The encoding that the file's first bytes show."""
    if saved.startswith(b"\xff\xfe"):
        return "UTF-16LE with a byte-order mark"
    if saved.startswith(b"\xfe\xff"):
        return "UTF-16BE with a byte-order mark"
    if saved.startswith(b"\xef\xbb\xbf"):
        return "UTF-8 with a byte-order mark"
    return "ASCII" if saved.isascii() else "bytes outside ASCII"


def describe(name, saved, separator, encoding):
    """What Calc wrote: line 1's first bytes, the separator, the encoding, the line ends and
    the padding; line 1 (without its line end) and the number of separators it is padded with."""
    text = saved.decode(encoding)
    lines = text.splitlines()
    ends = "CR LF" if "\r\n" in text else "LF" if "\n" in text else "CR"
    final = "a final line end" if text.endswith(("\n", "\r")) else "no final line end"
    padding = len(lines[0]) - len(lines[0].rstrip(separator))
    fields = sorted({line.count(separator) + 1 for line in lines})
    print(f"{name}: {len(saved)} bytes, {encoding_of(saved)}, separator {separator!r}, "
          f"{ends} line ends, {final}, {len(lines)} lines of {fields} fields; line 1 starts "
          f"{saved[:16]!r}, padded with {padding} separators")
    return lines[0], padding


def decoded_matches(bitmap, csv):
    """None when Pillow decodes the bitmap to the CSV's palette and pixels, else what differs."""
    from PIL import Image
    lines = csv.decode("ascii").split("\n")[:-1]
    width, height = (int(v) for v in lines[0].split(","))
    blue, green, red = ([int(v) for v in lines[k].split(",")] for k in (1, 2, 3))
    rows = [[int(v) for v in line.split(",")] for line in lines[4:]]
    if height > 0:
        rows.reverse()  # the CSV keeps the file's order: bottom row first
    with Image.open(bitmap) as image:
        if image.mode != "P" or image.size != (width, abs(height)):
            return f"Pillow reads a {image.mode} picture of {image.size}"
        palette = image.getpalette()
        expected_palette = [c for i in range(256) for c in (red[i], green[i], blue[i])]
        if palette != expected_palette:
            return "Pillow's palette differs from the CSV's palette lines"
        if list(image.getdata()) != [value for row in rows for value in row]:
            return "Pillow's pixels differ from the CSV's rows"
    return None


def check_form(palgrid, gridpal, folder, form, saved_path, first_csv):
    """Takes one saved file back through gridpal and palgrid; a list of what went wrong."""
    name, _, separator, encoding = form
    with open(saved_path, "rb") as saved_file:
        saved = saved_file.read()
    line_1, padding = describe(name, saved, separator, encoding)
    failures = []
    if line_1 != f"{WIDTH}{separator}{HEIGHT}" + separator * (PADDED_FIELDS - 2):
        failures.append(f"{name}: line 1 is not padded to {PADDED_FIELDS} fields: "
                        f"{line_1[:20]!r}..., {padding} separators at its end")
    work = os.path.join(folder, name)
    os.mkdir(work)
    bitmap, again = os.path.join(work, "back.bmp"), os.path.join(work, "again.csv")
    status, console = run(gridpal, saved_path, bitmap)
    print(f"{name}: gridpal, status {status}:\n{console}")
    if status != 0 or not os.path.exists(bitmap):
        written = "a bitmap" if os.path.exists(bitmap) else "no bitmap"
        return failures + [f"{name}: gridpal ended with status {status} and {written}"]
    if os.listdir(work) != ["back.bmp"]:
        failures.append(f"{name}: gridpal left {sorted(os.listdir(work))} in the bitmap's folder")
    status, console = run(palgrid, bitmap, again)
    if status != 0:
        return failures + [f"{name}: palgrid ended with status {status} on gridpal's bitmap"]
    with open(again, "rb") as again_file:
        csv = again_file.read()
    if csv != edited(first_csv):
        failures.append(f"{name}: palgrid's CSV of gridpal's bitmap is not the first CSV with "
                        f"row {EDIT_ROW}, column {EDIT_COLUMN} set to {EDIT_VALUE}")
    mismatch = decoded_matches(bitmap, csv)
    if mismatch:
        failures.append(f"{name}: {mismatch}")
    if not failures:
        print(f"{name}: back as the first CSV with only row {EDIT_ROW}, column {EDIT_COLUMN} "
              f"changed to {EDIT_VALUE}; Pillow decodes the same palette and pixels")
    return failures


def main():
    palgrid, gridpal, status = programs(sys.argv, __doc__, tools_missing)
    if status is not None:
        return status
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        source, first = os.path.join(folder, "source.bmp"), os.path.join(folder, "first.csv")
        make_bitmap(source)
        status, console = run(palgrid, source, first)
        if status != 0:
            print(console)
            print(f"palgrid ended with status {status} on the source bitmap")
            return 1
        with open(first, "rb") as first_file:
            first_csv = first_file.read()
        calc = Calc(folder)
        try:
            document = calc.load_csv(first)
            cell = document.Sheets.getByIndex(0).getCellByPosition(EDIT_COLUMN - 1, EDIT_ROW - 1)
            cell.setValue(EDIT_VALUE)
            for form in SAVED_FORMS:
                calc.save_csv(document, os.path.join(folder, form[0] + ".csv"), form[1])
            document.close(True)
        finally:
            calc.close()
        for form in SAVED_FORMS:
            failures += check_form(palgrid, gridpal, folder, form,
                                   os.path.join(folder, form[0] + ".csv"), first_csv)
    for failure in failures:
        print("FAILED " + failure)
    print(f"{len(SAVED_FORMS) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
