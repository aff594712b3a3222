/*
 * Numbers the distinct colours of a pixel stream as palette entries and, once a 257th turns up,
 * only counts them. add drives both phases; large_keys_ being set marks the second, in which no
 * entries are written.
 */
#include "png/png_colours.h"

#include <algorithm>

namespace {

// Fibonacci hashing: the high bits of the product spread neighbouring colours apart.
inline std::size_t slot_of(std::uint32_t colour, unsigned bits) {
  // bits must be at least 1, since shifting 32 bits by 32 is undefined.
  return static_cast<std::size_t>((colour * 0x9E3779B1U) >> (32 - bits));
}

constexpr unsigned bits_of(std::size_t slots) {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < slots) ++bits;
  return bits;
}

}  // namespace

ColourTable::ColourTable() { std::fill_n(small_entries_, small_slots, std::int16_t{-1}); }

ColourTable::~ColourTable() = default;

int ColourTable::find_or_add(std::uint32_t colour) {
  constexpr unsigned bits = bits_of(small_slots);
  std::size_t slot = slot_of(colour, bits);
  while (small_entries_[slot] >= 0) {
    if (small_keys_[slot] == colour) return small_entries_[slot];
    // Wraps by mask, which needs a power of two for small_slots.
    slot = (slot + 1) & (small_slots - 1);
  }
  if (count_ == 256) {
    start_counting();
    count_colour(colour);
    return -1;
  }
  small_keys_[slot] = colour;
  small_entries_[slot] = static_cast<std::int16_t>(count_);
  entries_[count_] = colour;
  return count_++;
}

void ColourTable::start_counting() {
  large_keys_.reset(new std::uint32_t[large_slots]);
  // The bits start zeroed; the keys need not, being read only where a bit is set.
  used_.reset(new std::uint64_t[large_slots / 64]());
  const int seen = count_;
  count_ = 0;
  for (int i = 0; i < seen; ++i) count_colour(entries_[i]);
}

void ColourTable::count_colour(std::uint32_t colour) {
  constexpr unsigned bits = bits_of(large_slots);
  std::size_t slot = slot_of(colour, bits);
  while ((used_[slot / 64] >> (slot % 64) & 1U) != 0) {
    if (large_keys_[slot] == colour) return;
    slot = (slot + 1) & (large_slots - 1);
  }
  // A count_ equal to cap therefore means cap colours or more.
  if (count_ == cap) return;
  used_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  large_keys_[slot] = colour;
  ++count_;
}

void ColourTable::add(const std::uint32_t* colours, std::size_t count, std::uint8_t* out) {
  std::size_t x = 0;
  for (; x < count && !large_keys_; ++x) {
    if (colours[x] != last_colour_ || last_entry_ < 0) {
      last_colour_ = colours[x];
      last_entry_ = find_or_add(last_colour_);
    }
    // The 257th colour's -1 becomes 255 here, which is not its entry.
    out[x] = static_cast<std::uint8_t>(last_entry_);
  }
  for (; x < count && count_ < cap; ++x) count_colour(colours[x]);
}
