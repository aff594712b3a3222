// take_window_avx512, for x86-64 processors with AVX-512 F, BW and VL: a window's values all
// at once, with no loop over them. Elsewhere (another processor, another compiler, or built
// with PALGRID_VECTOR_FORMATTER off) this file holds a stub: the processor is said to lack
// AVX-512, and the portable form reads every window.
//
// Per window: masks of the digits, the separator and the line ends; each value's ones, tens
// and hundreds digits from the three loads one, two and three bytes below the window, so
// that a field that began in the window before needs no carry; the digits combined where the
// masks say the field has them, and checked against 255 and against a fourth digit; each
// row's values counted at its line end; then the values at the fields' ends packed, 16 at a
// time (a compress of 32-bit lanes: byte compress needs VBMI2, which fewer processors have),
// and stored with masked stores of their length.
#include "restore/plain_rows.h"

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

#define PALGRID_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2,popcnt")))

namespace {

PALGRID_AVX512 inline unsigned count(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_popcountll(bits));
}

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

PALGRID_AVX512 inline __m512i digits_below(const unsigned char* p) {
  return _mm512_sub_epi8(_mm512_loadu_si512(p), _mm512_set1_epi8('0'));
}

}  // namespace

PALGRID_AVX512 bool take_window_avx512(PlainRows& rows) {
  const unsigned char* const p = rows.next;
  const __m512i bytes = _mm512_loadu_si512(p);
  const std::uint64_t digits =
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
  const std::uint64_t separators =
      _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(rows.separator)));
  const std::uint64_t line_feeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
  const std::uint64_t returns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
  // Anything else, past the block's text too, and a CR that ends it (is an LF next?), is the
  // portable form's.
  if (~(digits | separators | line_feeds | returns) != 0) return false;
  if (rows.end - p == 64 && p[63] == '\r') return false;

  // The LF of a CR LF ends no field.
  const __m512i ones = digits_below(p - 1);
  const std::uint64_t line_ends =
      (line_feeds & ~_mm512_cmpeq_epi8_mask(ones, _mm512_set1_epi8('\r' - '0'))) | returns;
  std::uint64_t ends = separators | line_ends;
  if (ends == 0) return false;  // a field longer than the window

  // Each field's value at its end, from the digits below it: p[-1] is never a digit, for the
  // loop starts at a field.
  const std::uint64_t one = digits << 1;
  const std::uint64_t two = one & digits << 2;
  const std::uint64_t three = two & digits << 3;
  const std::uint64_t four = three & digits << 4;
  const __m512i tens = digits_below(p - 2);
  const __m512i hundreds = digits_below(p - 3);
  const __m512i times_10 = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0));
  const __m512i times_100 = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 100, static_cast<char>(200), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m512i below_100 =
      _mm512_mask_add_epi8(ones, two, ones, _mm512_shuffle_epi8(times_10, tens));
  const __m512i values =
      _mm512_mask_add_epi8(below_100, three, below_100, _mm512_shuffle_epi8(times_100, hundreds));
  const std::uint64_t past_255 =
      three & (_mm512_cmpgt_epu8_mask(hundreds, _mm512_set1_epi8(2)) |
               (_mm512_cmpeq_epi8_mask(hundreds, _mm512_set1_epi8(2)) &
                _mm512_cmpgt_epu8_mask(below_100, _mm512_set1_epi8(55))));
  if ((ends & (~one | four | past_255)) != 0) return false;

  // No more rows than are wanted: the fields up to the last wanted row's line end.
  if (count(line_ends) >= rows.rows_left) {
    const std::uint64_t last = _pdep_u64(std::uint64_t{1} << (rows.rows_left - 1), line_ends);
    ends &= last | (last - 1);
  }
  // Each row ends in a line end after exactly `width` values, and no row has more.
  std::size_t in_row = rows.in_row;
  std::uint64_t counted = 0;  // the fields up to the last line end checked
  for (std::uint64_t left = ends & line_ends; left != 0; left &= left - 1) {
    const std::uint64_t through = left ^ (left - 1);  // up to this line end
    if (in_row + count(ends & through & ~counted) != rows.width) return false;
    in_row = 0;
    counted = through;
  }
  const unsigned tail = count(ends & ~counted);
  if (in_row + tail >= rows.width) return false;

  std::uint8_t* out = rows.out + rows.in_row;
  out += store_part<0>(out, values, ends);
  out += store_part<1>(out, values, ends);
  out += store_part<2>(out, values, ends);
  store_part<3>(out, values, ends);

  const unsigned last_end = 63 - static_cast<unsigned>(__builtin_clzll(ends));
  unsigned start = last_end + 1;
  if (p[last_end] == '\r' && p[start] == '\n') ++start;
  const unsigned rows_done = count(ends & line_ends);
  rows.next = p + start;
  rows.out += rows_done * rows.width;
  rows.in_row = rows_done != 0 ? tail : rows.in_row + tail;
  rows.rows_left -= rows_done;
  rows.line_ends += rows_done;
  return true;
}

bool plain_rows_avx512_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

#else

bool take_window_avx512(PlainRows& /*rows*/) { return false; }

bool plain_rows_avx512_available() { return false; }

#endif
