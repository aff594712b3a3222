/*
 * Decodes a PNG into rows of palette numbers, by one of two routes chosen once the header, palette
 * and transparency are known. Indexed and low-depth grey rows without interlace are inflated,
 * unfiltered and unpacked as next_row asks; the rest is decoded whole inside open, into a scratch
 * file that next_row reads back. Both routes draw on next_unfiltered_row, whose batch buffer
 * start_pass must set up for each image or pass. A colour-counted picture's palette comes from its
 * pixels, so info is complete only after open has succeeded.
 */
#include "png/png_reader.h"

#include <algorithm>
#include <cstring>

#include "io/platform.h"
#include "png/png_layout.h"

namespace {

// Inflated rows are unfiltered a batch at a time, in place: large enough that inflate and the
// filters run over long stretches, small next to the memory bound.
constexpr std::size_t batch_bytes = std::size_t{256} * 1024;
// Each Adam7 pass is read back from its scratch file in blocks of about this size.
constexpr std::size_t pass_block_bytes = std::size_t{64} * 1024;

}  // namespace

PngReader::PngReader(ByteSource& source) : stream_(source) {}

PngReader::~PngReader() = default;

// True where the palette must be gathered from the pixels: 16-bit grey, for instance, but not
// 8-bit grey. It depends on the header fields, so it has no meaning before read_header.
bool PngReader::colour_counted() const {
  return colour_type_ != png_indexed && !(colour_type_ == png_grey && depth_ <= 8);
}

PictureProblem PngReader::read_header() {
  ChunkHeader chunk;
  unsigned char data[13];
  bool crc_ok = false;
  // The order of the tests matters: read_data writes as many bytes as the chunk's length says, so
  // the length must be known to be 13 before it runs.
  if (!stream_.read_signature() || !stream_.next_chunk(chunk) || chunk.type != chunk_ihdr ||
      chunk.length != 13 || !stream_.read_data(data, crc_ok) || !crc_ok) {
    return PictureProblem::broken;
  }
  width_ = be32(data);
  height_ = be32(data + 4);
  depth_ = data[8];
  colour_type_ = data[9];
  if (width_ == 0 || width_ > png_max_length) return PictureProblem::broken;
  if (height_ == 0 || height_ > png_max_length) return PictureProblem::broken;
  if (!png_depth_allowed(colour_type_, depth_)) return PictureProblem::broken;
  if (data[10] != 0) return PictureProblem::broken;  // compression method: deflate
  if (data[11] != 0) return PictureProblem::broken;  // filter method: the five filters
  if (data[12] > 1) return PictureProblem::broken;   // interlace method: none or Adam7
  interlaced_ = data[12] == 1;
  // Tested after the other fields, so a header that is both invalid and too wide counts as broken.
  if (width_ > png_max_width) return PictureProblem::too_wide;
  bits_per_pixel_ = depth_ * png_channels(colour_type_);
  // Pixels smaller than a byte use the byte just before: 1 bit gives 1 / 8 = 0, raised to 1. Four
  // 16-bit samples give 64 / 8 = 8.
  filter_distance_ = std::max<std::size_t>(1, bits_per_pixel_ / 8);
  return PictureProblem::none;
}

bool PngReader::read_palette_chunk(std::uint32_t length) {
  // A second PLTE is refused, and the length is held to palette_'s 768 bytes before anything is
  // read into it.
  if (palette_entries_ > 0 || length == 0 || length % 3 != 0 || length > 768) return false;
  bool crc_ok = false;
  if (!stream_.read_data(palette_, crc_ok) || !crc_ok) return false;
  palette_entries_ = static_cast<int>(length / 3);
  return true;
}

