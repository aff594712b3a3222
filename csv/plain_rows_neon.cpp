// take_windows_neon, for 64-bit ARM processors, whose NEON every one has: the AVX-512 form's
// windows, masks and checks (plain_rows_vector.h), each 64-byte window in four 16-byte parts,
// as the AVX2 form reads its halves. Elsewhere (or built with PALGRID_VECTOR_FORMATTER off)
// this file holds a stub: the processor is said to lack NEON, and the portable form reads
// every window.
//
// What NEON lacks, done otherwise: the four parts' compares become a 64-bit mask by weighting
// each byte with its bit and adding neighbours pairwise; the rows' ends are deposited into the
// field ends one bit at a time (no pdep); the values are packed 8 bytes at a time by tbl with
// the AVX2 form's table of shuffles.
#include "csv/plain_rows.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(PALGRID_PORTABLE_ONLY)
#include <arm_neon.h>

#include "csv/plain_rows_vector.h"

namespace {

using namespace plain_windows;

// The bits of 4 parts of compared bytes (each 0 or 0xFF), part 0's byte 0 the lowest.
std::uint64_t bits_of(const uint8x16_t (&compared)[4]) {
  static const std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                           1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weight = vld1q_u8(weights);
  const uint8x16_t sums =
      vpaddq_u8(vpaddq_u8(vandq_u8(compared[0], weight), vandq_u8(compared[1], weight)),
                vpaddq_u8(vandq_u8(compared[2], weight), vandq_u8(compared[3], weight)));
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sums, sums)), 0);
}

// The bits of `bits`, lowest first, put at the places of the bits of `mask`, lowest first.
std::uint64_t deposit(std::uint64_t bits, std::uint64_t mask) {
  std::uint64_t deposited = 0;
  for (; mask != 0 && bits != 0; mask &= mask - 1, bits >>= 1) {
    if ((bits & 1) != 0) deposited |= mask & (0 - mask);
  }
  return deposited;
}

uint8x16_t digits_at(const unsigned char* p) { return vsubq_u8(vld1q_u8(p), vdupq_n_u8('0')); }

// A window at p: its values at the field ends, part by part, and its masks.
struct Window {
  uint8x16_t values[4];
  uint8x16_t not_digits;  // the last part's: what lies below the next window
  WindowBits bits;
};

// `below`: the not-digits of the 16 bytes below p.
Window window_at(const unsigned char* p, uint8x16_t below, unsigned char separator) {
  static const std::uint8_t tens_table[16] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  static const std::uint8_t hundreds_table[16] = {0, 100, 200};
  const uint8x16_t times_10 = vld1q_u8(tens_table);
  const uint8x16_t times_100 = vld1q_u8(hundreds_table);
  Window window{};
  uint8x16_t digits[4];
  uint8x16_t separators[4];
  uint8x16_t line_feeds[4];
  uint8x16_t returns[4];
  uint8x16_t after_returns[4];
  uint8x16_t big[4];
  for (unsigned part = 0; part < 4; ++part) {
    const unsigned char* const at = p + 16 * part;
    const uint8x16_t bytes = vld1q_u8(at);
    const uint8x16_t ones = digits_at(at - 1);
    const uint8x16_t tens = digits_at(at - 2);
    const uint8x16_t hundreds = digits_at(at - 3);
    digits[part] = vcleq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vdupq_n_u8(9));
    const uint8x16_t not_digits = vmvnq_u8(digits[part]);
    const uint8x16_t no_two =
        vorrq_u8(vextq_u8(below, not_digits, 15), vextq_u8(below, not_digits, 14));
    const uint8x16_t no_three = vorrq_u8(no_two, vextq_u8(below, not_digits, 13));
    // tbl gives 0 for an index past its 16 bytes: any byte but a digit's.
    const uint8x16_t below_100 = vaddq_u8(ones, vbicq_u8(vqtbl1q_u8(times_10, tens), no_two));
    window.values[part] = vaddq_u8(below_100, vbicq_u8(vqtbl1q_u8(times_100, hundreds), no_three));
    separators[part] = vceqq_u8(bytes, vdupq_n_u8(separator));
    line_feeds[part] = vceqq_u8(bytes, vdupq_n_u8('\n'));
    returns[part] = vceqq_u8(bytes, vdupq_n_u8('\r'));
    after_returns[part] = vceqq_u8(ones, vdupq_n_u8(static_cast<std::uint8_t>('\r' - '0')));
    big[part] =
        vorrq_u8(vcgtq_u8(hundreds, vdupq_n_u8(2)),
                 vandq_u8(vceqq_u8(hundreds, vdupq_n_u8(2)), vcgtq_u8(below_100, vdupq_n_u8(55))));
    below = not_digits;
  }
  window.not_digits = below;
  window.bits = {bits_of(digits),  bits_of(separators),    bits_of(line_feeds),
                 bits_of(returns), bits_of(after_returns), bits_of(big)};
  return window;
}

// Stores the window's values picked by `picked`, packed, from `out` on, and up to 8 bytes after
// them; returns the end of the values.
std::uint8_t* store_packed(std::uint8_t* out, const Window& window, std::uint64_t picked) {
  for (unsigned group = 0; group < 8; ++group) {
    const auto bits = static_cast<unsigned>(picked >> (8 * group) & 0xFF);
    // The second group of each part picks from that part's upper 8 bytes.
    const std::uint64_t upper = group % 2 == 1 ? 0x0808080808080808 : 0;
    const uint8x8_t shuffle = vcreate_u8(pack_table.shuffles[bits] + upper);
    vst1_u8(out, vqtbl1_u8(window.values[group / 2], shuffle));
    out += count(bits);
  }
  return out;
}

}  // namespace

bool take_windows_neon(PlainRows& rows) {
  WindowLoop loop(rows);
  const std::uint8_t* const rows_end = rows.out + rows.rows_left * rows.width;
  uint8x16_t below = vdupq_n_u8(0xFF);  // the loop's first field starts at rows.next
  for (const unsigned char* p = rows.next; loop.rows_left > 0; p += 64) {
    const Window window = window_at(p, below, rows.separator);
    const DigitRuns runs = digit_runs(window.bits.digits, loop.digits_below);
    std::uint64_t line_ends = 0;
    const std::uint64_t ends =
        plain_ends(window.bits, runs, p, rows.end, loop.rows_left, line_ends);
    if (ends == 0) break;
    const std::uint64_t row_ends = deposit(row_end_ranks(loop.ranks, loop.in_row), ends);
    if ((ends & line_ends) != row_ends) break;

    // A window's values (32 at most) and the 8-byte store after them.
    constexpr std::ptrdiff_t window_stores = 40;
    if (rows_end - loop.out >= window_stores) {
      loop.out = store_packed(loop.out, window, ends);
    } else {
      std::uint8_t packed[window_stores];
      const auto n = static_cast<std::size_t>(store_packed(packed, window, ends) - packed);
      std::memcpy(loop.out, packed, n);
      loop.out += n;
    }
    loop.took(p, ends, row_ends, window.bits.digits);
    below = window.not_digits;
  }
  return loop.store_back(rows);
}

bool plain_rows_neon_available() { return true; }

#else

bool take_windows_neon(PlainRows& /*rows*/) { return false; }

bool plain_rows_neon_available() { return false; }

#endif
