#include "csv/csv_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "csv/value_formatter.h"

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

void CsvWriter::write_size_line(std::int32_t width, std::int32_t height, SizeLineWords words) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%d,%d%s%s%s%s\n", width, height,
                                   words.rows_from_top || words.alpha ? "," : "",
                                   words.rows_from_top ? top_down_marker : "",
                                   words.alpha ? "," : "", words.alpha ? alpha_marker : "");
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
