#include "bitmap/bitmap_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

HeaderKind header_kind(std::uint32_t size) {
  if (size == core_header_size) return HeaderKind::os2_core;
  if (size >= 16 && size <= 36) return HeaderKind::os2_shortened;  // may stop after any field
  if (size == 52 || size == 56 || size == 64 || size == 108 || size == 124) {
    return HeaderKind::larger_info;
  }
  return HeaderKind::info;
}

// A header whose biSize is `size`, with its kind and what follows from it filled in.
HeaderFields header_layout(std::uint32_t size) {
  HeaderFields fields;
  fields.kind = header_kind(size);
  fields.palette_start = static_cast<std::uint32_t>(file_header_size) +
                         (fields.kind == HeaderKind::info ? info_header_size : size);
  fields.entry_size = fields.kind == HeaderKind::os2_core ? rgb_triple_size : rgb_quad_size;
  return fields;
}

void read_into(ByteReader& reader, unsigned char* block, std::size_t count) {
  std::generate(block, block + count,
                [&reader] { return static_cast<unsigned char>(reader.read_byte()); });
}

}  // namespace

std::uint64_t header_end(const HeaderFields& header) { return header.palette_start; }

HeaderFields read_header(ByteReader& reader) {
  unsigned char block[file_header_size + largest_header_size] = {};
  read_into(reader, block, bi_width);  // the file header and biSize say how much follows
  HeaderFields fields = header_layout(le32(block + bi_size));
  const std::size_t length = fields.palette_start;
  read_into(reader, block + bi_width, length - bi_width);
  // Not looked at: bfType (0), bfSize (2), biPlanes, the fields after biCompression except
  // biClrUsed, and the colour masks and colour space of a larger header.
  fields.pixel_offset = le32(block + bf_off_bits);
  if (fields.kind == HeaderKind::os2_core) {
    fields.width = le16(block + bc_width);
    fields.height = le16(block + bc_height);
    fields.bit_count = block[bc_bit_count];
    return fields;
  }
  fields.width = static_cast<std::int32_t>(le32(block + bi_width));
  fields.height = static_cast<std::int32_t>(le32(block + bi_height));
  fields.bit_count = block[bi_bit_count];
  // Every header holds biWidth to biBitCount; a shortened one may end before biCompression
  // or biClrUsed, which are then 0, even where half of the field would fit.
  const auto field32 = [&](std::size_t offset) {
    return offset + 4 <= length ? le32(block + offset) : 0;
  };
  fields.compression = field32(bi_compression);
  const std::uint32_t clr_used = field32(bi_clr_used);
  fields.clr_used_low = static_cast<std::uint16_t>(clr_used & 0xFFFF);
  fields.clr_used_high = static_cast<std::uint16_t>(clr_used >> 16);
  return fields;
}

std::int64_t row_count(const HeaderFields& header) { return bitmap_rows(header.height); }

int palette_count(const HeaderFields& header) {
  if (header.kind == HeaderKind::os2_core) {
    const std::uint64_t before_pixels =
        header.pixel_offset > header.palette_start
            ? (header.pixel_offset - header.palette_start) / header.entry_size
            : 0;
    return before_pixels >= 1 && before_pixels < palette_size ? static_cast<int>(before_pixels)
                                                              : static_cast<int>(palette_size);
  }
  return header.clr_used_low == 0 ? static_cast<int>(palette_size) : header.clr_used_low;
}

std::size_t palette_entry_size(const HeaderFields& header) { return header.entry_size; }

std::uint64_t gap_before_pixels(const HeaderFields& header) {
  const std::uint64_t palette_end =
      header.palette_start + header.entry_size * static_cast<std::uint64_t>(palette_count(header));
  return header.pixel_offset > palette_end ? header.pixel_offset - palette_end : 0;
}

void read_palette(ByteReader& reader, int count, PaletteTables& palette, std::size_t entry_size) {
  const auto entries = static_cast<std::size_t>(count > 0 ? count : 0);
  const std::size_t kept = std::min(entries, palette_size);
  for (std::size_t entry = 0; entry < kept; ++entry) {
    palette.blue[entry] = static_cast<std::uint8_t>(reader.read_byte());
    palette.green[entry] = static_cast<std::uint8_t>(reader.read_byte());
    palette.red[entry] = static_cast<std::uint8_t>(reader.read_byte());
    reader.skip(entry_size - rgb_triple_size);  // rgbReserved
  }
  // Entries past the 256th have no place in the tables.
  reader.skip(entry_size * (entries - kept));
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