// tRNS: read whole, and used only where its CRC is right and it fits the picture.
void PngReader::read_transparency(std::uint32_t length) {
  // Read into a local buffer, so that a chunk with a wrong CRC or a wrong size for the picture
  // leaves transparency_ as it was. The caller has already limited length to 256.
  unsigned char data[256];
  bool crc_ok = false;
  if (!stream_.read_data(data, crc_ok) || !crc_ok) return;
  // For an indexed picture the PLTE must have come first; a tRNS ahead of it is ignored.
  const bool fits = (colour_type_ == png_indexed && palette_entries_ > 0) ||
                    (colour_type_ == png_grey && length == 2) ||
                    (colour_type_ == png_truecolour && length == 6);
  if (!fits) return;
  std::memcpy(transparency_, data, length);
  transparency_length_ = length;
  transparency_seen_ = true;
}

PictureProblem PngReader::read_chunks_before_data() {
  for (;;) {
    ChunkHeader chunk;
    if (!stream_.next_chunk(chunk)) return PictureProblem::broken;
    // Leaves the loop with only the IDAT's header read; its data stays in the stream for
    // inflate_exactly to draw on.
    if (chunk.type == chunk_idat) break;
    if (chunk.type == chunk_plte) {
      if (!read_palette_chunk(chunk.length)) return PictureProblem::broken;
    } else if (chunk.type == chunk_trns && chunk.length <= 256) {
      // A tRNS longer than 256 bytes does not get here: it is skipped below like other ancillary
      // chunks.
      read_transparency(chunk.length);
    } else if (is_critical(chunk.type) || !stream_.skip_data()) {
      return PictureProblem::broken;  // IHDR again, IEND before the image data, an unknown one
    }
  }
  if (colour_type_ == png_indexed && palette_entries_ == 0) return PictureProblem::broken;
  return PictureProblem::none;
}

// Fills in what the header and chunks alone settle. For a colour-counted picture that is the size
// and form_, the recipe row_colours works from; end_count adds the entries later.
void PngReader::make_palette() {
  info_.width = static_cast<std::int32_t>(width_);
  info_.height = static_cast<std::int32_t>(height_);
  std::fill_n(info_.alpha, 256, std::uint8_t{255});
  if (colour_type_ == png_indexed) {
    info_.entries = palette_entries_;
    for (std::size_t i = 0; i < static_cast<std::size_t>(palette_entries_); ++i) {
      info_.red[i] = palette_[3 * i];
      info_.green[i] = palette_[3 * i + 1];
      info_.blue[i] = palette_[3 * i + 2];
    }
    // Alphas beyond the palette's entries are dropped, and entries beyond a short tRNS keep the
    // 255 set above.
    const auto alphas =
        std::min<std::uint32_t>(transparency_length_, static_cast<std::uint32_t>(palette_entries_));
    for (std::uint32_t i = 0; i < alphas; ++i) info_.alpha[i] = transparency_[i];
  } else if (colour_type_ == png_grey && depth_ <= 8) {
    // Depth 2 gives top = 3 and four entries: 0, 85, 170 and 255.
    const unsigned top = (1U << depth_) - 1;
    info_.entries = static_cast<int>(top + 1);
    for (unsigned v = 0; v <= top; ++v) {
      const auto grey = static_cast<std::uint8_t>(v * 255 / top);
      info_.red[v] = info_.green[v] = info_.blue[v] = grey;
    }
    // A key above top equals no sample, so it makes nothing transparent.
    if (transparency_seen_ && be16(transparency_) <= top) info_.alpha[be16(transparency_)] = 0;
  }
  if (colour_counted()) {
    form_.colour_type = colour_type_;
    form_.depth = depth_;
    form_.keyed = transparency_seen_;
    for (std::size_t i = 0; i < 3; ++i) form_.key[i] = be16(transparency_ + 2 * i);
    return;  // the entries come from the colours, once they are counted
  }
  info_.has_alpha = std::any_of(info_.alpha, info_.alpha + info_.entries,
                                [](std::uint8_t alpha) { return alpha != 255; });
}

