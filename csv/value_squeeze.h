// What the 128-bit-lane forms of the value formatter (AVX2's pshufb, NEON's tbl) share: the
// table that squeezes the unused digits out of the 4-byte slots ("h t o ,") of 4 values.
#pragma once

#include <array>
#include <cstdint>

namespace value_squeeze {

// Entry (hundreds << 4 | tens): the bytes that 4 values keep of their slots, in order, where
// bit k of `tens` says value k is 10 or more and bit k of `hundreds` that it is 100 or more;
// 0x80 (a zero byte, to both instructions) after them.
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

inline constexpr SqueezeTable squeeze_table = make_squeeze_table();

// The bytes of 4 values' text: 2 a value, and one more for each bit of their index.
inline unsigned text_length(unsigned index) {
  return 8 + static_cast<unsigned>(__builtin_popcount(index));
}

}  // namespace value_squeeze
