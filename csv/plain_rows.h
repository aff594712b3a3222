// The hot loop of gridpal: whole pixel rows of plain values (one to three digits each, a
// separator between them and a line end after the last), read a 64-byte window at a time.
// The portable form takes a window a field at a time, on every processor, its masks found
// with 128-bit vectors (SSE2, NEON) or with 64-bit words; the forms for x86-64 processors with
// AVX-512 or AVX2, and for 64-bit ARM (NEON), take all of a window's fields at once, and leave
// any window that is not plain throughout to the portable one. All give the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "csv/kernel_forms.h"

// Where the loop stands. Below `next` lie three readable bytes, and past `end` 64 zero bytes.
struct PlainRows {
  const unsigned char* next;  // the next field's first byte
  const unsigned char* end;   // the end of the block's text
  std::uint8_t* out;          // the current row's first value's place: rows lie back to back
  std::size_t width;          // values in each row, 1 or more
  std::size_t in_row;         // values of the current row read so far
  std::size_t rows_left;      // rows still to read whole
  std::int64_t line_ends;     // line ends taken
  unsigned char separator;
};

// Takes the fields of the window at `rows.next` in order: each value that ends in the
// separator (not the row's last) or in a line end (the row's last), and the line end. True
// when it took them all and the loop may go on; false when it stopped before a field that is
// no such value (a quote, a blank, an empty field, a value past 255 or longer than three
// digits, a value where the row has none left, a line end too early, a CR at the block's
// end), or took the last row wanted, or found no whole field.
bool take_window(PlainRows& rows);

// take_window with the masks of 64-bit words on every processor (scan_fields_portable).
bool take_window_words(PlainRows& rows);

// The same as take_window for windows of plain rows throughout, each all at once, one after
// another 64 bytes apart, while they last and rows are wanted; false, having changed nothing,
// where the first is no such window.
bool take_windows_avx512(PlainRows& rows);

// True where the processor has what take_windows_avx512 needs (AVX-512 F, BW and VL, BMI2).
bool plain_rows_avx512_available();

// take_windows_avx512 for processors with AVX2 and BMI2: the same windows, in 32-byte halves.
bool take_windows_avx2(PlainRows& rows);
bool plain_rows_avx2_available();

// take_windows_avx512 for 64-bit ARM (NEON): the same windows, in 16-byte parts.
bool take_windows_neon(PlainRows& rows);
bool plain_rows_neon_available();

// The loops that read plain rows: `wide` (null in the plainer forms) while it takes windows,
// and `narrow` where it stops.
struct WindowLoops {
  bool (*wide)(PlainRows& rows);
  bool (*narrow)(PlainRows& rows);
};

// The widest loops up to `limit` that this processor runs.
WindowLoops window_loops(KernelForm limit);

// A value's bytes: the three before its separator (or line end), and that one, as a
// little-endian word; one load where the processor is little-endian.
inline std::uint32_t three_before(const unsigned char* end) {
  const unsigned char* p = end - 3;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint32_t word = 0;
  std::memcpy(&word, p, 4);
  return word;
#else
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
#endif
}

// The value of the `length` digits (1 to 3) before `end`, or more than 255 when they are no
// byte's value.
inline std::uint32_t value_before(const unsigned char* end, unsigned length) {
  static constexpr std::uint32_t last_bytes[4] = {0, 0xFF0000, 0xFFFF00, 0xFFFFFF};
  const std::uint32_t digits = (three_before(end) ^ 0x303030U) & last_bytes[length];
  return (digits & 0xFF) * 100 + (digits >> 8 & 0xFF) * 10 + (digits >> 16 & 0xFF);
}
