// Fuzz target: one input is a whole GIF file. It is read twice by GifReader, from memory:
// once in large blocks with an interlaced image held in memory, once in blocks of 1 to 16
// bytes handed out in pieces of 1 to 16 with an interlaced image in a scratch file. Both
// readings must agree in everything: the problem, the size, the palette, every row, where the
// rows stop and the images left after the first. What the screen descriptor says is checked
// against the input's own bytes: the width and height (bytes 6 to 9, low byte first), a screen
// wider than 16384 refused as too wide, and a palette of a power of two from 2 to 256 entries.
//
// The last input byte, which a GIF past its trailer never reads, picks the small block and
// piece sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gif/gif_reader.h"
#include "tests/memory_io.h"

namespace {

// A screen of 16384 by 65535 would turn every input into a time-out: at most this many pixels
// of rows are read. The rest of the image is then passed over as images_left does it.
constexpr std::size_t pixel_budget = std::size_t{1} << 20;

void require(bool holds) {
  if (!holds) std::abort();
}

struct Reading {
  PictureProblem problem = PictureProblem::none;
  PictureInfo info;
  std::vector<std::uint8_t> pixels;
  std::int64_t rows = 0;  // rows read before the first that failed
  int images_left = 0;
};

Reading read(const std::string& bytes, std::size_t block_size, std::size_t piece,
             std::size_t in_memory_pixels) {
  test::MemorySource source(bytes, piece);
  GifReader reader(source, block_size, in_memory_pixels);
  Reading reading;
  int colours = -7;
  reading.problem = reader.open(colours);
  require(colours == -7);
  if (reading.problem != PictureProblem::none) return reading;
  reading.info = reader.info();
  const auto width = static_cast<std::size_t>(reading.info.width);
  std::vector<std::uint8_t> row(width + 1);
  row[width] = 0xA5;  // a guard: a row is exactly `width` bytes
  const std::size_t rows = std::min(static_cast<std::size_t>(reading.info.height),
                                    std::max<std::size_t>(1, pixel_budget / width));
  for (std::size_t y = 0; y < rows && reader.next_row(row.data()); ++y) {
    reading.pixels.insert(reading.pixels.end(), row.data(), row.data() + width);
    ++reading.rows;
  }
  require(row[width] == 0xA5);
  reading.images_left = reader.images_left();
  require(reading.images_left >= -1);
  require(reader.images_left() == reading.images_left);
  require(!reader.next_row(row.data()));
  return reading;
}

unsigned le16(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  return offset + 1 < size ? static_cast<unsigned>(data[offset] | data[offset + 1] << 8) : 0U;
}

void check_against_the_header(const Reading& reading, const std::uint8_t* data, std::size_t size) {
  const bool gif = size >= 13 && std::memcmp(data, "GIF", 3) == 0 &&
                   (std::memcmp(data + 3, "87a", 3) == 0 || std::memcmp(data + 3, "89a", 3) == 0);
  const unsigned width = le16(data, size, 6);
  const unsigned height = le16(data, size, 8);
  if (gif && width > GifReader::max_width) require(reading.problem == PictureProblem::too_wide);
  if (reading.problem == PictureProblem::too_wide) require(gif && width > GifReader::max_width);
  if (reading.problem != PictureProblem::none) return;
  require(gif);
  require(reading.info.width == static_cast<std::int32_t>(width) && width > 0);
  require(reading.info.height == static_cast<std::int32_t>(height) && height > 0);
  const int entries = reading.info.entries;
  require(entries >= 2 && entries <= 256 && (entries & (entries - 1)) == 0);
  int transparent = 0;
  for (int i = 0; i < 256; ++i) {
    require(reading.info.alpha[i] == 0 || reading.info.alpha[i] == 255);
    if (reading.info.alpha[i] == 0) ++transparent;
    if (i >= entries) {
      require(reading.info.red[i] == 0 && reading.info.green[i] == 0 && reading.info.blue[i] == 0 &&
              reading.info.alpha[i] == 255);
    }
  }
  require(transparent <= 1 && reading.info.has_alpha == (transparent == 1));
}

bool same(const Reading& a, const Reading& b) {
  return a.problem == b.problem && a.info.width == b.info.width && a.info.height == b.info.height &&
         a.info.entries == b.info.entries && a.info.has_alpha == b.info.has_alpha &&
         std::memcmp(a.info.red, b.info.red, 256) == 0 &&
         std::memcmp(a.info.green, b.info.green, 256) == 0 &&
         std::memcmp(a.info.blue, b.info.blue, 256) == 0 &&
         std::memcmp(a.info.alpha, b.info.alpha, 256) == 0 && a.rows == b.rows &&
         a.pixels == b.pixels && a.images_left == b.images_left;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const unsigned pick = size > 0 ? data[size - 1] : 0;
  const Reading large = read(bytes, ByteReader::default_block_size, std::size_t{1} << 20,
                             GifReader::default_in_memory_pixels);
  const Reading small = read(bytes, 1 + (pick & 15), 1 + (pick >> 4), 0);
  require(same(large, small));
  check_against_the_header(large, data, size);
  return 0;
}
