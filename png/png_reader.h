// Reads a PNG of every colour type, bit depth and interlace, in file order from a byte source
// that may be a pipe, and hands out its rows as palette numbers, the top row first.
//
// - An indexed PNG keeps its numbers and its PLTE entry for entry (entries = the PLTE's count);
//   tRNS gives alpha to its first entries. A number past the PLTE is kept (black, opaque).
// - Grey of 1 to 8 bits is the grey ramp: number = sample, entries = 2^depth, each entry the
//   sample scaled to 8 bits; tRNS makes its grey's entry transparent.
// - Every other PNG (truecolour, the alpha forms, 16-bit grey) gets a palette of its distinct
//   colours, each sample's high byte, in the order of their first appearance read from the top
//   row, left to right; a pixel equal to tRNS at the full depth has alpha 0.
//
// Broken (refused): a wrong CRC in IHDR, PLTE, IDAT or IEND (an ancillary chunk's is not
// checked: it is skipped, or ignored when its CRC is wrong); a file cut short anywhere, IEND
// missing after the image data included; an unknown critical chunk, or IHDR, PLTE or IDAT out
// of their places; image data that inflates to fewer bytes than the rows or to more, or that
// has bytes after its zlib stream; IHDR fields the format does not define; a filter type past
// 4; a PLTE that is missing for an indexed PNG, empty, not of whole entries or of more than
// 256. What follows IEND is never read. A PLTE in a grey PNG, and a tRNS that does not fit its
// picture, are ignored.
//
// Memory stays below 8 MiB whatever the size. An indexed or grey-ramp PNG that is not
// interlaced is inflated row by row as next_row asks. Any other goes through scratch files in
// open(): the rows as one palette number a pixel; for Adam7 first each pass's rows (one byte a
// pixel, or four for a colour-counted PNG) and then the final rows assembled from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "io/byte_source.h"
#include "io/picture_reader.h"
#include "png/png_colours.h"
#include "png/png_filters.h"
#include "png/png_stream.h"

constexpr std::uint32_t png_max_width = 16384;  // a spreadsheet's columns

class PngReader : public PictureReader {
 public:
  // Distinct colours are counted up to colour_count_cap (65536, io/picture_reader.h); a
  // count there means at least that many.
  static constexpr int colour_cap = ColourTable::cap;

  explicit PngReader(ByteSource& source);
  ~PngReader() override;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Called once. too_wide is told right after IHDR, before anything else is read. For
  // too_many_colours, `colours` is the count of distinct colours, up to colour_cap; a PNG found
  // broken while its colours are counted is broken.
  PictureProblem open(int& colours) override;
  const PictureInfo& info() const override { return info_; }
  // False where the data is broken (for a PNG read row by row: also at the last row when what
  // follows it is), or a scratch file cannot be read back.
  bool next_row(std::uint8_t* row) override;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  // The reduced rows of one Adam7 pass in the pass file, read back a block at a time.
  struct PassCursor {
    std::uint64_t offset = 0;     // of the next row not yet read
    std::uint64_t rows_left = 0;  // not yet read
    std::size_t row_size = 0;
    std::size_t buffer_rows = 0;
    std::size_t filled = 0;
    std::size_t next = 0;
    std::unique_ptr<unsigned char[]> buffer;
  };

  PictureProblem read_header();
  PictureProblem read_chunks_before_data();
  bool read_palette_chunk(std::uint32_t length);
  void read_transparency(std::uint32_t length);
  void make_palette();
  bool colour_counted() const;

  void start_pass(std::uint32_t width, std::uint32_t height);
  const unsigned char* next_unfiltered_row();

  PictureProblem decode_counted_rows(int& colours);
  PictureProblem decode_passes();
  PictureProblem assemble_passes(int& colours);
  const unsigned char* next_pass_row(PassCursor& cursor);
  PictureProblem add_colours(std::uint32_t width, int& colours);
  PictureProblem end_count(int& colours);
  bool fail();

  PngStream stream_;
  PictureInfo info_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  unsigned depth_ = 0;
  unsigned colour_type_ = 0;
  bool interlaced_ = false;
  unsigned bits_per_pixel_ = 0;
  std::size_t filter_distance_ = 1;  // bytes to the byte on the left that filters use
  ColourForm form_;

  unsigned char palette_[768] = {};
  int palette_entries_ = 0;
  unsigned char transparency_[256] = {};
  std::uint32_t transparency_length_ = 0;
  bool transparency_seen_ = false;

  // Inflated rows: the row above the first (slot 0), then up to batch_rows_ rows, each
  // stride_ bytes with its filter byte first.
  std::unique_ptr<unsigned char[]> batch_;
  std::size_t batch_capacity_ = 0;
  std::size_t stride_ = 0;
  std::size_t batch_rows_ = 0;
  std::size_t batch_filled_ = 0;
  std::size_t batch_next_ = 0;
  std::uint64_t pass_rows_left_ = 0;

  std::unique_ptr<std::uint8_t[]> index_row_;
  std::unique_ptr<std::uint32_t[]> colour_row_;
  std::unique_ptr<ColourTable> table_;
  File passes_;
  File rows_;

  bool direct_ = false;
  bool failed_ = false;
  std::uint32_t rows_given_ = 0;
};
