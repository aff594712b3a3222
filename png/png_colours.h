// The palette of a picture that has none of its own: each distinct colour an entry, in the
// order of its first appearance, and past 256 colours a count of them, in memory that stays
// the same whatever the picture's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/picture_reader.h"

class ColourTable {
 public:
  // Colours are counted up to this many: a count of `cap` means at least that many.
  static constexpr int cap = colour_count_cap;

  ColourTable();
  ~ColourTable();
  ColourTable(const ColourTable&) = delete;
  ColourTable& operator=(const ColourTable&) = delete;

  // Gives each of the `count` colours (see pack_colour) its entry in `out`, adding the new
  // ones. Once there are more than 256, `out` holds nothing of use and only the count goes on,
  // up to `cap`.
  void add(const std::uint32_t* colours, std::size_t count, std::uint8_t* out);

  // The distinct colours seen, up to cap.
  int count() const { return count_; }
  // Entry i's colour, for i below min(count(), 256).
  std::uint32_t entry(int i) const { return entries_[i]; }

 private:
  static constexpr std::size_t small_slots = 1024;
  static constexpr std::size_t large_slots = std::size_t{2} * cap;

  int find_or_add(std::uint32_t colour);
  void count_colour(std::uint32_t colour);
  void start_counting();

  std::uint32_t entries_[256] = {};
  // Open addressing over the first 256 colours: a key and its entry, -1 where empty.
  std::uint32_t small_keys_[small_slots] = {};
  std::int16_t small_entries_[small_slots];
  // Past 256 colours: a set of every colour seen, its slots marked used in `used_`.
  std::unique_ptr<std::uint32_t[]> large_keys_;
  std::unique_ptr<std::uint64_t[]> used_;
  int count_ = 0;
  std::uint32_t last_colour_ = 0;
  int last_entry_ = -1;
};
