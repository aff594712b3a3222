// Writes the CSV: decimal values separated by "," with a line feed after each line. The bytes
// are those of printf's "%d" for each value, "," between values and "\n" at the line's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/block_writer.h"
#include "io/byte_sink.h"
#include "io/grid_writer.h"

// Collects CSV lines in blocks and hands them to the sink in large writes, on a thread of its
// own when `background` is set (see BlockWriter). A failed write is remembered: the run goes
// on, and finish() reports it.
class CsvWriter : public GridWriter {
 public:
  // Large, so that blocks pass to the writing thread seldom; small enough that the three
  // blocks the writer holds keep the peak below 4 MiB.
  static constexpr std::size_t default_buffer_size = std::size_t{512} * 1024;

  explicit CsvWriter(ByteSink& sink, std::size_t buffer_size = default_buffer_size,
                     bool background = false);

  // Line 1: "%d,%d\n".
  void write_size_line(std::int32_t width, std::int32_t height, SizeLineWords words) override;

  // One line of `count` values 0 to 255; an empty line when count is 0.
  void write_values_line(const std::uint8_t* values, std::size_t count) override;

  // `lines` lines of `count` values each, the first at `values`, each next one `stride` bytes on.
  void write_values_lines(const std::uint8_t* values, std::size_t count, std::size_t stride,
                          std::size_t lines) override;

  // Writes out what is buffered and waits for every write: when it returns, no write is under
  // way. True when every write to the sink succeeded.
  bool finish() override;

 private:
  // A line that does not fit in the rest of the block: written in chunks that fit.
  void write_long_line(const std::uint8_t* values, std::size_t count);
  char* reserve(std::size_t size);
  void write_out();

  std::size_t capacity_;
  BlockWriter blocks_;
  std::size_t used_ = 0;
};
