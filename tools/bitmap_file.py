"""The BMP header, packed once for the project's Python scripts (fuzz/, bench/ and .ci/).

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
    import bitmap_file
"""
import struct


def header(width, height, bit_count=8, clr_used=0, compression=0, info_size=40, off_bits=0,
           file_size=0, image_size=0, pixels_per_metre=0):
    """The 14-byte BITMAPFILEHEADER, then the info header that info_size names: for 12, OS/2
    1.x's BITMAPCOREHEADER (16-bit width and height); for less than 40, the BITMAPINFOHEADER
    cut to info_size bytes (a shortened OS/2 2.x header); otherwise the 40-byte
    BITMAPINFOHEADER and, above 40, a larger header's further bytes (all 0xEE here)."""
    file_header = b"BM" + struct.pack("<IHHI", file_size, 0, 0, off_bits)
    if info_size == 12:
        return file_header + struct.pack("<IHHHH", 12, width, height, 1, bit_count)
    info_header = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bit_count,
                              compression, image_size, pixels_per_metre, pixels_per_metre,
                              clr_used, 0)
    return file_header + info_header[:info_size] + b"\xee" * max(info_size - 40, 0)
