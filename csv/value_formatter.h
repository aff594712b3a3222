// Turns palette numbers into CSV text: each value's decimal digits followed by a comma, the
// bytes printf's "%d" and "," would give. The hot path of the whole program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The most bytes one value needs: "255,".
constexpr std::size_t max_value_text = 4;

namespace value_text {

// Each value's text is its digits and a comma, at most 4 bytes: the low 32 bits of its table
// entry hold them (in memory order), the bits above hold their count. A value is then written
// with one 4-byte store, and the output steps on by its real length.
//
// Memory order is the processor's: on a little-endian one text[0] is the lowest byte of the
// 32 bits, on a big-endian one (s390x) the highest.
constexpr bool big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

constexpr std::array<std::uint64_t, 256> make_decimal_table() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned char text[4] = {};
    unsigned length = 0;
    if (value >= 100) text[length++] = static_cast<unsigned char>('0' + value / 100);
    if (value >= 10) text[length++] = static_cast<unsigned char>('0' + value / 10 % 10);
    text[length++] = static_cast<unsigned char>('0' + value % 10);
    text[length++] = ',';
    std::uint32_t bytes = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned byte = big_endian ? text[i] : text[3 - i];  // the highest byte first
      bytes = bytes << 8 | byte;
    }
    table[value] = bytes | std::uint64_t{length} << 32;
  }
  return table;
}

inline constexpr std::array<std::uint64_t, 256> decimal_table = make_decimal_table();

inline char* put_value(char* out, std::uint64_t entry) {
  const auto text = static_cast<std::uint32_t>(entry);
  std::memcpy(out, &text, sizeof text);
  return out + (entry >> 32);
}

// Eight values and more: the portable loop, eight values a step, or the widest vector form
// that the processor has and kernel_limit() allows: from 64 values on the AVX-512 one (below
// that its set-up does not pay), from 16 on the AVX2 one and on 64-bit ARM's NEON one.
char* format_many(char* out, const std::uint8_t* values, std::size_t count);

}  // namespace value_text

// Writes `count` values, each with its comma, at `out` and returns the end of what it wrote.
// `out` must have room for max_value_text * count bytes; all of them may be overwritten.
// Inline, so that the few values of a narrow image's row cost no call.
inline char* format_values(char* out, const std::uint8_t* values, std::size_t count) {
  using namespace value_text;
  if (count >= 8) return format_many(out, values, count);
  for (std::size_t i = 0; i < count; ++i) out = put_value(out, decimal_table[values[i]]);
  return out;
}

// The ways format_values works, for tests and benchmarks: the portable one, and those for
// x86-64 processors with AVX-512 VBMI2 and with AVX2, and for 64-bit ARM (NEON), chosen when
// the processor has them.
char* format_values_portable(char* out, const std::uint8_t* values, std::size_t count);
bool avx512_formatter_available();
char* format_values_avx512(char* out, const std::uint8_t* values, std::size_t count);
bool avx2_formatter_available();
char* format_values_avx2(char* out, const std::uint8_t* values, std::size_t count);
bool neon_formatter_available();
char* format_values_neon(char* out, const std::uint8_t* values, std::size_t count);
