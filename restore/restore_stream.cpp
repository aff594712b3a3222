#include "restore/restore_stream.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

namespace {

// The bytes of one batch of rows: a few rows of the widest picture, many of a narrow one.
constexpr std::size_t rows_batch_size = std::size_t{64} * 1024;

}  // namespace

BitmapWriter::RowOrder row_order(const CsvReader& sheet, std::int32_t height) {
  return BitmapWriter::order_of(height, sheet.rows_from_top());
}

bool restore_stream(CsvReader& sheet, PictureWriter& writer, std::int32_t width,
                    std::int32_t height, RowCounter counter) {
  std::uint8_t palette[4][palette_values];  // blue, green, red and, where line 1 says so, alpha
  const auto read_line = [&sheet](std::uint8_t* line) { return sheet.read_palette_line(line); };
  const std::size_t lines = sheet.alpha_line() ? 4 : 3;
  if (!std::all_of(std::begin(palette), std::begin(palette) + lines, read_line)) return false;
  writer.write_start(
      width, height,
      {palette[0], palette[1], palette[2], sheet.alpha_line() ? palette[3] : nullptr},
      sheet.rows_from_top());
  const auto row_width = static_cast<std::size_t>(width);
  // Rows are read a batch at a time, so that narrow rows cost little each.
  const std::size_t batch =
      std::max<std::size_t>(1, rows_batch_size / std::max<std::size_t>(row_width, 1));
  const std::unique_ptr<std::uint8_t[]> rows_read(new std::uint8_t[batch * row_width]);
  const std::int64_t rows = bitmap_rows(height);
  for (std::int64_t number = 1; number <= rows;) {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(batch), rows - number + 1));
    const std::size_t got = sheet.read_rows(rows_read.get(), row_width, wanted);
    counter(number, static_cast<std::int64_t>(got < wanted ? got + 1 : got));
    // Once a cell is refused, the rest is only read, for its further refused cells.
    if (sheet.refused_cells().count == 0) {
      for (std::size_t i = 0; i < got; ++i) writer.write_row(rows_read.get() + i * row_width);
    }
    if (got < wanted) return false;
    number += static_cast<std::int64_t>(got);
  }
  return sheet.read_end() && sheet.refused_cells().count == 0;
}
