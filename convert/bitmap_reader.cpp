#include "convert/bitmap_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Where the kept fields lie in the 54-byte header: BITMAPFILEHEADER (14 bytes), then
// BITMAPINFOHEADER.
constexpr std::size_t bi_width = 18;
constexpr std::size_t bi_height = 22;
constexpr std::size_t bi_bit_count = 28;  // its low byte; the high byte (29) is not looked at
constexpr std::size_t bi_size = 14;
constexpr std::size_t bi_compression = 30;
constexpr std::size_t bi_clr_used = 46;  // low half, then high half at 48

constexpr std::uint32_t info_header_size = 40;  // BITMAPINFOHEADER, the part read as a block

bool is_larger_info_header(std::uint32_t size) {
  return size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

}  // namespace

HeaderFields read_header(ByteReader& reader) {
  unsigned char block[header_size];
  std::generate(std::begin(block), std::end(block),
                [&reader] { return static_cast<unsigned char>(reader.read_byte()); });
  // Not looked at: bfType (0), bfSize (2), bfOffBits (10), biPlanes (26) and the fields
  // after biCompression but biClrUsed. The pixels are taken to follow the palette.
  HeaderFields fields;
  fields.width = static_cast<std::int32_t>(le32(block + bi_width));
  fields.height = static_cast<std::int32_t>(le32(block + bi_height));
  fields.bit_count = block[bi_bit_count];
  fields.clr_used_low = le16(block + bi_clr_used);
  fields.clr_used_high = le16(block + bi_clr_used + 2);
  fields.info_size = le32(block + bi_size);
  fields.compression = le32(block + bi_compression);
  // The colour masks and colour space of a larger header: nothing palgrid uses.
  if (is_larger_info_header(fields.info_size)) reader.skip(fields.info_size - info_header_size);
  return fields;
}

std::int64_t row_count(const HeaderFields& header) {
  const std::int64_t height = header.height;
  return height < 0 ? -height : height;
}

int palette_count(const HeaderFields& header) {
  return header.clr_used_low == 0 ? static_cast<int>(palette_size) : header.clr_used_low;
}

void read_palette(ByteReader& reader, int count, PaletteTables& palette) {
  const auto entries = static_cast<std::size_t>(count > 0 ? count : 0);
  const std::size_t kept = std::min(entries, palette_size);
  for (std::size_t entry = 0; entry < kept; ++entry) {
    palette.blue[entry] = static_cast<std::uint8_t>(reader.read_byte());
    palette.green[entry] = static_cast<std::uint8_t>(reader.read_byte());
    palette.red[entry] = static_cast<std::uint8_t>(reader.read_byte());
    reader.read_byte();  // rgbReserved
  }
  reader.skip(4 * (entries - kept));  // entries past the 256th have no place in the tables
}

int row_padding(std::int32_t width) {
  // 64-bit, so that width + 3 cannot overflow for any biWidth.
  const std::int64_t w = width;
  return static_cast<int>(4 * ((w + 3) / 4) - w);
}

Rle8Rows::Rle8Rows(ByteReader& reader, std::int32_t width)
    : reader_(reader), width_(width > 0 ? static_cast<std::size_t>(width) : 0) {}

namespace {

// Pixels from `x` on in a row of `width`: those past its end are dropped.
void fill_within(std::uint8_t* row, std::size_t width, std::size_t x, std::size_t count,
                 unsigned value) {
  if (x < width) std::memset(row + x, static_cast<int>(value), std::min(count, width - x));
}

void copy_within(std::uint8_t* row, std::size_t width, std::size_t x, const unsigned char* values,
                 std::size_t count) {
  if (x < width) std::memcpy(row + x, values, std::min(count, width - x));
}

}  // namespace

void Rle8Rows::next(std::uint8_t* row) {
  std::memset(row, 0, width_);
  if (ended_) return;
  if (skipped_rows_ > 0) {
    --skipped_rows_;
    return;
  }
  std::size_t x = next_row_start_;
  next_row_start_ = 0;
  for (;;) {
    if (reader_.at_end()) {  // runs of 255 × 255 from here on: the row never ends
      fill_within(row, width_, x, width_, 255);
      ended_ = true;
      return;
    }
    const unsigned count = reader_.read_byte();
    const unsigned value = reader_.read_byte();
    if (count > 0) {  // an encoded run
      fill_within(row, width_, x, count, value);
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        return;
      case 1:  // end of bitmap
        ended_ = true;
        return;
      case 2: {  // a move
        x += reader_.read_byte();
        const unsigned down = reader_.read_byte();
        if (down > 0) {
          skipped_rows_ = down - 1;
          next_row_start_ = x;
          return;
        }
        break;
      }
      default: {  // absolute mode, padded to an even number of bytes
        unsigned char scratch[256];
        const std::size_t padded = value + (value & 1);
        copy_within(row, width_, x, reader_.take(padded, scratch), value);
        x += value;
      }
    }
  }
}
