#!/usr/bin/env python3
"""Checks that a document names every fixed console text of the programs: each text in a
text/*.cpp file, as its readable comment gives it, must appear in the document.

    console_texts.py TEXTS DOCUMENT

TEXTS is the text/ folder (every text/*.cpp) or one of its files (one program's texts, for
its manual page).

A text's readable form is the first line of the comment block just above its definition
(`// 画像幅=%dピクセル,   (width; no line end)`), without the note in parentheses after two
blanks and without a closing "\\n"; a text with no comment above it is plain ASCII and stands
as its literal. The parts of the text between printf conversions and line ends must each
appear in the document, which shows names and numbers by example. Prints what is missing."""

import glob
import os
import re
import sys

NOTE = re.compile(r"\s{2,}\(.*$")
SPLIT = re.compile(r"%[-+ #0-9.]*[a-zA-Z]|\\n|\\r")
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def readable_texts(path):
    """(line number, readable text) of each definition in one text file."""
    comments = []
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            stripped = line.strip()
            if stripped.startswith("//"):
                comments.append(stripped[2:].strip())
                continue
            definition = "=" in stripped or stripped.startswith('"')
            if definition and comments and comments[0] != "clang-format off":
                text = comments[0]
                if len(text) >= 2 and text[0] == text[-1] == '"':
                    text = text[1:-1]  # a text quoted whole, as a notice stored scrambled
                yield number, NOTE.sub("", text)
            elif definition:
                literal = LITERAL.search(stripped)
                if literal and "\\x" not in literal.group(1):
                    yield number, literal.group(1)
            comments = []


def pieces(text):
    for piece in SPLIT.split(text):
        piece = piece.strip()  # also U+3000, the ideographic blank some lines begin with
        if piece:
            yield piece


def main():
    texts_path, document = sys.argv[1], sys.argv[2]
    if os.path.isdir(texts_path):
        paths = sorted(glob.glob(os.path.join(texts_path, "*.cpp")))
    else:
        paths = [texts_path]
    with open(document, encoding="utf-8-sig") as shown:
        shown_text = shown.read()
    texts = 0
    missing = []
    for path in paths:
        for number, text in readable_texts(path):
            texts += 1
            absent = [piece for piece in pieces(text) if piece not in shown_text]
            if absent:
                missing.append(f"{path}:{number}: {text}   (missing: {' | '.join(absent)})")
    if texts == 0:
        sys.exit(f"no texts found in {texts_path}")
    for line in missing:
        print(line)
    if missing:
        sys.exit(f"{len(missing)} of {texts} texts are not in {document}")
    print(f"all {texts} texts of {texts_path} are in {document}")


if __name__ == "__main__":
    main()
