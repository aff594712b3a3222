// Where palgrid's lines go: the size line, the three palette lines, then one line per pixel
// row, in that order. A CSV writer makes them text lines; a workbook writer, sheet rows.
#pragma once

#include <cstddef>
#include <cstdint>

class GridWriter {
 public:
  virtual ~GridWriter() = default;

  // Line 1: the width and the height.
  virtual void write_size_line(std::int32_t width, std::int32_t height) = 0;

  // One line of `count` values 0 to 255.
  virtual void write_values_line(const std::uint8_t* values, std::size_t count) = 0;

  // `lines` lines of `count` values each, the first at `values`, each next one `stride` bytes on.
  virtual void write_values_lines(const std::uint8_t* values, std::size_t count, std::size_t stride,
                                  std::size_t lines) = 0;

  // Writes out what is buffered and waits for every write: when it returns, no write is under
  // way. True when every write to the sink succeeded.
  virtual bool finish() = 0;
};
