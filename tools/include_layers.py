#!/usr/bin/env python3
"""Checks that every include of the program's own code runs down the layers.

    include_layers.py [ROOT]

From the top: app/, then the two runs (convert/, restore/), then the format rooms (bitmap/,
csv/, workbook/, gif/, png/), then io/, console/ and text/. A file may include its own folder
and any folder below its layer, never one above it nor a format room beside its own. The one
exception is app/run_mode.h, through which a run ends itself (abort_run). Prints each
include that breaks the rule, and exits with 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = [["app"], ["convert", "restore"], ["bitmap", "csv", "workbook", "gif", "png"], ["io"],
          ["console"], ["text"]]
LEVEL = {room: level for level, rooms in enumerate(LAYERS) for room in rooms}
ALLOWED_UPWARD = {"app/run_mode.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    wrong = []
    for room in LEVEL:
        for path in sorted((root / room).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                target_room = target.split("/")[0]
                if target_room not in LEVEL or target_room == room:
                    continue
                if target in ALLOWED_UPWARD or LEVEL[target_room] > LEVEL[room]:
                    continue
                wrong.append(f"{room}/{path.name}:{number}: includes {target}")
    for line in wrong:
        print(line)
    if wrong:
        print("includes that run upward or sideways: "
              "app -> convert, restore -> bitmap, csv, workbook, gif, png -> io -> console -> text")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
