#!/usr/bin/env python3
"""Prints what a Windows program's resources tell Explorer and the loader: the texts of its
version resource, one "Key: value" a line, then its application manifest.

    windows_resources.py PROGRAM.exe

Reads the PE file itself (the .rsrc section's directory tree), so that it shows what is in
the file, not what a toolchain meant to put there. Fails when either resource is missing."""

import struct
import sys

RT_VERSION = 16
RT_MANIFEST = 24


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for index in range(count):
        name, _, address, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * index)
        yield name.rstrip(b"\0"), address, raw_size, raw_offset


def resources(data):
    """{type id: first resource's bytes} from the .rsrc tree (type, name, language)."""
    for name, address, _, offset in sections(data):
        if name == b".rsrc":
            break
    else:
        raise SystemExit("no .rsrc section")

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, offset + directory)
        for index in range(named + numbered):
            yield struct.unpack_from("<II", data, offset + directory + 16 + 8 * index)

    found = {}
    for type_id, name_dir in entries(0):
        _, language_dir = next(entries(name_dir & 0x7FFFFFFF))
        _, leaf = next(entries(language_dir & 0x7FFFFFFF))
        rva, size = struct.unpack_from("<II", data, offset + leaf)
        found[type_id] = data[offset + rva - address:offset + rva - address + size]
    return found


def version_texts(block, texts):
    """Walks a VS_VERSIONINFO block: wLength, wValueLength, wType, a key, then the value and
    the children, each on a 4-byte boundary. Collects StringFileInfo's key and value pairs."""
    length, value_length, kind = struct.unpack_from("<HHH", block, 0)
    end = block.index(b"\0\0", 6)
    end += (end - 6) % 2  # the key's units start at 6: its terminator is on an even offset
    key = block[6:end].decode("utf-16-le")
    at = (end + 2 + 3) & ~3
    if kind == 1 and value_length:  # a text: its length in UTF-16 units, terminator included
        value = block[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        texts.append((key, value))
        return
    at += value_length if kind == 0 else 2 * value_length
    at = (at + 3) & ~3
    while at < length:
        child_length = struct.unpack_from("<H", block, at)[0]
        version_texts(block[at:at + child_length], texts)
        at = (at + child_length + 3) & ~3


def main():
    with open(sys.argv[1], "rb") as program:
        data = program.read()
    found = resources(data)
    if RT_VERSION not in found or RT_MANIFEST not in found:
        raise SystemExit("no version resource or no manifest")
    texts = []
    version_texts(found[RT_VERSION], texts)
    for key, value in texts:
        print(f"{key}: {value}")
    sys.stdout.write(found[RT_MANIFEST].decode("utf-8"))


if __name__ == "__main__":
    main()
