#include "convert/csv_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Each value's digits and a comma in a 4-byte slot, so that one value is one 4-byte copy
// followed by a step of its real length.
struct DecimalSlot {
  char text[4];
  std::uint8_t length;  // digits + comma
};

constexpr std::array<DecimalSlot, 256> make_decimal_table() {
  std::array<DecimalSlot, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    DecimalSlot& slot = table[value];
    std::uint8_t n = 0;
    if (value >= 100) slot.text[n++] = static_cast<char>('0' + value / 100);
    if (value >= 10) slot.text[n++] = static_cast<char>('0' + value / 10 % 10);
    slot.text[n++] = static_cast<char>('0' + value % 10);
    slot.text[n++] = ',';
    slot.length = n;
  }
  return table;
}

constexpr std::array<DecimalSlot, 256> decimal_table = make_decimal_table();

constexpr std::size_t max_slot = 4;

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
  const bool empty = count == 0;
  // Values go in chunks that fit the buffer; a line never needs more than 4 bytes a value.
  const std::size_t chunk_values = capacity_ / max_slot - 1;
  while (count > 0) {
    const std::size_t chunk = std::min(count, chunk_values);
    char* out = reserve(chunk * max_slot);
    char* const start = out;
    for (std::size_t i = 0; i < chunk; ++i) {
      const DecimalSlot& slot = decimal_table[values[i]];
      std::memcpy(out, slot.text, max_slot);
      out += slot.length;
    }
    used_ += static_cast<std::size_t>(out - start);
    values += chunk;
    count -= chunk;
  }
  if (empty) {
    *reserve(1) = '\n';
    ++used_;
  } else {
    buffer_[used_ - 1] = '\n';  // the last value's comma becomes the line end
  }
}

bool CsvWriter::finish() {
  write_out();
  return !failed_;
}
