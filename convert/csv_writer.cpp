#include "convert/csv_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "convert/value_formatter.h"

CsvWriter::CsvWriter(ByteSink& sink, std::size_t buffer_size, bool background)
    : capacity_(std::max<std::size_t>(buffer_size, 64)), blocks_(sink, capacity_, background) {}

char* CsvWriter::reserve(std::size_t size) {
  if (capacity_ - used_ < size) write_out();
  return blocks_.block() + used_;
}

void CsvWriter::write_out() {
  if (used_ == 0) return;
  blocks_.hand_over(used_);
  used_ = 0;
}

void CsvWriter::write_size_line(std::int32_t width, std::int32_t height) {
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%d,%d\n", width, height);
  const auto size = static_cast<std::size_t>(length);
  std::memcpy(reserve(size), line, size);
  used_ += size;
}

void CsvWriter::write_values_line(const std::uint8_t* values, std::size_t count) {
  write_values_lines(values, count, 0, 1);
}

void CsvWriter::write_values_lines(const std::uint8_t* values, std::size_t count,
                                   std::size_t stride, std::size_t lines) {
  // The most bytes a line can take.
  const std::size_t line_room = std::max<std::size_t>(count * max_value_text, 1);
  while (lines > 0) {
    // As many lines as surely fit in the block go in a loop that keeps the block's end in a
    // register (a store through char* could change any member, so the compiler would reload
    // them every line): narrow rows cost a few instructions each.
    const std::size_t left = capacity_ - used_;  // a long line may have left none
    const std::size_t fitting = std::min(lines, left / line_room);
    char* const start = blocks_.block();
    char* end = start + used_;
    for (std::size_t i = 0; i < fitting; ++i, values += stride) {
      end = format_values(end, values, count);
      if (count == 0) {
        *end++ = '\n';
      } else {
        end[-1] = '\n';  // the last value's comma becomes the line end
      }
    }
    used_ = static_cast<std::size_t>(end - start);
    lines -= fitting;
    if (lines > 0) {  // the next line goes to the next block, or in chunks
      write_long_line(values, count);
      values += stride;
      --lines;
    }
  }
}

void CsvWriter::write_long_line(const std::uint8_t* values, std::size_t count) {
  const bool empty = count == 0;
  // A row goes in one piece when the buffer can hold it, else in chunks that fit; a value never
  // needs more than max_value_text bytes.
  const std::size_t chunk_values = capacity_ / max_value_text - 1;
  while (count > 0) {
    const std::size_t chunk = std::min(count, chunk_values);
    char* const start = reserve(chunk * max_value_text);
    used_ += static_cast<std::size_t>(format_values(start, values, chunk) - start);
    values += chunk;
    count -= chunk;
  }
  if (empty) {
    *reserve(1) = '\n';
    ++used_;
  } else {
    blocks_.block()[used_ - 1] = '\n';  // the last value's comma becomes the line end
  }
}

bool CsvWriter::finish() {
  write_out();
  return blocks_.finish();
}

void write_palette_lines(CsvWriter& writer, const PaletteTables& palette) {
  writer.write_values_line(palette.blue, palette_size);
  writer.write_values_line(palette.green, palette_size);
  writer.write_values_line(palette.red, palette_size);
}

// A step takes at most about this many bytes of rows, so that narrow rows go many to a call.
constexpr std::size_t step_bytes = 4096;

namespace {

// Calls `convert_step(rows_in_step)` for steps of at most `rows_per_step` rows, after telling
// `progress` of each. 64-bit, so that a height of 2147483647 ends after its last row.
template <typename ConvertStep>
void in_steps(std::int64_t rows, std::size_t rows_per_step, RowProgress progress,
              ConvertStep convert_step) {
  for (std::int64_t first = 1; first <= rows;) {
    const auto step_rows = static_cast<std::size_t>(
        std::min(rows - first + 1, static_cast<std::int64_t>(rows_per_step)));
    progress(first, static_cast<std::int64_t>(step_rows));
    convert_step(step_rows);
    first += static_cast<std::int64_t>(step_rows);
  }
}

std::size_t pixels_of(std::int32_t width) {
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

}  // namespace

void write_pixel_rows(ByteReader& reader, CsvWriter& writer, std::int32_t width, std::int64_t rows,
                      RowProgress progress) {
  const std::size_t pixels = pixels_of(width);
  const std::size_t row_size = pixels + static_cast<std::size_t>(row_padding(width));
  const std::size_t rows_per_step = std::max<std::size_t>(1, step_bytes / (row_size + 1));
  const std::unique_ptr<unsigned char[]> scratch(new unsigned char[rows_per_step * row_size + 1]);
  in_steps(rows, rows_per_step, progress, [&](std::size_t step_rows) {
    writer.write_values_lines(reader.take(step_rows * row_size, scratch.get()), pixels, row_size,
                              step_rows);
  });
}

void write_rle8_rows(ByteReader& reader, CsvWriter& writer, std::int32_t width, std::int64_t rows,
                     RowProgress progress) {
  const std::size_t pixels = pixels_of(width);
  const std::size_t rows_per_step = std::max<std::size_t>(1, step_bytes / (pixels + 1));
  const std::unique_ptr<std::uint8_t[]> step(new std::uint8_t[rows_per_step * pixels + 1]);
  Rle8Rows decoder(reader, width);
  in_steps(rows, rows_per_step, progress, [&](std::size_t step_rows) {
    for (std::size_t row = 0; row < step_rows; ++row) decoder.next(step.get() + row * pixels);
    writer.write_values_lines(step.get(), pixels, pixels, step_rows);
  });
}
