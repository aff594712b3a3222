/*
 * Builds an 8-bit bitmap in fixed-size blocks and passes each full one to blocks_. Calls run
 * write_start, write_row once per row, then finish, which hands over the partly filled block. In
 * file order, bytes fill a block from its front through put. In the reverse order, put_backward
 * fills it from its end, and the headers wait in header_ until finish. Both directions share
 * used_, the count of bytes in the current block.
 */
#include "bitmap/bitmap_writer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t pixels_per_metre = 2835;  // 72 dots per inch

// A row's bytes, its filler included; `width` is 0 to 16384.
std::uint64_t row_bytes(std::int32_t width) {
  return static_cast<std::uint64_t>(width) + static_cast<std::uint64_t>(row_padding(width));
}

}  // namespace

bool bitmap_file_size(std::int32_t width, std::int32_t height, std::uint32_t& file_size) {
  // Summed in 64 bits so that an oversized picture is detected, not wrapped. Width 5 and height 3
  // give rows of 8 bytes and 1078 + 24 = 1102. On false, file_size is left untouched.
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
    // This is 0 when write_row has left the block exactly full; the pass then only hands the block
    // over, and the next one copies.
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

void BitmapWriter::put_backward(const void* bytes, std::size_t size) {
  const auto* from = static_cast<const char*>(bytes) + size;
  while (size > 0) {
    const std::size_t part = std::min(size, block_size_ - used_);
    used_ += part;
    from -= part;
    size -= part;
    // used_ already counts this part, so it lands directly before the earlier bytes. With a block
    // of 16 and 4 bytes used, 8 more go to offsets 4 to 11.
    std::memcpy(blocks_.block() + block_size_ - used_, from, part);
    if (used_ == block_size_) {
      blocks_.hand_over(used_);
      used_ = 0;
    }
  }
}

void BitmapWriter::write_start(std::int32_t width, std::int32_t height, const std::uint8_t* blue,
                               const std::uint8_t* green, const std::uint8_t* red, RowOrder order) {
  width_ = static_cast<std::size_t>(width);
  padding_ = static_cast<std::size_t>(row_padding(width));
  backward_ = order == RowOrder::last_given_first;
  std::uint32_t file_size = 0;
  bitmap_file_size(width, height, file_size);
  unsigned char* const header = header_;
  header[0] = 'B';
  header[1] = 'M';
  put_le32(header + bf_size, file_size);
  put_le32(header + bf_off_bits, bitmap_pixel_offset);  // bfReserved1 and 2 are 0
  put_le32(header + bi_size, info_header_size);
  put_le32(header + bi_width, static_cast<std::uint32_t>(width));
  put_le32(header + bi_height, static_cast<std::uint32_t>(height));
  put_le16(header + bi_planes, 1);
  put_le16(header + bi_bit_count, 8);  // biCompression is 0
  put_le32(header + bi_size_image, file_size - bitmap_pixel_offset);
  put_le32(header + bi_x_pels_per_meter, pixels_per_metre);
  put_le32(header + bi_y_pels_per_meter, pixels_per_metre);  // biClrUsed, biClrImportant: 0
  for (std::size_t entry = 0; entry < palette_size; ++entry) {
    // The fourth byte of each entry keeps the 0 that header_ was initialised with.
    unsigned char* quad = header + file_header_size + info_header_size + rgb_quad_size * entry;
    quad[0] = blue[entry];
    quad[1] = green[entry];
    quad[2] = red[entry];
  }
  if (!backward_) put(header_, sizeof header_);  // else the file's first block, put last
}

void BitmapWriter::write_row(const std::uint8_t* pixels) {
  static const unsigned char zeros[4] = {};
  if (backward_) {
    // The padding goes first because it follows the pixels in the file and this block fills
    // towards its start.
    put_backward(zeros, padding_);
    put_backward(pixels, width_);
    return;
  }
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
  if (backward_) {
    put_backward(header_, sizeof header_);
    backward_ = false;
    // The last block's bytes, at its end, to its start.
    std::memmove(blocks_.block(), blocks_.block() + block_size_ - used_, used_);
  }
  if (used_ > 0) blocks_.hand_over(used_);
  used_ = 0;
  return blocks_.finish();
}
