// What the vector forms of the window loop (plain_rows_avx512.cpp, plain_rows_avx2.cpp,
// plain_rows_neon.cpp) share: the checks of a window on its bit masks, the bookkeeping of
// rows, and the table that packs values where no compress does. Plain integer code, inlined
// into each form's loop and compiled there for its processor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "csv/plain_rows.h"

namespace plain_windows {

// A 64-byte window at p, as bit masks (bit i stands for p[i]).
struct WindowBits {
  std::uint64_t digits;
  std::uint64_t separators;
  std::uint64_t line_feeds;
  std::uint64_t returns;
  std::uint64_t after_returns;  // p[i - 1] is a CR
  std::uint64_t big_hundreds;   // where three digits end, their value would be past 255
};

// The ranks of a window's fields that end rows, for a row's values taken so far: bit r of
// row_end_ranks(ranks, in_row) stands for the field r + 1 after those.
__extension__ using Bits128 = unsigned __int128;

struct RowEndRanks {
  std::size_t width;
  Bits128 ranks;  // every width-th, from width - 1: for widths up to 64
};

inline RowEndRanks row_end_ranks(std::size_t width) {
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

// Entry m: the places of the bits of m, lowest first, as indexes of pshufb or tbl
// (the rest 0x80: a zero byte).
struct PackTable {
  std::array<std::uint64_t, 256> shuffles;
};

constexpr PackTable make_pack_table() {
  PackTable table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::uint64_t shuffle = 0;
    unsigned taken = 0;
    for (unsigned place = 0; place < 8; ++place) {
      if ((bits >> place & 1) != 0) shuffle |= std::uint64_t{place} << (8 * taken++);
    }
    for (; taken < 8; ++taken) shuffle |= std::uint64_t{0x80} << (8 * taken);
    table.shuffles[bits] = shuffle;
  }
  return table;
}

inline constexpr PackTable pack_table = make_pack_table();

inline unsigned count(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_popcountll(bits));
}

// Where each field's digits are, one, two, three and four bytes below its end (bit i: below
// p[i]). `digits_below`: the window before's digits, p[-1] its bit 63, or 0 for the first
// window, whose field starts at p.
struct DigitRuns {
  std::uint64_t one, two, three, four;
};

inline DigitRuns digit_runs(std::uint64_t digits, std::uint64_t digits_below) {
  DigitRuns runs{};
  runs.one = digits << 1 | digits_below >> 63;
  runs.two = runs.one & (digits << 2 | digits_below >> 62);
  runs.three = runs.two & (digits << 3 | digits_below >> 61);
  runs.four = runs.three & (digits << 4 | digits_below >> 60);
  return runs;
}

// `ends` up to the line end of the row `rows_left` (from 1), where the window holds it.
inline std::uint64_t ends_of_rows_wanted(std::uint64_t ends, std::uint64_t line_ends,
                                         std::size_t rows_left) {
  if (count(line_ends) < rows_left) return ends;
  for (std::size_t row = 1; row < rows_left; ++row) line_ends &= line_ends - 1;
  const std::uint64_t last = line_ends & (0 - line_ends);
  return ends & (last | (last - 1));
}

// The field ends of the window at p, up to the last row wanted, each with one to three digits
// before it and a byte's value, and its line ends (`line_ends`); 0 where it is no window of
// plain fields throughout: another byte, past the block's text (`text_end`) too, a CR that
// ends the block (is an LF next?), no field's end (a field longer than the window), an empty
// field or one past 255 or of four digits. The caller still checks that each row's last value,
// and only that, ends in a line end.
inline std::uint64_t plain_ends(const WindowBits& bits, const DigitRuns& runs,
                                const unsigned char* p, const unsigned char* text_end,
                                std::size_t rows_left, std::uint64_t& line_ends) {
  const std::uint64_t plain = bits.digits | bits.separators | bits.line_feeds | bits.returns;
  if (plain != ~std::uint64_t{0}) return 0;
  if (text_end - p == 64 && p[63] == '\r') return 0;
  // The LF of a CR LF ends no field.
  line_ends = (bits.line_feeds & ~bits.after_returns) | bits.returns;
  const std::uint64_t ends = bits.separators | line_ends;
  if ((ends & (~runs.one | runs.four | (runs.three & bits.big_hundreds))) != 0) return 0;
  return ends_of_rows_wanted(ends, line_ends, rows_left);
}

// The loop's state in locals, stored back once at its end: a value's store through `out` could
// change any byte, the state's too, as far as the compiler knows.
struct WindowLoop {
  explicit WindowLoop(const PlainRows& rows)
      : field(rows.next),
        out(rows.out + rows.in_row),
        in_row(rows.in_row),
        rows_left(rows.rows_left),
        ranks(row_end_ranks(rows.width)) {}

  // The window at p taken, its values stored: `ends` its fields, `row_ends` those that end rows.
  void took(const unsigned char* p, std::uint64_t ends, std::uint64_t row_ends,
            std::uint64_t digits) {
    const unsigned rows_done = count(row_ends);
    in_row = in_row + count(ends) - rows_done * ranks.width;
    rows_left -= rows_done;
    const unsigned last_end = 63 - static_cast<unsigned>(__builtin_clzll(ends));
    field = p + last_end + 1;
    if (p[last_end] == '\r' && *field == '\n') ++field;
    digits_below = digits;
  }

  // False, with `rows` as they were, where no window was taken.
  bool store_back(PlainRows& rows) const {
    if (field == rows.next) return false;
    rows.line_ends += static_cast<std::int64_t>(rows.rows_left - rows_left);
    rows.next = field;
    rows.out = out - in_row;
    rows.in_row = in_row;
    rows.rows_left = rows_left;
    return true;
  }

  const unsigned char* field;  // the first field not taken
  std::uint8_t* out;           // the next value's place
  std::size_t in_row;
  std::size_t rows_left;
  std::uint64_t digits_below = 0;  // the window before's digits: p[-1] is bit 63
  RowEndRanks ranks;
};

}  // namespace plain_windows
