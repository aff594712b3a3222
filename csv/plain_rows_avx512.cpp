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

// The ranks of a window's fields that end rows, for a row's values taken so far: bit r of
// row_end_ranks(ranks, in_row) stands for the field r + 1 after those.
__extension__ using Bits128 = unsigned __int128;

struct RowEndRanks {
  std::size_t width;
  Bits128 ranks;  // every width-th, from width - 1: for widths up to 64
};

RowEndRanks row_end_ranks(std::size_t width) {
  RowEndRanks ranks{width, 0};
  for (std::size_t rank = width - 1; width <= 64 && rank < 128; rank += width) {
    ranks.ranks |= Bits128{1} << rank;
  }
  return ranks;
}

inline std::uint64_t row_end_ranks(const RowEndRanks& ranks, std::size_t in_row) {
  if (ranks.width <= 64) return static_cast<std::uint64_t>(ranks.ranks >> in_row);
  const std::size_t rank = ranks.width - 1 - in_row;
  return rank < 64 ? std::uint64_t{1} << rank : 0;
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
  const unsigned char* p = rows.next;
  const unsigned char* field = p;              // the first field not taken
  std::uint8_t* out = rows.out + rows.in_row;  // the next value's place
  std::size_t in_row = rows.in_row;
  std::size_t rows_left = rows.rows_left;
  std::uint64_t digits_below = 0;  // the window before's digits: p[-1] is bit 63
  const RowEndRanks ranks = row_end_ranks(rows.width);
  for (; rows_left > 0; p += 64) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const std::uint64_t digits =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    const std::uint64_t separators =
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(rows.separator)));
    const std::uint64_t line_feeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    const std::uint64_t returns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    // Anything else, past the block's text too, and a CR that ends it (is an LF next?), is the
    // portable form's.
    if (~(digits | separators | line_feeds | returns) != 0) break;
    if (rows.end - p == 64 && p[63] == '\r') break;

    // The LF of a CR LF ends no field.
    const __m512i ones = digits_at(p - 1);
    const std::uint64_t line_ends =
        (line_feeds & ~_mm512_cmpeq_epi8_mask(ones, _mm512_set1_epi8('\r' - '0'))) | returns;
    std::uint64_t ends = separators | line_ends;
    if (ends == 0) break;  // a field longer than the window

    // Each field's value at its end, from the digits one, two and three bytes below it.
    const std::uint64_t one = digits << 1 | digits_below >> 63;
    const std::uint64_t two = one & (digits << 2 | digits_below >> 62);
    const std::uint64_t three = two & (digits << 3 | digits_below >> 61);
    const std::uint64_t four = three & (digits << 4 | digits_below >> 60);
    const __m512i tens = digits_at(p - 2);
    const __m512i hundreds = digits_at(p - 3);
    const __m512i below_100 =
        _mm512_mask_add_epi8(ones, two, ones, _mm512_shuffle_epi8(times_10, tens));
    const __m512i values =
        _mm512_mask_add_epi8(below_100, three, below_100, _mm512_shuffle_epi8(times_100, hundreds));
    const std::uint64_t past_255 =
        three & (_mm512_cmpgt_epu8_mask(hundreds, _mm512_set1_epi8(2)) |
                 (_mm512_cmpeq_epi8_mask(hundreds, _mm512_set1_epi8(2)) &
                  _mm512_cmpgt_epu8_mask(below_100, _mm512_set1_epi8(55))));
    if ((ends & (~one | four | past_255)) != 0) break;

    // No more rows than are wanted: the fields up to the last wanted row's line end.
    if (count(line_ends) >= rows_left) {
      const std::uint64_t last = _pdep_u64(std::uint64_t{1} << (rows_left - 1), line_ends);
      ends &= last | (last - 1);
    }
    // Each row's last value, and only that, ends in a line end: the fields of the ranks
    // (among this window's) that end rows, picked out at once.
    const std::uint64_t row_ends = _pdep_u64(row_end_ranks(ranks, in_row), ends);
    if ((ends & line_ends) != row_ends) break;

    out += store_part<0>(out, values, ends);
    out += store_part<1>(out, values, ends);
    out += store_part<2>(out, values, ends);
    out += store_part<3>(out, values, ends);
    const unsigned rows_done = count(row_ends);
    in_row = in_row + count(ends) - rows_done * rows.width;
    rows_left -= rows_done;
    const unsigned last_end = 63 - static_cast<unsigned>(__builtin_clzll(ends));
    field = p + last_end + 1;
    if (p[last_end] == '\r' && *field == '\n') ++field;
    digits_below = digits;
  }
  if (field == rows.next) return false;
  rows.line_ends += static_cast<std::int64_t>(rows.rows_left - rows_left);
  rows.next = field;
  rows.out = out - in_row;
  rows.in_row = in_row;
  rows.rows_left = rows_left;
  return true;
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
