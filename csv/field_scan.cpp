/*
 * Compares 64 bytes at a time with the separator, LF, CR and the digits, and turns each result
 * into one bit a byte. The processor the build targets selects one scan_fields: SSE2 or NEON in
 * four steps of 16 bytes, else the portable form in eight steps of 8. Each step shifts its bits to
 * its own place in the masks, so the steps share no state. All 64 bytes are read whatever they
 * hold, so the caller must keep them readable.
 */
#include "csv/field_scan.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

// A byte times this is that byte repeated in all eight places.
constexpr std::uint64_t ones = 0x0101010101010101U;
constexpr std::uint64_t high_bits = 0x8080808080808080U;

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t word = 0;
  // Built from p[7] down, so that p[0] is the lowest byte on any processor and lower mask bits
  // mean earlier text.
  for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  return word;
}

// The high bit of each byte of `word` that is zero.
std::uint64_t zero_bytes(std::uint64_t word) {
  // Adding 0x7F to the low seven bits sets the high bit unless they are zero, and at most gives
  // 0xFE, so nothing carries into the next byte.
  return ~(((word & ~high_bits) + ~high_bits) | word) & high_bits;
}

// The high bit of each byte of `word` that is 10 or more.
std::uint64_t ten_or_more(std::uint64_t word) {
  // 9 + 0x76 is 0x7F, 10 + 0x76 is 0x80: the high bit flips exactly at ten.
  return (((word & ~high_bits) + 0x76 * ones) | word) & high_bits;
}

// The high bits of the 8 bytes gathered into 8 bits, byte 0's lowest.
std::uint64_t gather_high_bits(std::uint64_t bits) {
  // The product moves byte i's bit from 8i to 56 + i: byte 1's goes from 8 to 57, and the shift
  // leaves it at 1.
  return ((bits >> 7) * 0x0102040810204080U) >> 56;
}

}  // namespace

FieldMasks scan_fields_portable(const unsigned char* bytes, unsigned char separator) {
  FieldMasks masks{0, 0, 0};
  for (std::size_t word_index = 0; word_index < 8; ++word_index) {
    const std::uint64_t word = load_le64(bytes + 8 * word_index);
    const std::uint64_t is_separator = zero_bytes(word ^ (separator * ones));
    const std::uint64_t is_line_end =
        zero_bytes(word ^ ('\n' * ones)) | zero_bytes(word ^ ('\r' * ones));
    // The XOR maps '0' to '9' onto 0 to 9 and every other byte to 10 or more (':' gives 10).
    const std::uint64_t not_digit = ten_or_more(word ^ (0x30 * ones));
    const unsigned shift = 8 * static_cast<unsigned>(word_index);
    masks.separators |= gather_high_bits(is_separator) << shift;
    masks.line_ends |= gather_high_bits(is_line_end) << shift;
    masks.others |= gather_high_bits(not_digit & ~is_separator & ~is_line_end) << shift;
  }
  return masks;
}

#if defined(__SSE2__)

FieldMasks scan_fields(const unsigned char* bytes, unsigned char separator) {
  const __m128i separators = _mm_set1_epi8(static_cast<char>(separator));
  const __m128i line_feeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  // A digit, moved up by 0x50 as a signed byte: -128 to -119; every other byte lies above.
  const __m128i shift = _mm_set1_epi8(0x50);
  // SSE2 compares bytes only as signed: '9' becomes -119, ':' -118 and '/' wraps to 127.
  const __m128i above_digits = _mm_set1_epi8(static_cast<char>(-119));
  FieldMasks masks{0, 0, 0};
  const auto bits = [](__m128i compared) {
    // Widened to 64 bits before the caller shifts by up to 48.
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(compared)));
  };
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const __m128i is_separator = _mm_cmpeq_epi8(chunk, separators);
    const __m128i is_line_end =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feeds), _mm_cmpeq_epi8(chunk, returns));
    const __m128i not_digit = _mm_cmpgt_epi8(_mm_add_epi8(chunk, shift), above_digits);
    const unsigned at = 16 * static_cast<unsigned>(part);
    masks.separators |= bits(is_separator) << at;
    masks.line_ends |= bits(is_line_end) << at;
    // andnot inverts its first operand, so the order matters.
    masks.others |= bits(_mm_andnot_si128(_mm_or_si128(is_separator, is_line_end), not_digit))
                    << at;
  }
  return masks;
}

#elif defined(__ARM_NEON) && defined(__aarch64__)

namespace {

// One bit a byte of 16 compared bytes (each 0 or 0xFF), byte 0's lowest.
std::uint64_t neon_bits(uint8x16_t compared) {
  static const uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weighted = vandq_u8(compared, vld1q_u8(weights));
  // Each half adds distinct powers of two, at most 255, so the 8-bit sum cannot overflow.
  return vaddv_u8(vget_low_u8(weighted)) |
         static_cast<std::uint64_t>(vaddv_u8(vget_high_u8(weighted))) << 8;
}

}  // namespace

FieldMasks scan_fields(const unsigned char* bytes, unsigned char separator) {
  const uint8x16_t separators = vdupq_n_u8(separator);
  FieldMasks masks{0, 0, 0};
  for (std::size_t part = 0; part < 4; ++part) {
    const uint8x16_t chunk = vld1q_u8(bytes + 16 * part);
    const uint8x16_t is_separator = vceqq_u8(chunk, separators);
    const uint8x16_t is_line_end =
        vorrq_u8(vceqq_u8(chunk, vdupq_n_u8('\n')), vceqq_u8(chunk, vdupq_n_u8('\r')));
    // Bytes below '0' wrap to large unsigned values ('/' gives 255), so one comparison covers both
    // sides.
    const uint8x16_t not_digit = vcgtq_u8(vsubq_u8(chunk, vdupq_n_u8('0')), vdupq_n_u8(9));
    const unsigned at = 16 * static_cast<unsigned>(part);
    masks.separators |= neon_bits(is_separator) << at;
    masks.line_ends |= neon_bits(is_line_end) << at;
    masks.others |= neon_bits(vbicq_u8(not_digit, vorrq_u8(is_separator, is_line_end))) << at;
  }
  return masks;
}

#else

FieldMasks scan_fields(const unsigned char* bytes, unsigned char separator) {
  return scan_fields_portable(bytes, separator);
}

#endif
