/*
 * Turns a GIF's first image into rows of palette numbers as wide as the logical screen. Opening
 * takes the header, colour tables, extensions and image descriptor in file order and stops at the
 * pixel data, or decodes that too when the image is interlaced. Rows are then handed out top
 * first, from the decoder or from the held pixels. Parser and decoder draw on the same bytes, so
 * counting the later images ends the rows.
 */
#include "gif/gif_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "io/platform.h"

namespace {

constexpr unsigned extension_introducer = 0x21;
constexpr unsigned image_separator = 0x2C;
constexpr unsigned trailer = 0x3B;
constexpr unsigned graphic_control_label = 0xF9;
constexpr unsigned plain_text_label = 0x01;

constexpr unsigned colour_table_flag = 0x80;  // in the screen's and the image's packed fields
constexpr unsigned interlace_flag = 0x40;
constexpr unsigned transparent_flag = 0x01;

// The low three bits n stand for 2 << n entries: 0 gives 2, and 7 gives 256, the most there can
// be.
int colour_table_entries(unsigned packed) { return 2 << (packed & 7); }

}  // namespace

GifReader::GifReader(ByteSource& source, std::size_t block_size, std::size_t in_memory_pixels)
    : reader_(source, block_size),
      bytes_(reader_),
      lzw_(bytes_),
      in_memory_pixels_(std::min(in_memory_pixels, default_in_memory_pixels)) {}

PictureProblem GifReader::open(int& /*colours*/) {
  if (opened_ || failed_) return PictureProblem::broken;  // opened once only
  const PictureProblem problem = read_to_first_image();
  if (problem != PictureProblem::none) {
    failed_ = true;
    return problem;
  }
  opened_ = true;
  return PictureProblem::none;
}

// Fills all 256 places whatever the table's size, since a local table is read over the global one:
// after a local table of 4 entries, places 4 to 255 are black and opaque, not left over from the
// global table.
void GifReader::read_colour_table(int entries) {
  for (int i = 0; i < 256; ++i) {
    const bool in_table = i < entries;
    info_.red[i] = static_cast<std::uint8_t>(in_table ? bytes_.byte() : 0);
    info_.green[i] = static_cast<std::uint8_t>(in_table ? bytes_.byte() : 0);
    info_.blue[i] = static_cast<std::uint8_t>(in_table ? bytes_.byte() : 0);
    info_.alpha[i] = 255;
  }
  info_.entries = entries;
}

void GifReader::read_graphic_control(bool& transparent, unsigned& transparent_index) {
  const unsigned size = bytes_.byte();
  transparent = false;
  // Going on to skip_sub_blocks() here would take the next block's introducer for a sub-block
  // size.
  if (size == 0) return;  // the terminator at once: no fields
  if (size >= 4) {
    const unsigned packed = bytes_.byte();
    bytes_.le16();  // discard the delay time
    transparent_index = bytes_.byte();
    transparent = (packed & transparent_flag) != 0;
    bytes_.skip(size - 4);
  } else {
    bytes_.skip(size);  // too short to hold the fields: taken as none
  }
  bytes_.skip_sub_blocks();
}

PictureProblem GifReader::read_to_first_image() {
  static const char signature[] = "GIF";
  char header[6];
  std::generate(std::begin(header), std::end(header),
                [this] { return static_cast<char>(bytes_.byte()); });
  if (bytes_.cut() || std::memcmp(header, signature, 3) != 0) return PictureProblem::broken;
  if (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0) {
    return PictureProblem::unsupported;
  }
  const unsigned screen_width = bytes_.le16();
  const unsigned screen_height = bytes_.le16();
  const unsigned screen_packed = bytes_.byte();
  const unsigned background = bytes_.byte();
  bytes_.byte();  // discard the pixel aspect ratio
  if (bytes_.cut()) return PictureProblem::broken;
  if (screen_width > max_width) return PictureProblem::too_wide;
  if (screen_width == 0 || screen_height == 0) return PictureProblem::broken;
  info_.width = static_cast<std::int32_t>(screen_width);
  info_.height = static_cast<std::int32_t>(screen_height);
  const bool global_table = (screen_packed & colour_table_flag) != 0;
  if (global_table) read_colour_table(colour_table_entries(screen_packed));

  bool transparent = false;
  unsigned transparent_index = 0;
  for (;;) {
    const unsigned introducer = bytes_.byte();
    if (bytes_.cut()) return PictureProblem::broken;
    if (introducer == image_separator) break;
    if (introducer != extension_introducer) return PictureProblem::broken;  // the trailer too
    const unsigned label = bytes_.byte();
    if (label == graphic_control_label) {
      read_graphic_control(transparent, transparent_index);
    } else {
      // A graphic control extension before plain text is the text's, not the image's.
      if (label == plain_text_label) transparent = false;
      bytes_.skip_sub_blocks();
    }
  }

  left_ = bytes_.le16();
  top_ = bytes_.le16();
  image_width_ = bytes_.le16();
  image_height_ = bytes_.le16();
  const unsigned image_packed = bytes_.byte();
  interlaced_ = (image_packed & interlace_flag) != 0;
  const bool local_table = (image_packed & colour_table_flag) != 0;
  if (local_table) read_colour_table(colour_table_entries(image_packed));
  const unsigned minimum_code_size = bytes_.byte();
  if (bytes_.cut()) return PictureProblem::broken;
  if (!local_table && !global_table) return PictureProblem::unsupported;
  if (!lzw_.start(minimum_code_size)) return PictureProblem::broken;

  // info_.entries is by now the size of the table in use. With 4 entries, a transparent index of 7
  // is ignored and uncovered pixels take the background index.
  if (transparent && transparent_index < static_cast<unsigned>(info_.entries)) {
    info_.alpha[transparent_index] = 0;
    info_.has_alpha = true;
    fill_ = static_cast<std::uint8_t>(transparent_index);
  } else {
    fill_ = static_cast<std::uint8_t>(global_table ? background : 0);
  }
  // The test keeps the unsigned subtractions from wrapping. On a screen 100 wide, an image 30 wide
  // at 90 shows 10 pixels a row; at 100 or beyond nothing shows and the shown sizes stay 0.
  if (left_ < screen_width && top_ < screen_height) {
    shown_width_ = std::min(image_width_, screen_width - left_);
    shown_height_ = std::min(image_height_, screen_height - top_);
  }
  if (shown_width_ == 0 || shown_height_ == 0) shown_width_ = shown_height_ = 0;
  return interlaced_ ? read_interlaced() : PictureProblem::none;
}

