#include "convert/value_formatter.h"

#include <array>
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

inline char* put_value(char* out, std::uint64_t entry) {
  const auto text = static_cast<std::uint32_t>(entry);
  std::memcpy(out, &text, sizeof text);
  return out + (entry >> 32);
}

// Below this many values a row is not worth the vector set-up.
constexpr std::size_t vector_threshold = 64;

const bool use_avx512 = avx512_formatter_available();

}  // namespace

char* format_values_portable(char* out, const std::uint8_t* values, std::size_t count) {
  std::size_t i = 0;
  // Eight at a time, with the table loads ahead of the stores: a store through char* could
  // alias the table, so the compiler would not move a load above it by itself.
  for (; i + 8 <= count; i += 8) {
    std::uint64_t entries[8];
    for (std::size_t k = 0; k < 8; ++k) entries[k] = decimal_table[values[i + k]];
    for (std::size_t k = 0; k < 8; ++k) out = put_value(out, entries[k]);
  }
  for (; i < count; ++i) out = put_value(out, decimal_table[values[i]]);
  return out;
}

namespace {

// Eight values and more: the set-up of the wide loops pays. Kept apart, so that format_values
// does no set-up for the few values of a narrow image's row.
[[gnu::noinline]] char* format_many(char* out, const std::uint8_t* values, std::size_t count) {
  if (count >= vector_threshold && use_avx512) return format_values_avx512(out, values, count);
  return format_values_portable(out, values, count);
}

}  // namespace

char* format_values(char* out, const std::uint8_t* values, std::size_t count) {
  if (count >= 8) return format_many(out, values, count);
  for (std::size_t i = 0; i < count; ++i) out = put_value(out, decimal_table[values[i]]);
  return out;
}
