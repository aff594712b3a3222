// format_values for x86-64 processors with AVX2: 16 values a step instead of the portable
// loop's eight. Elsewhere (another processor, another compiler, or built with
// PALGRID_VECTOR_FORMATTER off) this file holds a stub: the processor is said to lack AVX2,
// and the portable loop formats.
//
// Per 16 values, one in each 16-bit lane: the hundreds, tens and ones digits by multiplying
// with reciprocals (exact for 0 to 255), put in one 4-byte slot per value, "h t o ,". Then per
// 4 values (a 16-byte lane) the bytes a value does not use (its
// hundreds digit below 100, its tens digit below 10) are squeezed out by pshufb, with a
// 256-entry table of shuffles indexed by the 4 values' "10 or more" and "100 or more" bits,
// and the lane is stored whole: its 16 bytes reach no further than the 4 values' room.
#include "csv/value_formatter.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(PALGRID_PORTABLE_ONLY)
#include <immintrin.h>

#include "csv/value_squeeze.h"

#define PALGRID_AVX2 __attribute__((target("avx2,popcnt")))

namespace {

using namespace value_squeeze;

PALGRID_AVX2 inline __m128i squeeze(unsigned index) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(squeeze_table.shuffles[index].data()));
}

// Formats the 16 values at `values` at `out`; returns the end of their text.
PALGRID_AVX2 inline char* format_16(char* out, const std::uint8_t* values) {
  const __m256i value =
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
  // value / 100 is value * 656 >> 16, and below 100, r / 10 is r * 6554 >> 16.
  const __m256i hundreds = _mm256_mulhi_epu16(value, _mm256_set1_epi16(656));
  const __m256i below_100 =
      _mm256_sub_epi16(value, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
  const __m256i tens = _mm256_mulhi_epu16(below_100, _mm256_set1_epi16(6554));
  const __m256i ones = _mm256_sub_epi16(below_100, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
  // Each value's "h t" and "o ," as 16-bit words, then its slot; the unpacks work within the
  // 16-byte lanes, so `first` holds values 0-3 and 8-11, `second` 4-7 and 12-15.
  const __m256i hundreds_tens = _mm256_add_epi16(
      _mm256_or_si256(hundreds, _mm256_slli_epi16(tens, 8)), _mm256_set1_epi16(0x3030));
  const __m256i ones_comma = _mm256_add_epi16(ones, _mm256_set1_epi16(0x2C30));
  const __m256i first = _mm256_unpacklo_epi16(hundreds_tens, ones_comma);
  const __m256i second = _mm256_unpackhi_epi16(hundreds_tens, ones_comma);
  // Byte g of `indexes`: the squeeze table's index of values 4g to 4g + 3.
  const __m256i from = _mm256_packs_epi16(_mm256_cmpgt_epi16(value, _mm256_set1_epi16(9)),
                                          _mm256_cmpgt_epi16(value, _mm256_set1_epi16(99)));
  const __m256i grouped = _mm256_shuffle_epi8(
      from, _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15, 0, 1, 2, 3, 8, 9,
                             10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
  const auto indexes = static_cast<unsigned>(_mm256_movemask_epi8(grouped));
  const unsigned index[4] = {indexes & 0xFF, indexes >> 8 & 0xFF, indexes >> 16 & 0xFF,
                             indexes >> 24};
  const __m256i first_kept = _mm256_shuffle_epi8(
      first,
      _mm256_inserti128_si256(_mm256_castsi128_si256(squeeze(index[0])), squeeze(index[2]), 1));
  const __m256i second_kept = _mm256_shuffle_epi8(
      second,
      _mm256_inserti128_si256(_mm256_castsi128_si256(squeeze(index[1])), squeeze(index[3]), 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first_kept));
  out += text_length(index[0]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(second_kept));
  out += text_length(index[1]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(first_kept, 1));
  out += text_length(index[2]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(second_kept, 1));
  return out + text_length(index[3]);
}

}  // namespace

bool avx2_formatter_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

PALGRID_AVX2 char* format_values_avx2(char* out, const std::uint8_t* values, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    out = format_16(out, values + i);
  }
  return format_values_portable(out, values + i, count - i);
}

#else

bool avx2_formatter_available() { return false; }

char* format_values_avx2(char* out, const std::uint8_t* values, std::size_t count) {
  return format_values_portable(out, values, count);
}

#endif