// Rows arrive in pass order and are stored at their final place: for 10 rows that is 0, 8, then 4,
// then 2, 6, then 1, 3, 5, 7, 9. Decoding stops once the last shown row is held.
PictureProblem GifReader::read_interlaced() {
  const std::size_t shown_pixels = std::size_t{shown_width_} * shown_height_;
  if (shown_pixels == 0) return PictureProblem::none;
  if (shown_pixels < in_memory_pixels_) {
    held_.reset(new std::uint8_t[shown_pixels]);
  } else {
    scratch_.reset(open_scratch_file());
    if (!scratch_) return PictureProblem::scratch_failed;
    line_.reset(new std::uint8_t[shown_width_]);
  }
  struct Pass {
    std::uint32_t first_row;
    std::uint32_t step;
  };
  static constexpr Pass passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  std::uint32_t rows_held = 0;
  // Unshown pixels are added up here and skipped only when another shown row needs them. With an
  // image 20 wide showing 12, a shown row leaves 8, and a row below the screen raises that to 28.
  std::uint64_t to_skip = 0;
  for (const Pass& pass : passes) {
    for (std::uint32_t row = pass.first_row; row < image_height_ && rows_held < shown_height_;
         row += pass.step) {
      if (row >= shown_height_) {
        to_skip += image_width_;
        continue;
      }
      const std::size_t offset = std::size_t{row} * shown_width_;
      std::uint8_t* pixels = scratch_ ? line_.get() : held_.get() + offset;
      if (!lzw_.skip(to_skip) || !lzw_.decode(pixels, shown_width_)) return PictureProblem::broken;
      to_skip = image_width_ - shown_width_;
      ++rows_held;
      if (scratch_ && (!seek_file(scratch_.get(), offset) ||
                       std::fwrite(pixels, 1, shown_width_, scratch_.get()) != shown_width_)) {
        return PictureProblem::scratch_failed;
      }
    }
  }
  // Going from writing to reading needs the flush and the seek; from the start, shown_row() can
  // then read row after row without seeking.
  if (scratch_ && (std::fflush(scratch_.get()) != 0 || !seek_file(scratch_.get(), 0))) {
    return PictureProblem::scratch_failed;
  }
  return PictureProblem::none;
}

// Called only for rows inside the shown part, so the subtraction cannot wrap. The scratch file and
// the decoder deliver their next row whatever its number, which works because next_row() moves
// down one row at a time.
bool GifReader::shown_row(std::uint8_t* at) {
  const std::uint32_t image_row = next_screen_row_ - top_;
  if (scratch_) return std::fread(at, 1, shown_width_, scratch_.get()) == shown_width_;
  if (held_) {
    std::memcpy(at, held_.get() + std::size_t{image_row} * shown_width_, shown_width_);
    return true;
  }
  if (!lzw_.skip(pixels_to_skip_) || !lzw_.decode(at, shown_width_)) return false;
  pixels_to_skip_ = image_width_ - shown_width_;
  return true;
}

bool GifReader::next_row(std::uint8_t* row) {
  if (!opened_ || failed_ || next_screen_row_ >= static_cast<std::uint32_t>(info_.height)) {
    return false;
  }
  // The fill goes in first and the image over it: with a screen 10 wide, left_ 3 and shown_width_
  // 4, pixels 3 to 6 come from the image.
  std::memset(row, fill_, static_cast<std::size_t>(info_.width));
  const bool shown = next_screen_row_ >= top_ && next_screen_row_ - top_ < shown_height_;
  if (shown && !shown_row(row + left_)) {
    failed_ = true;
    return false;
  }
  ++next_screen_row_;
  return true;
}

int GifReader::images_left() {
  if (counted_) return count_;
  counted_ = true;
  failed_ = true;  // the image data is passed over: no row after this
  // finish() moves the stream past the first image's data, however much of it was decoded, to the
  // next block's introducer.
  if (!opened_ || !lzw_.finish()) return count_ = -1;
  int images = 0;
  for (;;) {
    const unsigned introducer = bytes_.byte();
    if (bytes_.cut()) return count_ = -1;
    if (introducer == trailer) break;
    if (introducer == extension_introducer) {
      bytes_.byte();  // discard the label
    } else if (introducer == image_separator) {
      bytes_.skip(8);  // discard the image's place and size
      const unsigned packed = bytes_.byte();
      if ((packed & colour_table_flag) != 0) {
        // Three bytes an entry: a packed field of 0x81 means 4 entries, so 12 bytes.
        bytes_.skip(std::uint64_t{3} * static_cast<unsigned>(colour_table_entries(packed)));
      }
      bytes_.byte();  // discard the minimum code size
      if (images < INT_MAX) ++images;
    } else {
      return count_ = -1;
    }
    // Extension contents and image data are both chains of sub-blocks, so one call passes over
    // either.
    bytes_.skip_sub_blocks();
    if (bytes_.cut()) return count_ = -1;
  }
  return count_ = images;
}