// Prepares the batch buffer for one image or one Adam7 pass. Slot 0 is zeroed because the filters
// of a first row refer to a row of zeros above it, and each pass starts anew in this respect.
void PngReader::start_pass(std::uint32_t width, std::uint32_t height) {
  stride_ = png_row_bytes(width, bits_per_pixel_) + 1;
  // One slot is set aside for the row above. With 262144 bytes and a stride of 1001, 261 slots
  // fit, which leaves 260 rows a batch.
  batch_rows_ = std::max<std::size_t>(1, batch_capacity_ / stride_ - 1);
  std::memset(batch_.get(), 0, stride_);
  pass_rows_left_ = height;
  batch_filled_ = 0;
  batch_next_ = 0;
}

// Returns the row's bytes after its filter byte, refilling the batch when it is used up. The
// pointer holds only until the next call, and there may be no more calls than the height given to
// start_pass.
const unsigned char* PngReader::next_unfiltered_row() {
  unsigned char* batch = batch_.get();
  if (batch_next_ == batch_filled_) {
    // The last row of the spent batch becomes the row above the new one. This has to happen before
    // inflating, which overwrites the slots from 1 on.
    if (batch_filled_ > 0) std::memcpy(batch, batch + batch_filled_ * stride_, stride_);
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(batch_rows_, pass_rows_left_));
    if (!stream_.inflate_exactly(batch + stride_, count * stride_)) return nullptr;
    // Top to bottom, because each row's filter needs the row above it already unfiltered.
    for (std::size_t k = 1; k <= count; ++k) {
      unsigned char* row = batch + k * stride_;
      if (!unfilter_row(row[0], row + 1, row + 1 - stride_, stride_ - 1, filter_distance_)) {
        return nullptr;
      }
    }
    pass_rows_left_ -= count;
    batch_filled_ = count;
    batch_next_ = 0;
  }
  return batch + ++batch_next_ * stride_ + 1;
}

PictureProblem PngReader::open(int& colours) {
  colours = 0;
  PictureProblem problem = read_header();
  if (problem == PictureProblem::none) problem = read_chunks_before_data();
  if (problem != PictureProblem::none) return problem;
  make_palette();
  const std::size_t full_stride = png_row_bytes(width_, bits_per_pixel_) + 1;
  // Room for at least the row above and one row. The widest case needs it: 16384 pixels of 64 bits
  // make a stride of 131073, and two of those are 262146 bytes, just over batch_bytes.
  batch_capacity_ = std::max(batch_bytes, 2 * full_stride);
  batch_.reset(new unsigned char[batch_capacity_]);
  index_row_.reset(new std::uint8_t[width_]);
  if (!stream_.start_image_data()) return PictureProblem::broken;
  // No scratch file is needed here, but faults in the image data then show only in next_row.
  if (!interlaced_ && !colour_counted()) {
    direct_ = true;
    start_pass(width_, height_);
    return PictureProblem::none;
  }
  rows_.reset(open_scratch_file());
  if (!rows_) return PictureProblem::scratch_failed;
  if (colour_counted()) {
    colour_row_.reset(new std::uint32_t[width_]);
    table_ = std::make_unique<ColourTable>();
  }
  // The only pictures without interlace to get this far are colour-counted, so table_ and
  // colour_row_ exist.
  if (!interlaced_) problem = decode_counted_rows(colours);
  if (interlaced_) {
    passes_.reset(open_scratch_file());
    // All passes must be in the file before any final row is assembled: row 0 of a wide enough
    // picture already takes pixels from passes 0, 1, 3 and 5.
    problem = passes_ ? decode_passes() : PictureProblem::scratch_failed;
    if (problem == PictureProblem::none) problem = assemble_passes(colours);
  }
  if (problem != PictureProblem::none) return problem;
  // Back to the start for next_row. C also requires a repositioning between writing to a stream
  // and reading from it.
  return seek_file(rows_.get(), 0) ? PictureProblem::none : PictureProblem::scratch_failed;
}

