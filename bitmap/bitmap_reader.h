// Takes an 8-bit palette bitmap apart, strictly front to back: the header, the palette, any
// gap up to bfOffBits and the pixel rows. Nothing in the file is treated as an error here; a
// file that ends early yields 255 for every missing byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap_layout.h"
#include "io/byte_source.h"

constexpr std::int32_t max_width = 16384;
constexpr unsigned required_bit_count = 8;

// The kinds of header that biSize tells apart. Each says how long the header is and so where
// the palette starts, how long a palette entry is, and which fields the header holds.
enum class HeaderKind {
  os2_core,       // 12: OS/2 1.x's BITMAPCOREHEADER; 3-byte entries and no biClrUsed
  os2_shortened,  // 16 to 36: an OS/2 2.x header that stops after any field
  info,           // 40, and every size not named here: BITMAPINFOHEADER
  larger_info,    // 52 and 56 (V2 and V3), 64 (OS/2 2.x), 108 (V4) and 124 (V5)
};

// The header values palgrid uses, and what the header's kind says; every other header byte is
// read and ignored.
struct HeaderFields {
  std::int32_t width = 0;                  // biWidth
  std::int32_t height = 0;                 // biHeight: the number of pixel rows read
  std::uint8_t bit_count = 0;              // low byte of biBitCount
  std::uint16_t clr_used_low = 0;          // low half of biClrUsed: palette entries, 0 meaning 256
  std::uint16_t clr_used_high = 0;         // high half of biClrUsed: shown only
  std::uint32_t compression = 0;           // biCompression: 1 is RLE8; every other value plain rows
  std::uint32_t pixel_offset = 0;          // bfOffBits: where the pixels start, if past the palette
  HeaderKind kind = HeaderKind::info;      // from biSize
  std::uint32_t palette_start = 54;        // the header's end: 14 + the info header's bytes read
  std::size_t entry_size = rgb_quad_size;  // the bytes of one palette entry
};

// Reads the header as long as its kind says and keeps the fields:
// - OS/2 1.x: 16-bit unsigned biWidth and biHeight at 18 and 20, biBitCount at 24; it has no
//   biCompression or biClrUsed, which stay 0. 26 bytes.
// - a shortened OS/2 2.x header: the fields that fit in biSize bytes; the others,
//   biCompression and biClrUsed among them, are 0. 14 + biSize bytes.
// - a larger header: the fields of the 40-byte one; its further biSize - 40 bytes are read and
//   dropped. 14 + biSize bytes.
// - any other biSize, 40 included: read as the 40-byte header. 54 bytes.
HeaderFields read_header(ByteReader& reader);

// How many bytes read_header took: where the palette starts.
std::uint64_t header_end(const HeaderFields& header);

// The number of pixel rows in the file: bitmap_rows of biHeight.
std::int64_t row_count(const HeaderFields& header);

// The number of palette entries in the file: clr_used_low, with 0 giving 256; it may exceed
// 256. OS/2 1.x has no biClrUsed: 256, or fewer when bfOffBits puts the pixels sooner
// ((bfOffBits - 26) / 3, when that is 1 to 255).
int palette_count(const HeaderFields& header);

// The bytes of one palette entry: an RGBQUAD, or OS/2 1.x's RGBTRIPLE.
std::size_t palette_entry_size(const HeaderFields& header);

// The bytes between the palette's end and bfOffBits, to be read and dropped before the pixels
// (GDAL, for one, writes 256 entries whatever biClrUsed says). 0 when bfOffBits lies at or
// before the palette's end: the pixels then follow the palette.
std::uint64_t gap_before_pixels(const HeaderFields& header);

struct PaletteTables {
  std::uint8_t blue[palette_size] = {};
  std::uint8_t green[palette_size] = {};
  std::uint8_t red[palette_size] = {};
};

// Reads `count` entries of `entry_size` bytes (blue, green, red, then any dropped byte) into
// entries 0 to count - 1. Exactly entry_size * count bytes are consumed; entries past the
// 256th are read and dropped.
void read_palette(ByteReader& reader, int count, PaletteTables& palette, std::size_t entry_size);

// The pixel rows of an RLE8 bitmap, decoded from the reader in file order as the format
// gives them: an encoded run (a count, then a palette number); absolute mode (0, a count of 3
// to 255, that many palette numbers, and a filler byte after an odd count); 0, 0 ends the
// line; 0, 1 ends the bitmap; 0, 2, dx, dy moves the position dx right and dy rows on.
// Pixels the stream leaves unset are 0, and pixels past the row's width are dropped. An
// exhausted stream reads as bytes of 255: runs of 255 that fill the rest of the row and never
// end it, so every later row is unset.
class Rle8Rows {
 public:
  Rle8Rows(ByteReader& reader, std::int32_t width);

  // Fills `row` with the next row's palette numbers: width of them, none for a width of 0 or
  // less.
  void next(std::uint8_t* row);

 private:
  ByteReader& reader_;
  std::size_t width_;
  std::size_t next_row_start_ = 0;  // where a move down left the position in its last row
  std::int64_t skipped_rows_ = 0;   // rows a move down passes over, still to come
  bool ended_ = false;              // the end of the bitmap, or of the input, has been read
};
