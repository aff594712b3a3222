#include "csv/value_formatter.h"

#include "csv/kernel_forms.h"

namespace {

// Below this many values a row is not worth the vector form's set-up.
constexpr std::size_t avx512_threshold = 64;
constexpr std::size_t avx2_threshold = 16;  // and NEON's

const bool has_avx512 = avx512_formatter_available();
const bool has_avx2 = avx2_formatter_available();
const bool has_neon = neon_formatter_available();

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
  // Every processor with AVX-512 has AVX2.
  if (count >= avx2_threshold && (has_avx2 || has_neon)) {
    const KernelForm limit = kernel_limit();
    if (count >= avx512_threshold && has_avx512 && limit >= KernelForm::avx512) {
      return format_values_avx512(out, values, count);
    }
    if (has_avx2 && limit >= KernelForm::avx2) return format_values_avx2(out, values, count);
    if (has_neon && limit >= KernelForm::sse2) return format_values_neon(out, values, count);
  }
  return format_values_portable(out, values, count);
}