// Numbers the colours of colour_row_ into index_row_ and writes them to the rows file while
// they fit a palette. too_many_colours at once where the count reaches the cap.
PictureProblem PngReader::add_colours(std::uint32_t width, int& colours) {
  table_->add(colour_row_.get(), width, index_row_.get());
  if (table_->count() >= colour_cap) {
    colours = colour_cap;
    return PictureProblem::too_many_colours;
  }
  // Past 256 colours the numbers are useless, so writing stops while counting goes on. The rows
  // file is then incomplete, but end_count refuses the picture before it could be read.
  if (table_->count() <= 256 && std::fwrite(index_row_.get(), 1, width, rows_.get()) != width) {
    return PictureProblem::scratch_failed;
  }
  return PictureProblem::none;
}

// Called after the last row, when the count is final. Entries are split the way pack_colour joined
// them: 0x80FF0010 is red 16, green 0, blue 255, alpha 128.
PictureProblem PngReader::end_count(int& colours) {
  const int count = table_->count();
  if (count > 256) {
    colours = count;
    return PictureProblem::too_many_colours;
  }
  info_.entries = count;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t colour = table_->entry(i);
    info_.red[i] = static_cast<std::uint8_t>(colour);
    info_.green[i] = static_cast<std::uint8_t>(colour >> 8);
    info_.blue[i] = static_cast<std::uint8_t>(colour >> 16);
    info_.alpha[i] = static_cast<std::uint8_t>(colour >> 24);
  }
  info_.has_alpha = std::any_of(info_.alpha, info_.alpha + count,
                                [](std::uint8_t alpha) { return alpha != 255; });
  return PictureProblem::none;
}

PictureProblem PngReader::decode_counted_rows(int& colours) {
  start_pass(width_, height_);
  for (std::uint32_t y = 0; y < height_; ++y) {
    const unsigned char* row = next_unfiltered_row();
    if (row == nullptr) return PictureProblem::broken;
    row_colours(row, width_, form_, colour_row_.get());
    const PictureProblem problem = add_colours(width_, colours);
    if (problem != PictureProblem::none) return problem;
  }
  // Comes before end_count, so a damaged file with too many colours is reported as broken, unless
  // the count reached the cap and ended the loop first.
  if (!stream_.finish_image_data()) return PictureProblem::broken;
  return end_count(colours);
}

// Each pass's reduced rows, one after another in the pass file: a byte a pixel (the palette
// number), or for a colour-counted PNG the pixel's colour as this process stores it.
PictureProblem PngReader::decode_passes() {
  for (const Adam7Pass& pass : adam7_passes) {
    // In a 5 by 5 picture pass 1 is (5 - 4 + 7) / 8 = 1 pixel wide, and pass 2 is (5 + 3) / 4 = 2
    // wide and 1 high.
    const std::uint32_t width = pass_extent(width_, pass.x0, pass.dx);
    const std::uint32_t height = pass_extent(height_, pass.y0, pass.dy);
    if (width == 0 || height == 0) continue;  // an empty pass has no rows, nor filter bytes
    start_pass(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
      const unsigned char* row = next_unfiltered_row();
      if (row == nullptr) return PictureProblem::broken;
      bool written = false;
      if (colour_counted()) {
        row_colours(row, width, form_, colour_row_.get());
        written = std::fwrite(colour_row_.get(), 4, width, passes_.get()) == width;
      } else {
        unpack_samples(row, width, depth_, index_row_.get());
        written = std::fwrite(index_row_.get(), 1, width, passes_.get()) == width;
      }
      if (!written) return PictureProblem::scratch_failed;
    }
  }
  return stream_.finish_image_data() ? PictureProblem::none : PictureProblem::broken;
}

// The seven cursors share one file, so each refill first seeks to its own offset. Asking a pass
// for more rows than it has gives null, as a failed read does.
const unsigned char* PngReader::next_pass_row(PassCursor& cursor) {
  if (cursor.next == cursor.filled) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(cursor.buffer_rows, cursor.rows_left));
    if (count == 0 || !seek_file(passes_.get(), cursor.offset) ||
        std::fread(cursor.buffer.get(), cursor.row_size, count, passes_.get()) != count) {
      return nullptr;
    }
    cursor.offset += std::uint64_t{count} * cursor.row_size;
    cursor.rows_left -= count;
    cursor.filled = count;
    cursor.next = 0;
  }
  return cursor.buffer.get() + cursor.next++ * cursor.row_size;
}

