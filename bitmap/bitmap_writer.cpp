#include "bitmap/bitmap_writer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t pixels_per_metre = 2835;  // 72 dots per inch

std::uint64_t row_bytes(std::int32_t width) {
  return (static_cast<std::uint64_t>(width) + 3) / 4 * 4;
}

void put16(unsigned char* p, std::uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* p, std::uint32_t value) {
  put16(p, value & 0xFFFF);
  put16(p + 2, value >> 16);
}

}  // namespace

std::int64_t bitmap_rows(std::int32_t height) {
  return height < 0 ? -std::int64_t{height} : height;
}

bool bitmap_file_size(std::int32_t width, std::int32_t height, std::uint32_t& file_size) {
  const std::uint64_t size =
      bitmap_pixel_offset + row_bytes(width) * static_cast<std::uint64_t>(bitmap_rows(height));
  if (size > 0xFFFFFFFF) return false;
  file_size = static_cast<std::uint32_t>(size);
  return true;
}

BitmapWriter::BitmapWriter(ByteSink& sink, bool background, std::size_t block_size)
    : blocks_(sink, block_size, background), block_size_(block_size) {}

void BitmapWriter::put(const void* bytes, std::size_t size) {
  const auto* from = static_cast<const char*>(bytes);
  while (size > 0) {
    const std::size_t part = std::min(size, block_size_ - used_);
    std::memcpy(blocks_.block() + used_, from, part);
    used_ += part;
    from += part;
    size -= part;
    if (used_ == block_size_) {
      blocks_.hand_over(used_);
      used_ = 0;
    }
  }
}

void BitmapWriter::write_start(std::int32_t width, std::int32_t height, const std::uint8_t* blue,
                               const std::uint8_t* green, const std::uint8_t* red) {
  width_ = static_cast<std::size_t>(width);
  padding_ = static_cast<std::size_t>(row_bytes(width)) - width_;
  std::uint32_t file_size = 0;
  bitmap_file_size(width, height, file_size);
  unsigned char header[bitmap_pixel_offset] = {};
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, file_size);             // bfSize
  put32(header + 10, bitmap_pixel_offset);  // bfOffBits; bfReserved1 and 2 are 0
  put32(header + 14, 40);                   // biSize
  put32(header + 18, static_cast<std::uint32_t>(width));
  put32(header + 22, static_cast<std::uint32_t>(height));
  put16(header + 26, 1);                                // biPlanes
  put16(header + 28, 8);                                // biBitCount; biCompression is 0
  put32(header + 34, file_size - bitmap_pixel_offset);  // biSizeImage
  put32(header + 38, pixels_per_metre);                 // biXPelsPerMeter
  put32(header + 42, pixels_per_metre);                 // biYPelsPerMeter; biClrUsed and
                                                        // biClrImportant are 0
  for (std::size_t entry = 0; entry < 256; ++entry) {
    unsigned char* quad = header + 54 + 4 * entry;
    quad[0] = blue[entry];
    quad[1] = green[entry];
    quad[2] = red[entry];
  }
  put(header, sizeof header);
}

void BitmapWriter::write_row(const std::uint8_t* pixels) {
  static const unsigned char zeros[4] = {};
  if (block_size_ - used_ >= width_ + padding_) {  // nearly always: the row in one piece
    char* const to = blocks_.block() + used_;
    std::memcpy(to, pixels, width_);
    std::memset(to + width_, 0, padding_);
    used_ += width_ + padding_;
    return;
  }
  put(pixels, width_);
  put(zeros, padding_);
}

bool BitmapWriter::finish() {
  if (used_ > 0) blocks_.hand_over(used_);
  used_ = 0;
  return blocks_.finish();
}
