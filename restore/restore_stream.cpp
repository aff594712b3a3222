#include "restore/restore_stream.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

bool restore_stream(SheetReader& sheet, BitmapWriter& writer, std::int32_t width,
                    std::int32_t height, RowCounter counter) {
  std::uint8_t palette[3][palette_values];  // blue, green, red
  const auto read_line = [&sheet](std::uint8_t* line) { return sheet.read_palette_line(line); };
  if (!std::all_of(std::begin(palette), std::end(palette), read_line)) return false;
  writer.write_start(width, height, palette[0], palette[1], palette[2]);
  const auto row_width = static_cast<std::size_t>(width);
  const std::unique_ptr<std::uint8_t[]> row(new std::uint8_t[row_width]);
  const std::int64_t rows = bitmap_rows(height);
  for (std::int64_t number = 1; number <= rows; ++number) {
    counter(number);
    if (!sheet.read_row(row.get(), row_width)) return false;
    writer.write_row(row.get());
  }
  return sheet.read_end();
}
