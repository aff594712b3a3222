// format_values for x86-64 processors with AVX-512 VBMI2: 64 values a step instead of the
// portable loop's eight.
// Elsewhere (another processor, another compiler, or built with PALGRID_VECTOR_FORMATTER
// off) this file holds a stub: the processor is said to lack AVX-512, and the portable loop
// formats.
//
// Per 64 values: the hundreds digit from two comparisons, the tens and ones digits from
// 256-entry byte tables (two 128-entry lookups each), the digits interleaved into one 4-byte
// slot per value, "h t o ,", and then, per 16 values, the bytes a value does not use (its
// hundreds digit below 100, its tens digit below 10) squeezed out with one compress.
// The interleaving works within 128-bit lanes, so the values are first shuffled into the
// order that makes each result register hold 16 consecutive values.
#include "csv/value_formatter.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(PALGRID_PORTABLE_ONLY)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 header trips this warning (its "undefined" register idiom).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <array>

#define PALGRID_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

namespace {

struct DigitTables {
  alignas(64) std::array<std::uint8_t, 256> tens;
  alignas(64) std::array<std::uint8_t, 256> ones;
};

constexpr DigitTables make_digit_tables() {
  DigitTables tables{};
  for (unsigned value = 0; value < 256; ++value) {
    tables.tens[value] = static_cast<std::uint8_t>('0' + value / 10 % 10);
    tables.ones[value] = static_cast<std::uint8_t>('0' + value % 10);
  }
  return tables;
}

constexpr DigitTables digit_tables = make_digit_tables();

// The unpacks put the value at position 16L + 4k + m (lane L) into result register k, lane L,
// slot m. Register k should hold values 16k to 16k + 15 in order, so that position takes
// value 16k + 4L + m.
struct InputOrder {
  alignas(64) std::array<std::uint8_t, 64> index;
};

constexpr InputOrder make_input_order() {
  InputOrder order{};
  for (unsigned lane = 0; lane < 4; ++lane) {
    for (unsigned k = 0; k < 4; ++k) {
      for (unsigned m = 0; m < 4; ++m) {
        order.index[16 * lane + 4 * k + m] = static_cast<std::uint8_t>(16 * k + 4 * lane + m);
      }
    }
  }
  return order;
}

constexpr InputOrder input_order = make_input_order();

// One 256-entry byte table in four registers, looked up for 64 indexes at once.
struct ByteTable {
  __m512i low0, low1, high0, high1;  // entries 0-63, 64-127, 128-191, 192-255
};

PALGRID_AVX512 ByteTable load_table(const std::uint8_t* entries) {
  return {_mm512_load_si512(entries), _mm512_load_si512(entries + 64),
          _mm512_load_si512(entries + 128), _mm512_load_si512(entries + 192)};
}

PALGRID_AVX512 __m512i look_up(const ByteTable& table, __m512i indexes) {
  const __m512i low = _mm512_permutex2var_epi8(table.low0, indexes, table.low1);
  const __m512i high = _mm512_permutex2var_epi8(table.high0, indexes, table.high1);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(indexes), low, high);
}

}  // namespace

bool avx512_formatter_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

PALGRID_AVX512 char* format_values_avx512(char* out, const std::uint8_t* values,
                                          std::size_t count) {
  const ByteTable tens = load_table(digit_tables.tens.data());
  const ByteTable ones = load_table(digit_tables.ones.data());
  const __m512i digit_zero = _mm512_set1_epi8('0');
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i comma = _mm512_set1_epi8(',');
  const __m512i ten = _mm512_set1_epi8(10);
  const __m512i hundred = _mm512_set1_epi8(100);
  const __m512i two_hundred = _mm512_set1_epi8(static_cast<char>(200));
  const __m512i order = _mm512_load_si512(input_order.index.data());
  // In each 4-byte slot the comma and the ones digit are always kept.
  constexpr std::uint64_t always_kept = 0xCCCCCCCCCCCCCCCCULL;

  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i value = _mm512_permutexvar_epi8(order, _mm512_loadu_si512(values + i));
    const __mmask64 from_10 = _mm512_cmpge_epu8_mask(value, ten);
    const __mmask64 from_100 = _mm512_cmpge_epu8_mask(value, hundred);
    const __mmask64 from_200 = _mm512_cmpge_epu8_mask(value, two_hundred);
    const __m512i hundreds_1 = _mm512_mask_add_epi8(digit_zero, from_100, digit_zero, one);
    const __m512i hundreds = _mm512_mask_add_epi8(hundreds_1, from_200, hundreds_1, one);
    const __m512i tens_digits = look_up(tens, value);
    const __m512i ones_digits = look_up(ones, value);
    const __m512i ht_low = _mm512_unpacklo_epi8(hundreds, tens_digits);
    const __m512i ht_high = _mm512_unpackhi_epi8(hundreds, tens_digits);
    const __m512i oc_low = _mm512_unpacklo_epi8(ones_digits, comma);
    const __m512i oc_high = _mm512_unpackhi_epi8(ones_digits, comma);
    const __m512i slots[4] = {
        _mm512_unpacklo_epi16(ht_low, oc_low), _mm512_unpackhi_epi16(ht_low, oc_low),
        _mm512_unpacklo_epi16(ht_high, oc_high), _mm512_unpackhi_epi16(ht_high, oc_high)};

    for (unsigned k = 0; k < 4; ++k) {
      // The mask bits of register k's values, in value order: positions 16L + 4k + m.
      const std::uint64_t positions = 0x000F000F000F000FULL << (4 * k);
      const std::uint64_t kept = _pdep_u64(_pext_u64(from_100, positions), 0x1111111111111111ULL) |
                                 _pdep_u64(_pext_u64(from_10, positions), 0x2222222222222222ULL) |
                                 always_kept;
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, slots[k]));
      out += _mm_popcnt_u64(kept);
    }
  }
  return format_values_portable(out, values + i, count - i);
}

#else

bool avx512_formatter_available() { return false; }

char* format_values_avx512(char* out, const std::uint8_t* values, std::size_t count) {
  return format_values_portable(out, values, count);
}

#endif
