#include "convert/csv_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Each value's text is its digits and a comma, at most 4 bytes: the low 32 bits of its table
// entry hold them (in memory order), the bits above hold their count. A value is then written
// with one 4-byte store, and the output steps on by its real length.
constexpr std::array<std::uint64_t, 256> make_decimal_table() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned char text[4] = {};
    unsigned length = 0;
    if (value >= 100) text[length++] = static_cast<unsigned char>('0' + value / 100);
    if (value >= 10) text[length++] = static_cast<unsigned char>('0' + value / 10 % 10);
    text[length++] = static_cast<unsigned char>('0' + value % 10);
    text[length++] = ',';
    std::uint32_t bytes = 0;  // little-endian: text[0] is the lowest byte
    for (unsigned i = 4; i-- > 0;) bytes = bytes << 8 | text[i];
    table[value] = bytes | std::uint64_t{length} << 32;
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> decimal_table = make_decimal_table();

constexpr std::size_t max_slot = 4;

inline char* put_value(char* out, std::uint64_t entry) {
  const auto text = static_cast<std::uint32_t>(entry);
  std::memcpy(out, &text, sizeof text);
  return out + (entry >> 32);
}

// Writes `count` values with their commas; returns the new end of the output.
char* format_values(char* out, const std::uint8_t* values, std::size_t count) {
  std::size_t i = 0;
  // Four at a time, with the table loads ahead of the stores: a store through char* could
  // alias the table, so the compiler would not move a load above it by itself.
  for (; i + 4 <= count; i += 4) {
    const std::uint64_t a = decimal_table[values[i]];
    const std::uint64_t b = decimal_table[values[i + 1]];
    const std::uint64_t c = decimal_table[values[i + 2]];
    const std::uint64_t d = decimal_table[values[i + 3]];
    out = put_value(put_value(put_value(put_value(out, a), b), c), d);
  }
  for (; i < count; ++i) out = put_value(out, decimal_table[values[i]]);
  return out;
}

}  // namespace

CsvWriter::CsvWriter(ByteSink& sink, std::size_t buffer_size)
    : sink_(sink),
      capacity_(std::max<std::size_t>(buffer_size, 64)),
      buffer_(new char[capacity_]) {}

char* CsvWriter::reserve(std::size_t size) {
  if (capacity_ - used_ < size) write_out();
  return buffer_.get() + used_;
}

void CsvWriter::write_out() {
  if (used_ == 0) return;
  if (!sink_.write(buffer_.get(), used_)) failed_ = true;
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
  if (capacity_ - used_ <= count * max_slot) {
    write_long_line(values, count);
    return;
  }
  char* const start = buffer_.get() + used_;
  char* end = format_values(start, values, count);
  if (count == 0) {
    *end++ = '\n';
  } else {
    end[-1] = '\n';  // the last value's comma becomes the line end
  }
  used_ += static_cast<std::size_t>(end - start);
}

void CsvWriter::write_long_line(const std::uint8_t* values, std::size_t count) {
  // Values go in chunks that fit the buffer; a line never needs more than 4 bytes a value.
  const std::size_t chunk_values = capacity_ / max_slot - 1;
  const bool empty = count == 0;
  while (count > 0) {
    const std::size_t chunk = std::min(count, chunk_values);
    char* const start = reserve(chunk * max_slot);
    used_ += static_cast<std::size_t>(format_values(start, values, chunk) - start);
    values += chunk;
    count -= chunk;
  }
  if (empty) {
    *reserve(1) = '\n';
    ++used_;
  } else {
    buffer_[used_ - 1] = '\n';
  }
}

bool CsvWriter::finish() {
  write_out();
  return !failed_;
}
