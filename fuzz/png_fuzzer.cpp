// Fuzz target: one input is a whole PNG file. It is read twice by the PNG reader, once in
// pieces of one size and once in pieces of another (the first input byte picks them), and both
// readings must agree: the same problem, the same size and palette, the same rows and the same
// row where they stop. What a reading gives must be within its contract: a size of 1 to 16384
// columns, 1 to 256 entries with every entry past them black and opaque, has_alpha exactly when
// an entry is not opaque, and for too_many_colours a count of 257 to the cap. Rows end at the
// first broken one: none after it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png/png_reader.h"
#include "tests/memory_io.h"

namespace {

struct Reading {
  PictureProblem problem = PictureProblem::none;
  int colours = 0;
  PictureInfo info;
  std::vector<std::uint8_t> rows;
  std::int64_t rows_given = 0;
};

void check_info(const PictureInfo& info) {
  if (info.width < 1 || info.width > 16384 || info.height < 1) std::abort();
  if (info.entries < 1 || info.entries > 256) std::abort();
  bool alpha = false;
  for (int i = 0; i < 256; ++i) {
    if (i < info.entries) {
      alpha = alpha || info.alpha[i] != 255;
    } else if (info.red[i] != 0 || info.green[i] != 0 || info.blue[i] != 0 ||
               info.alpha[i] != 255) {
      std::abort();
    }
  }
  if (alpha != info.has_alpha) std::abort();
}

Reading read(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  test::MemorySource source(std::string(reinterpret_cast<const char*>(data), size), piece);
  PngReader reader(source);
  Reading out;
  out.problem = reader.open(out.colours);
  if (out.problem == PictureProblem::too_many_colours &&
      (out.colours <= 256 || out.colours > PngReader::colour_cap)) {
    std::abort();
  }
  if (out.problem != PictureProblem::none) return out;
  out.info = reader.info();
  check_info(out.info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(out.info.width));
  while (out.rows_given < out.info.height && reader.next_row(row.data())) {
    ++out.rows_given;
    // Only the first rows are kept for the comparison: a tall picture's are many.
    if (out.rows.size() < (std::size_t{1} << 20))
      out.rows.insert(out.rows.end(), row.begin(), row.end());
  }
  // After the last row, or after a broken one, no row is given.
  if (reader.next_row(row.data())) std::abort();
  return out;
}

// Field by field: the padding between them holds whatever the stack held.
bool same_info(const PictureInfo& a, const PictureInfo& b) {
  return a.width == b.width && a.height == b.height && a.entries == b.entries &&
         a.has_alpha == b.has_alpha && std::memcmp(a.red, b.red, sizeof a.red) == 0 &&
         std::memcmp(a.green, b.green, sizeof a.green) == 0 &&
         std::memcmp(a.blue, b.blue, sizeof a.blue) == 0 &&
         std::memcmp(a.alpha, b.alpha, sizeof a.alpha) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t pieces[] = {1, 7, 4096, std::size_t{1} << 20};
  const unsigned choice = size > 0 ? data[0] : 0;
  const Reading first = read(data, size, pieces[choice % 4]);
  const Reading second = read(data, size, pieces[(choice / 4 + 1 + choice % 4) % 4]);
  if (first.problem != second.problem || first.colours != second.colours ||
      first.rows_given != second.rows_given || first.rows != second.rows ||
      !same_info(first.info, second.info)) {
    std::abort();
  }
  return 0;
}
