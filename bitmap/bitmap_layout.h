// The 8-bit palette bitmap as the reader and the writer both see it: where the header's
// fields lie, how long each kind of header is, the palette's entries, and the rule for the
// rows (their filler bytes, and the order that biHeight's sign gives them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/little_endian.h"

// BITMAPFILEHEADER: "BM", bfSize, two reserved words, bfOffBits.
constexpr std::size_t file_header_size = 14;
constexpr std::size_t bf_size = 2;
constexpr std::size_t bf_off_bits = 10;

// The info header, from biSize on, at its offsets in the file.
constexpr std::size_t bi_size = 14;
constexpr std::size_t bi_width = 18;
constexpr std::size_t bi_height = 22;
constexpr std::size_t bi_planes = 26;
constexpr std::size_t bi_bit_count = 28;
constexpr std::size_t bi_compression = 30;
constexpr std::size_t bi_size_image = 34;
constexpr std::size_t bi_x_pels_per_meter = 38;
constexpr std::size_t bi_y_pels_per_meter = 42;
constexpr std::size_t bi_clr_used = 46;  // low half, then high half at 48

// OS/2 1.x's BITMAPCOREHEADER: 16-bit bcWidth and bcHeight, then bcPlanes (22).
constexpr std::size_t bc_width = 18;
constexpr std::size_t bc_height = 20;
constexpr std::size_t bc_bit_count = 24;

// The biSize values of the headers.
constexpr std::uint32_t core_header_size = 12;      // OS/2 1.x's BITMAPCOREHEADER
constexpr std::uint32_t info_header_size = 40;      // BITMAPINFOHEADER
constexpr std::uint32_t largest_header_size = 124;  // BITMAPV5HEADER

constexpr std::uint32_t bi_rle8 = 1;  // biCompression of an RLE8 bitmap

constexpr std::size_t palette_size = 256;   // entries in a palette of 8 bits
constexpr std::size_t rgb_quad_size = 4;    // blue, green, red, a dropped byte
constexpr std::size_t rgb_triple_size = 3;  // OS/2 1.x: blue, green, red

// The filler bytes after every pixel row: 4 * ((width + 3) / 4) - width, with a division that
// truncates toward zero. Negative widths follow the same formula (-5 gives 5, -7 gives 3).
constexpr int row_padding(std::int32_t width) {
  const std::int64_t w = width;  // 64-bit, so that width + 3 cannot overflow for any biWidth
  return static_cast<int>(4 * ((w + 3) / 4) - w);
}

// The number of pixel rows that biHeight `height` gives: its size, as its sign gives only
// the rows' order (negative: stored top row first). -2147483648 gives 2147483648.
constexpr std::int64_t bitmap_rows(std::int32_t height) {
  return height < 0 ? -std::int64_t{height} : height;
}