// The final rows, each put together from the passes' rows that hold its pixels, into the rows
// file as palette numbers; a colour-counted PNG's colours are numbered here, in final order.
PictureProblem PngReader::assemble_passes(int& colours) {
  const bool counted = colour_counted();
  const std::size_t pixel_size = counted ? 4 : 1;
  PassCursor cursors[7];
  std::uint64_t offset = 0;
  for (int p = 0; p < 7; ++p) {
    const Adam7Pass& pass = adam7_passes[p];
    PassCursor& cursor = cursors[p];
    cursor.offset = offset;
    // A pass without columns wrote no rows, so its count must be 0 whatever its height; the
    // offsets then match the order in which decode_passes wrote.
    cursor.rows_left =
        pass_extent(width_, pass.x0, pass.dx) == 0 ? 0 : pass_extent(height_, pass.y0, pass.dy);
    cursor.row_size = pass_extent(width_, pass.x0, pass.dx) * pixel_size;
    offset += cursor.rows_left * cursor.row_size;
    // Rows of 1000 bytes are read 65 at a time, and a row larger than the block alone. The inner
    // max keeps an empty pass from dividing by zero.
    cursor.buffer_rows =
        std::max<std::size_t>(1, pass_block_bytes / std::max<std::size_t>(1, cursor.row_size));
    if (cursor.rows_left > 0)
      cursor.buffer.reset(new unsigned char[cursor.buffer_rows * cursor.row_size]);
  }
  // Seen as bytes, so that one copying loop serves pixels of one byte and of four.
  auto* final_row =
      counted ? reinterpret_cast<unsigned char*>(colour_row_.get()) : index_row_.get();
  // Between them the passes supply each pixel of a row exactly once, so nothing of the previous
  // row remains in final_row.
  for (std::uint32_t y = 0; y < height_; ++y) {
    for (int p = 0; p < 7; ++p) {
      const Adam7Pass& pass = adam7_passes[p];
      // y < pass.y0 is tested before the subtraction, which would wrap in unsigned arithmetic.
      // Pass 2, with y0 = 4 and dy = 8, supplies rows 4, 12, 20 and so on.
      if (cursors[p].row_size == 0 || y < pass.y0 || (y - pass.y0) % pass.dy != 0) continue;
      const unsigned char* row = next_pass_row(cursors[p]);
      if (row == nullptr) return PictureProblem::scratch_failed;
      const std::size_t count = cursors[p].row_size / pixel_size;
      for (std::size_t i = 0; i < count; ++i) {
        // In pass 3, with x0 = 2 and dx = 4, pixel i = 2 lands in column 10.
        std::memcpy(final_row + (pass.x0 + i * pass.dx) * pixel_size, row + i * pixel_size,
                    pixel_size);
      }
    }
    if (counted) {
      const PictureProblem problem = add_colours(width_, colours);
      if (problem != PictureProblem::none) return problem;
    } else if (std::fwrite(final_row, 1, width_, rows_.get()) != width_) {
      return PictureProblem::scratch_failed;
    }
  }
  return counted ? end_count(colours) : PictureProblem::none;
}

// Makes a failure last: every later next_row returns false without touching the stream or the file
// again.
bool PngReader::fail() {
  failed_ = true;
  return false;
}

bool PngReader::next_row(std::uint8_t* row) {
  if (failed_ || rows_given_ >= height_) return false;
  // Counted before the row is fetched, so that the test below recognises the last row.
  ++rows_given_;
  if (!direct_) return std::fread(row, 1, width_, rows_.get()) == width_ || fail();
  const unsigned char* data = next_unfiltered_row();
  if (data == nullptr) return fail();
  unpack_samples(data, width_, depth_, row);
  // What follows the image data is checked with the last row, which can therefore be refused
  // although its samples are already in `row`.
  if (rows_given_ == height_ && !stream_.finish_image_data()) return fail();
  return true;
}
