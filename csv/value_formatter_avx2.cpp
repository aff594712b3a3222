// format_values for x86-64 processors with AVX2: 16 values a step instead of the portable
// loop's eight. Elsewhere (another processor, another compiler, or built with
// PALGRID_VECTOR_FORMATTER off) this file holds a stub: the processor is said to lack AVX2,
// and the portable loop formats.
//
// Per 8 values, one in each 32-bit lane: the hundreds, tens and ones digits by multiplying
// with reciprocals (exact for 0 to 255) in 16-bit arithmetic, and put in one 4-byte slot per
// value, "h t o ,". Then per 4 values (a 16-byte lane) the bytes a value does not use (its
// hundreds digit below 100, its tens digit below 10) are squeezed out by pshufb, with a
// 256-entry table of shuffles indexed by the 4 values' "10 or more" and "100 or more" bits,
// and the lane is stored whole: its 16 bytes reach no further than the 4 values' room.
#include "csv/value_formatter.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(PALGRID_PORTABLE_ONLY)
#include <immintrin.h>

#include <array>

#define PALGRID_AVX2 __attribute__((target("avx2,popcnt")))

namespace {

// Entry (hundreds << 4 | tens): the bytes that 4 values keep of their slots, in order, where
// bit k of `tens` says value k is 10 or more and bit k of `hundreds` that it is 100 or more.
struct SqueezeTable {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffles;
};

constexpr SqueezeTable make_squeeze_table() {
  SqueezeTable table{};
  for (unsigned index = 0; index < 256; ++index) {
    std::array<std::uint8_t, 16> shuffle{};
    unsigned kept = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned unused = 2 - (index >> k & 1) - (index >> (4 + k) & 1);
      for (unsigned byte = unused; byte < 4; ++byte) {
        shuffle[kept++] = static_cast<std::uint8_t>(4 * k + byte);
      }
    }
    for (; kept < 16; ++kept) shuffle[kept] = 0x80;
    table.shuffles[index] = shuffle;
  }
  return table;
}

constexpr SqueezeTable squeeze_table = make_squeeze_table();

PALGRID_AVX2 inline __m128i squeeze(unsigned index) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze_table.shuffles[index].data()));
}

// The bytes of one 4-value lane: 2 a value, and one more for each bit of its index.
PALGRID_AVX2 inline unsigned lane_length(unsigned index) {
  return 8 + static_cast<unsigned>(__builtin_popcount(index));
}

// Formats the 8 values at `values` at `out`; returns the end of their text.
PALGRID_AVX2 inline char* format_8(char* out, const std::uint8_t* values) {
  const __m256i value =
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
  // value / 100 is value * 41 >> 12, and below 100, r / 10 is r * 205 >> 11.
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mullo_epi16(value, _mm256_set1_epi16(41)), 12);
  const __m256i below_100 =
      _mm256_sub_epi16(value, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
  const __m256i tens = _mm256_srli_epi16(_mm256_mullo_epi16(below_100, _mm256_set1_epi16(205)), 11);
  const __m256i ones = _mm256_sub_epi16(below_100, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
  const __m256i digits = _mm256_or_si256(
      hundreds, _mm256_or_si256(_mm256_slli_epi32(tens, 8), _mm256_slli_epi32(ones, 16)));
  const __m256i slots = _mm256_add_epi32(digits, _mm256_set1_epi32(0x2C303030));  // "000,"
  const auto from_10 = static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(value, _mm256_set1_epi32(9)))));
  const auto from_100 = static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(value, _mm256_set1_epi32(99)))));
  const unsigned low = (from_10 & 0xF) | (from_100 & 0xF) << 4;
  const unsigned high = from_10 >> 4 | (from_100 >> 4) << 4;
  const __m256i squeezed = _mm256_shuffle_epi8(
      slots, _mm256_inserti128_si256(_mm256_castsi128_si256(squeeze(low)), squeeze(high), 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(squeezed));
  out += lane_length(low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(squeezed, 1));
  return out + lane_length(high);
}

}  // namespace

bool avx2_formatter_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

PALGRID_AVX2 char* format_values_avx2(char* out, const std::uint8_t* values, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    out = format_8(out, values + i);
    out = format_8(out, values + i + 8);
  }
  return format_values_portable(out, values + i, count - i);
}

#else

bool avx2_formatter_available() { return false; }

char* format_values_avx2(char* out, const std::uint8_t* values, std::size_t count) {
  return format_values_portable(out, values, count);
}

#endif
