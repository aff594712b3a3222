// take_windows_avx2, for x86-64 processors with AVX2 and BMI2: the AVX-512 form's windows, masks
// and checks (plain_rows_vector.h), each 64-byte window in two 32-byte halves. Elsewhere
// (another processor, another compiler, or built with PALGRID_VECTOR_FORMATTER off) this file
// holds a stub: the processor is said to lack AVX2, and the portable form reads every window.
//
// What AVX2 lacks, done otherwise: the byte compares give vectors, made bit masks by movemask;
// the digits one, two and three bytes below each byte come from the digit vectors shifted by
// alignr across the halves, the window before's last half below the first (none at the
// loop's start: its field starts there); and with no compress, the values at the field ends
// are packed 8 bytes at a time by pshufb, with a 256-entry table of shuffles indexed by the 8
// bits of those ends, and stored with 8-byte stores, each starting where the last one's values
// end. Those stores write up to 7 bytes past the last value; near the end of the rows wanted
// the values are packed into a buffer first.
#include "csv/plain_rows.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(PALGRID_PORTABLE_ONLY)
#include <immintrin.h>

#include "csv/plain_rows_vector.h"

#define PALGRID_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace {

using namespace plain_windows;

// Stores the bytes of `values` picked by `picked`, packed, from `out` on, and 8 bytes after
// each 8-byte part's values at most; returns the end of the values.
PALGRID_AVX2 inline std::uint8_t* store_packed(std::uint8_t* out, __m256i values,
                                               std::uint32_t picked) {
  const auto& shuffles = pack_table.shuffles;
  const auto part = [&](unsigned n) {
    return static_cast<long long>(shuffles[picked >> (8 * n) & 0xFF]);
  };
  // The second part of each 16-byte lane picks from that lane's upper 8 bytes.
  const __m256i upper = _mm256_set_epi64x(0x0808080808080808, 0, 0x0808080808080808, 0);
  const __m256i control =
      _mm256_add_epi8(_mm256_set_epi64x(part(3), part(2), part(1), part(0)), upper);
  const __m256i packed = _mm256_shuffle_epi8(values, control);
  const __m128i low = _mm256_castsi256_si128(packed);
  const __m128i high = _mm256_extracti128_si256(packed, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  out += count(picked & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(low, low));
  out += count(picked >> 8 & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), high);
  out += count(picked >> 16 & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(high, high));
  return out + count(picked >> 24);
}

PALGRID_AVX2 inline std::uint64_t bits_of(__m256i compared) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(compared));
}

// The 32 bytes at `p` less '0': digits become their values.
PALGRID_AVX2 inline __m256i digits_at(const unsigned char* p) {
  return _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                         _mm256_set1_epi8('0'));
}

// One 32-byte half of a window: its values at the field ends, and its part of the masks.
struct Half {
  __m256i values;
  __m256i not_digits;  // 0xFF for each byte that is no digit
  WindowBits bits;
};

// The half at p; `below`: the not_digits of the 32 bytes below it.
PALGRID_AVX2 inline Half half_at(const unsigned char* p, __m256i below, unsigned char separator) {
  const __m256i times_10 = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0));
  const __m256i times_100 = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 100, static_cast<char>(200), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i ones = digits_at(p - 1);
  const __m256i tens = digits_at(p - 2);
  const __m256i hundreds = digits_at(p - 3);
  // A digit, moved up by 0x50 as a signed byte: -128 to -119; every other byte lies above.
  const __m256i not_digits =
      _mm256_cmpgt_epi8(_mm256_add_epi8(bytes, _mm256_set1_epi8(0x50)), _mm256_set1_epi8(-119));
  const __m256i across = _mm256_permute2x128_si256(below, not_digits, 0x21);
  const __m256i no_two = _mm256_or_si256(_mm256_alignr_epi8(not_digits, across, 15),
                                         _mm256_alignr_epi8(not_digits, across, 14));
  const __m256i no_three = _mm256_or_si256(no_two, _mm256_alignr_epi8(not_digits, across, 13));
  const __m256i below_100 =
      _mm256_add_epi8(ones, _mm256_andnot_si256(no_two, _mm256_shuffle_epi8(times_10, tens)));
  const __m256i values = _mm256_add_epi8(
      below_100, _mm256_andnot_si256(no_three, _mm256_shuffle_epi8(times_100, hundreds)));
  // Signed compares: where three digits end, the hundreds are 0 to 9 and the rest 0 to 99.
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i big =
      _mm256_or_si256(_mm256_cmpgt_epi8(hundreds, two),
                      _mm256_and_si256(_mm256_cmpeq_epi8(hundreds, two),
                                       _mm256_cmpgt_epi8(below_100, _mm256_set1_epi8(55))));
  const WindowBits bits{
      ~bits_of(not_digits) & 0xFFFFFFFF,
      bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(separator)))),
      bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))),
      bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'))),
      bits_of(_mm256_cmpeq_epi8(ones, _mm256_set1_epi8('\r' - '0'))),
      bits_of(big)};
  return {values, not_digits, bits};
}

WindowBits joined(const WindowBits& low, const WindowBits& high) {
  return {low.digits | high.digits << 32,
          low.separators | high.separators << 32,
          low.line_feeds | high.line_feeds << 32,
          low.returns | high.returns << 32,
          low.after_returns | high.after_returns << 32,
          low.big_hundreds | high.big_hundreds << 32};
}

}  // namespace

PALGRID_AVX2 bool take_windows_avx2(PlainRows& rows) {
  WindowLoop loop(rows);
  const std::uint8_t* const rows_end = rows.out + rows.rows_left * rows.width;
  __m256i below = _mm256_set1_epi8(-1);  // the loop's first field starts at rows.next
  for (const unsigned char* p = rows.next; loop.rows_left > 0; p += 64) {
    const Half low = half_at(p, below, rows.separator);
    const Half high = half_at(p + 32, low.not_digits, rows.separator);
    const WindowBits bits = joined(low.bits, high.bits);
    const DigitRuns runs = digit_runs(bits.digits, loop.digits_below);
    std::uint64_t line_ends = 0;
    const std::uint64_t ends = plain_ends(bits, runs, p, rows.end, loop.rows_left, line_ends);
    if (ends == 0) break;
    // The fields of the ranks (among this window's) that end rows, picked out at once.
    const std::uint64_t row_ends = _pdep_u64(row_end_ranks(loop.ranks, loop.in_row), ends);
    if ((ends & line_ends) != row_ends) break;

    const auto low_ends = static_cast<std::uint32_t>(ends);
    const auto high_ends = static_cast<std::uint32_t>(ends >> 32);
    // A window's values (32 at most) and the 8-byte store after them.
    constexpr std::ptrdiff_t window_stores = 40;
    if (rows_end - loop.out >= window_stores) {
      loop.out = store_packed(store_packed(loop.out, low.values, low_ends), high.values, high_ends);
    } else {
      std::uint8_t packed[window_stores];
      const std::uint8_t* const packed_end =
          store_packed(store_packed(packed, low.values, low_ends), high.values, high_ends);
      const auto n = static_cast<std::size_t>(packed_end - packed);
      std::memcpy(loop.out, packed, n);
      loop.out += n;
    }
    loop.took(p, ends, row_ends, bits.digits);
    below = high.not_digits;
  }
  return loop.store_back(rows);
}

bool plain_rows_avx2_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

#else

bool take_windows_avx2(PlainRows& /*rows*/) { return false; }

bool plain_rows_avx2_available() { return false; }

#endif
