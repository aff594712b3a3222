// take_windows_avx512, for x86-64 processors with AVX-512 F, BW and VL: each window's values
// all at once, with no loop over them, and the windows 64 bytes apart, so that the next one's
// work waits for nothing of this one's but a few bits. Elsewhere (another processor, another
// compiler, or built with PALGRID_VECTOR_FORMATTER off) this file holds a stub: the processor is
// said to lack AVX-512, and the portable form reads every window.
//
// Per window: masks of the digits, the separator and the line ends; each value's ones, tens
// and hundreds digits from the three loads one, two and three bytes below the window, so
// that a field that began in the window before needs no carry but its digits' mask; the digits
// combined where the masks say the field has them, and checked against 255 and against a fourth
// digit; each row's values counted at its line end; then the values at the fields' ends packed, 16
// at a time (a compress of 32-bit lanes: byte compress needs VBMI2, which fewer processors have),
// and stored with masked stores of their length.
#include "csv/plain_rows.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(PALGRID_PORTABLE_ONLY)
// Its 128-bit masks are for 64-bit processors, as the form is.
#include "csv/plain_rows_vector.h"
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 header trips this warning (its "undefined" register idiom).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#define PALGRID_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2,popcnt")))

namespace {

using namespace plain_windows;

// Stores the bytes of one 16-byte part of `values` picked by `picked`, packed, at `out`;
// returns how many. The compress takes its own input as what it merges into: a compress into
// a zeroed register waits for that register.
template <int part>
PALGRID_AVX512 inline unsigned store_part(std::uint8_t* out, __m512i values, std::uint64_t picked) {
  const auto mask = static_cast<__mmask16>(picked >> (16 * part));
  const __m512i wide = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(values, part));
  const __m128i packed = _mm512_cvtepi32_epi8(_mm512_mask_compress_epi32(wide, mask, wide));
  const unsigned n = count(mask);
  _mm_mask_storeu_epi8(out, static_cast<__mmask16>((1U << n) - 1), packed);
  return n;
}

// The 64 bytes at `p` less '0': digits become their values.
PALGRID_AVX512 inline __m512i digits_at(const unsigned char* p) {
  return _mm512_sub_epi8(_mm512_loadu_si512(p), _mm512_set1_epi8('0'));
}

}  // namespace

PALGRID_AVX512 bool take_windows_avx512(PlainRows& rows) {
  const __m512i times_10 = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0));
  const __m512i times_100 = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 100, static_cast<char>(200), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  WindowLoop loop(rows);
  for (const unsigned char* p = rows.next; loop.rows_left > 0; p += 64) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i ones = digits_at(p - 1);
    const __m512i tens = digits_at(p - 2);
    const __m512i hundreds = digits_at(p - 3);
    // Each field's value at its end, from the digits one, two and three bytes below it.
    const std::uint64_t digits =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    const DigitRuns runs = digit_runs(digits, loop.digits_below);
    const __m512i below_100 =
        _mm512_mask_add_epi8(ones, runs.two, ones, _mm512_shuffle_epi8(times_10, tens));
    const __m512i values = _mm512_mask_add_epi8(below_100, runs.three, below_100,
                                                _mm512_shuffle_epi8(times_100, hundreds));
    const WindowBits bits{
        digits,
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(rows.separator))),
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')),
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')),
        _mm512_cmpeq_epi8_mask(ones, _mm512_set1_epi8('\r' - '0')),
        _mm512_cmpgt_epu8_mask(hundreds, _mm512_set1_epi8(2)) |
            (_mm512_cmpeq_epi8_mask(hundreds, _mm512_set1_epi8(2)) &
             _mm512_cmpgt_epu8_mask(below_100, _mm512_set1_epi8(55)))};
    std::uint64_t line_ends = 0;
    const std::uint64_t ends = plain_ends(bits, runs, p, rows.end, loop.rows_left, line_ends);
    if (ends == 0) break;
    // The fields of the ranks (among this window's) that end rows, picked out at once.
    const std::uint64_t row_ends = _pdep_u64(row_end_ranks(loop.ranks, loop.in_row), ends);
    if ((ends & line_ends) != row_ends) break;

    loop.out += store_part<0>(loop.out, values, ends);
    loop.out += store_part<1>(loop.out, values, ends);
    loop.out += store_part<2>(loop.out, values, ends);
    loop.out += store_part<3>(loop.out, values, ends);
    loop.took(p, ends, row_ends, digits);
  }
  return loop.store_back(rows);
}

bool plain_rows_avx512_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

#else

bool take_windows_avx512(PlainRows& /*rows*/) { return false; }

bool plain_rows_avx512_available() { return false; }

#endif
