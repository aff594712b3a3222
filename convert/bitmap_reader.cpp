#include "convert/bitmap_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

ByteReader::ByteReader(ByteSource& source, std::size_t block_size)
    : source_(source), block_size_(block_size), block_(new unsigned char[block_size]) {}

bool ByteReader::refill() {
  if (exhausted_) return false;
  const std::size_t got = source_.read(block_.get(), block_size_);
  if (got == 0) {
    exhausted_ = true;  // a later read might return more, but a finished input stays finished
    return false;
  }
  next_ = block_.get();
  end_ = next_ + got;
  return true;
}

const unsigned char* ByteReader::take_across_blocks(std::size_t count, unsigned char* scratch) {
  std::size_t copied = 0;
  while (copied < count) {
    if (next_ == end_ && !refill()) {
      std::memset(scratch + copied, 255, count - copied);
      break;
    }
    const std::size_t part = std::min(count - copied, static_cast<std::size_t>(end_ - next_));
    std::memcpy(scratch + copied, next_, part);
    next_ += part;
    copied += part;
  }
  return scratch;
}

void ByteReader::skip(std::size_t count) {
  while (count > 0) {
    if (next_ == end_ && (exhausted_ || !refill())) return;  // past the end: nothing to drop
    const std::size_t part = std::min(count, static_cast<std::size_t>(end_ - next_));
    next_ += part;
    count -= part;
  }
}

namespace {

// Where the kept fields lie in the 54-byte header: BITMAPFILEHEADER (14 bytes), then
// BITMAPINFOHEADER.
constexpr std::size_t bi_width = 18;
constexpr std::size_t bi_height = 22;
constexpr std::size_t bi_bit_count = 28;  // its low byte; the high byte (29) is not looked at
constexpr std::size_t bi_clr_used = 46;   // low half, then high half at 48

}  // namespace

HeaderFields read_header(ByteReader& reader) {
  unsigned char block[header_size];
  std::generate(std::begin(block), std::end(block),
                [&reader] { return static_cast<unsigned char>(reader.read_byte()); });
  // Not looked at: bfType (0), bfSize (2), bfOffBits (10), biSize (14), biPlanes (26),
  // biCompression (30) and the fields up to biClrImportant.
  HeaderFields fields;
  fields.width = static_cast<std::int32_t>(le32(block + bi_width));
  fields.height = static_cast<std::int32_t>(le32(block + bi_height));
  fields.bit_count = block[bi_bit_count];
  fields.clr_used_low = le16(block + bi_clr_used);
  fields.clr_used_high = le16(block + bi_clr_used + 2);
  return fields;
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
