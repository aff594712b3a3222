#include "csv/plain_rows.h"

#include "csv/field_scan.h"

namespace {

// The bits of `bits` from `from` on (from 0 to 64).
std::uint64_t from_bit(std::uint64_t bits, unsigned from) {
  return from >= 64 ? 0 : bits & (~std::uint64_t{0} << from);
}

// The window is taken a row's stretch at a time: the separators before the next line end first,
// in a tight loop once it is known that the row has room for all of their values, then the
// row's last value and its line end. The state is kept in locals and stored back once: a
// value's store through `out` could change any byte, the state's too, as far as the compiler
// knows.
template <FieldMasks (*scan)(const unsigned char*, unsigned char)>
bool take_window_with(PlainRows& rows) {
  const unsigned char* const p = rows.next;
  const FieldMasks masks = scan(p, rows.separator);
  const std::uint64_t first_other = masks.others & (0 - masks.others);
  std::uint64_t separators = masks.separators & (first_other - 1);
  std::uint64_t line_ends = masks.line_ends & (first_other - 1);
  std::uint8_t* out = rows.out;
  std::size_t in_row = rows.in_row;
  std::size_t rows_left = rows.rows_left;
  const std::size_t width = rows.width;
  if (in_row >= width) return false;  // a row with all its values: what follows is no value
  unsigned start = 0;
  bool plain = true;
  while (plain && (separators | line_ends) != 0) {
    const std::uint64_t line_end = line_ends & (0 - line_ends);
    std::uint64_t stretch = separators & (line_end - 1);  // all of them where no line end is
    // A row holds at most width - 1 values before its last: the loop stops at the first past.
    // A window holds at most 32 separators.
    const auto room = width - 1 - in_row;
    if (room < 32 && static_cast<std::size_t>(__builtin_popcountll(stretch)) > room) {
      std::uint64_t kept = 0;
      for (std::size_t i = 0; i < room; ++i, stretch &= stretch - 1)
        kept |= stretch & (0 - stretch);
      stretch = kept;
      plain = false;
    }
    for (; stretch != 0; stretch &= stretch - 1) {
      const auto end = static_cast<unsigned>(__builtin_ctzll(stretch));
      const unsigned length = end - start;  // 1 to 3 digits; 0 is an empty field
      const std::uint32_t value = length - 1 > 2 ? 256 : value_before(p + end, length);
      if (value > 255) break;
      out[in_row++] = static_cast<std::uint8_t>(value);
      start = end + 1;
    }
    if (stretch != 0 || !plain || line_end == 0) {
      plain = plain && stretch == 0;
      break;
    }
    // The row's last value, and its line end.
    const auto end = static_cast<unsigned>(__builtin_ctzll(line_end));
    const unsigned length = end - start;
    const std::uint32_t value = length - 1 > 2 ? 256 : value_before(p + end, length);
    const bool cr = p[end] == '\r';
    unsigned after = end + 1;
    // The block may end between a CR and its LF.
    if (value > 255 || in_row + 1 != width || (cr && p + after == rows.end)) {
      plain = false;
      break;
    }
    if (cr && p[after] == '\n') ++after;
    out[in_row] = static_cast<std::uint8_t>(value);
    out += width;
    in_row = 0;
    start = after;
    separators = from_bit(separators, after);
    line_ends = from_bit(line_ends, after);
    if (--rows_left == 0) {
      plain = false;
      break;
    }
  }
  rows.line_ends += static_cast<std::int64_t>(rows.rows_left - rows_left);
  rows.next = p + start;
  rows.out = out;
  rows.in_row = in_row;
  rows.rows_left = rows_left;
  // Stopped at a field, or the window ends in a byte of another kind, or holds no whole field.
  return plain && first_other == 0 && start != 0;
}

}  // namespace

bool take_window(PlainRows& rows) { return take_window_with<scan_fields>(rows); }

bool take_window_words(PlainRows& rows) { return take_window_with<scan_fields_portable>(rows); }

WindowLoops window_loops(KernelForm limit) {
  static const bool avx512 = plain_rows_avx512_available();
  static const bool avx2 = plain_rows_avx2_available();
  static const bool neon = plain_rows_neon_available();
  if (limit >= KernelForm::avx512 && avx512) return {take_windows_avx512, take_window};
  if (limit >= KernelForm::avx2 && avx2) return {take_windows_avx2, take_window};
  if (limit >= KernelForm::sse2 && neon) return {take_windows_neon, take_window};
  if (limit >= KernelForm::sse2) return {nullptr, take_window};
  return {nullptr, take_window_words};
}
