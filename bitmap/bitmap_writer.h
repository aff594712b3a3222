// Writes a classic 8-bit bitmap: BITMAPFILEHEADER, a 40-byte BITMAPINFOHEADER, 256 palette
// entries and the pixel rows, each padded with zero bytes to a multiple of 4: in the order they
// are given, or the last one given first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap_layout.h"
#include "io/block_writer.h"
#include "io/byte_sink.h"
#include "io/picture_writer.h"

// bfOffBits of the bitmaps written here: 1078.
constexpr std::uint32_t bitmap_pixel_offset =
    file_header_size + info_header_size + palette_size * rgb_quad_size;

// The whole file's size for a picture of `width` (0 to 16384) by `height` (its sign gives the
// row order, not the size); false when it would not fit bfSize's 32 bits.
bool bitmap_file_size(std::int32_t width, std::int32_t height, std::uint32_t& file_size);

// Collects the bitmap in blocks and hands them to the sink, on a thread of its own when
// `background` is set (see BlockWriter). A failed write is remembered and told by finish().
class BitmapWriter : public PictureWriter {
 public:
  // The order of the file's pixel rows. `last_given_first`: the rows are given top first for a
  // bitmap stored bottom row first, and are written from the file's end back: each block the
  // sink is handed belongs just before the one handed before it, the first ending at the
  // file's end (BackwardFileSink), and the headers come last, as the file's first block.
  enum class RowOrder { as_given, last_given_first };

  // Three blocks are held (see BlockWriter): small enough to keep gridpal's peak well below
  // 4 MiB, large enough that blocks pass to the writing thread seldom.
  static constexpr std::size_t default_block_size = std::size_t{256} * 1024;

  BitmapWriter(ByteSink& sink, bool background, std::size_t block_size = default_block_size);

  // The order a sheet's rows take in the file: the last given first where they run from the
  // top and the height says the bitmap stores them bottom row first.
  static RowOrder order_of(std::int32_t height, bool rows_from_top) {
    return rows_from_top && height > 1 ? RowOrder::last_given_first : RowOrder::as_given;
  }

  // As the write_start below, in order_of(height, rows_from_top); the alpha values, which a
  // bitmap does not hold, are left.
  void write_start(std::int32_t width, std::int32_t height, const PaletteLines& palette,
                   bool rows_from_top) override {
    write_start(width, height, palette.blue, palette.green, palette.red,
                order_of(height, rows_from_top));
  }

  // The headers and the palette: biWidth `width`, biHeight `height` (kept as it is, so that a
  // negative one stays top-down), 1 plane, 8 bits, no compression, biSizeImage and bfSize
  // exact, 2835 pixels per metre both ways, biClrUsed 0; then entries 0 to 255 as blue, green,
  // red and 0. The size must pass bitmap_file_size.
  void write_start(std::int32_t width, std::int32_t height, const std::uint8_t* blue,
                   const std::uint8_t* green, const std::uint8_t* red,
                   RowOrder order = RowOrder::as_given);

  // One pixel row of the `width` given to write_start, then its zero padding.
  void write_row(const std::uint8_t* pixels) override;

  bool finish() override;

 private:
  void put(const void* bytes, std::size_t size);
  // Puts `size` bytes just before those put backward so far: the block fills from its end.
  void put_backward(const void* bytes, std::size_t size);

  BlockWriter blocks_;
  std::size_t block_size_;
  std::size_t used_ = 0;
  std::size_t width_ = 0;
  std::size_t padding_ = 0;
  bool backward_ = false;
  unsigned char header_[bitmap_pixel_offset] = {};  // the headers and the palette
};
