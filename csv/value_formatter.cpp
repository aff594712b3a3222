#include "csv/value_formatter.h"

namespace {

// Below this many values a row is not worth the vector set-up.
constexpr std::size_t vector_threshold = 64;

const bool use_avx512 = avx512_formatter_available();

}  // namespace

char* format_values_portable(char* out, const std::uint8_t* values, std::size_t count) {
  using namespace value_text;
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

char* value_text::format_many(char* out, const std::uint8_t* values, std::size_t count) {
  if (count >= vector_threshold && use_avx512) return format_values_avx512(out, values, count);
  return format_values_portable(out, values, count);
}
