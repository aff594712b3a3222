#include "restore/plain_rows.h"

#include "restore/field_scan.h"

// The state is kept in locals and stored back once: a value's store through `out` could
// change any byte, the state's too, as far as the compiler knows.
bool take_window(PlainRows& rows) {
  const unsigned char* const p = rows.next;
  const FieldMasks masks = scan_fields(p, rows.separator);
  const std::uint64_t first_other = masks.others & (0 - masks.others);
  const std::uint64_t line_ends = masks.line_ends & (first_other - 1);
  std::uint64_t ends = (masks.separators & (first_other - 1)) | line_ends;
  std::uint8_t* out = rows.out;
  std::size_t in_row = rows.in_row;
  std::size_t rows_left = rows.rows_left;
  const std::size_t width = rows.width;
  unsigned start = 0;
  for (; ends != 0; ends &= ends - 1) {
    const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
    if (end < start) continue;            // the LF of a CR LF, taken with its CR
    const unsigned length = end - start;  // 1 to 3 digits; 0 is an empty field
    const std::uint32_t value = length - 1 > 2 ? 256 : value_before(p + end, length);
    const bool ends_row = (line_ends >> end & 1) != 0;
    if (value > 255 || ends_row != (in_row + 1 == width)) break;
    if (!ends_row) {
      out[in_row++] = static_cast<std::uint8_t>(value);
      start = end + 1;
      continue;
    }
    unsigned after = end + 1;
    if (p[end] == '\r') {
      if (p + after == rows.end) break;  // the block ends between a CR and perhaps its LF
      if (p[after] == '\n') ++after;
    }
    out[in_row] = static_cast<std::uint8_t>(value);
    out += width;
    in_row = 0;
    start = after;
    if (--rows_left == 0) break;
  }
  rows.line_ends += static_cast<std::int64_t>(rows.rows_left - rows_left);
  rows.next = p + start;
  rows.out = out;
  rows.in_row = in_row;
  rows.rows_left = rows_left;
  // Stopped at a field, or the window ends in a byte of another kind, or holds no whole field.
  return ends == 0 && first_other == 0 && start != 0;
}
