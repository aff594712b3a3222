// format_values for 64-bit ARM processors, whose NEON every one has: 8 values a step in
// vector registers, as the AVX2 form does (value_formatter_avx2.cpp) in lanes of 128 bits.
// Elsewhere (or built with PALGRID_VECTOR_FORMATTER off) this file holds a stub: the processor
// is said to lack NEON, and the portable loop formats.
//
// Per 8 values, one in each 16-bit lane: the hundreds, tens and ones digits by multiplying
// with reciprocals (value * 41 >> 12 is value / 100 for 0 to 255, r * 205 >> 11 is r / 10
// below 100), put in one 4-byte slot per value, "h t o ,"; then per 4 values the bytes a value
// does not use squeezed out by tbl, with the AVX2 form's table (value_squeeze.h), and the 16
// bytes stored whole: they reach no further than the 4 values' room.
#include "csv/value_formatter.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(PALGRID_PORTABLE_ONLY)
#include <arm_neon.h>

#include "csv/value_squeeze.h"

namespace {

using namespace value_squeeze;

// Stores the 4 slots of `slots` squeezed by entry `index` at `out`; returns the end of their
// text.
char* store_squeezed(char* out, uint16x8_t slots, unsigned index) {
  const uint8x16_t kept =
      vqtbl1q_u8(vreinterpretq_u8_u16(slots), vld1q_u8(squeeze_table.shuffles[index].data()));
  vst1q_u8(reinterpret_cast<std::uint8_t*>(out), kept);
  return out + text_length(index);
}

// Formats the 8 values at `values` at `out`; returns the end of their text.
char* format_8(char* out, const std::uint8_t* values) {
  const uint16x8_t value = vmovl_u8(vld1_u8(values));
  const uint16x8_t hundreds = vshrq_n_u16(vmulq_n_u16(value, 41), 12);
  const uint16x8_t below_100 = vmlsq_n_u16(value, hundreds, 100);
  const uint16x8_t tens = vshrq_n_u16(vmulq_n_u16(below_100, 205), 11);
  const uint16x8_t ones = vmlsq_n_u16(below_100, tens, 10);
  // Each value's "h t" and "o ," as 16-bit words, zipped into slots: values 0-3, then 4-7.
  const uint16x8_t hundreds_tens =
      vaddq_u16(vorrq_u16(hundreds, vshlq_n_u16(tens, 8)), vdupq_n_u16(0x3030));
  const uint16x8_t ones_comma = vaddq_u16(ones, vdupq_n_u16(0x2C30));
  const uint16x8x2_t slots = vzipq_u16(hundreds_tens, ones_comma);
  // Each 4 values' index into the squeeze table: their bits, added up.
  static const std::uint16_t weights[8] = {1, 2, 4, 8, 1, 2, 4, 8};
  const uint16x8_t weight = vld1q_u16(weights);
  const uint16x8_t bits =
      vorrq_u16(vandq_u16(vcgtq_u16(value, vdupq_n_u16(9)), weight),
                vandq_u16(vcgtq_u16(value, vdupq_n_u16(99)), vshlq_n_u16(weight, 4)));
  out = store_squeezed(out, slots.val[0], vaddv_u16(vget_low_u16(bits)));
  return store_squeezed(out, slots.val[1], vaddv_u16(vget_high_u16(bits)));
}

}  // namespace

bool neon_formatter_available() { return true; }

char* format_values_neon(char* out, const std::uint8_t* values, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) out = format_8(out, values + i);
  return format_values_portable(out, values + i, count - i);
}

#else

bool neon_formatter_available() { return false; }

char* format_values_neon(char* out, const std::uint8_t* values, std::size_t count) {
  return format_values_portable(out, values, count);
}

#endif
