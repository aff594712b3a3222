#include "restore/plain_rows.h"

#include "restore/field_scan.h"

bool take_window(PlainRows& rows) {
  const unsigned char* const p = rows.next;
  const FieldMasks masks = scan_fields(p, rows.separator);
  const std::uint64_t first_other = masks.others & (0 - masks.others);
  const std::uint64_t line_ends = masks.line_ends & (first_other - 1);
  std::uint64_t ends = (masks.separators & (first_other - 1)) | line_ends;
  unsigned start = 0;
  for (; ends != 0; ends &= ends - 1) {
    const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
    if (end < start) continue;            // the LF of a CR LF, taken with its CR
    const unsigned length = end - start;  // 1 to 3 digits; 0 is an empty field
    const std::uint32_t value = length - 1 > 2 ? 256 : value_before(p + end, length);
    const bool ends_row = (line_ends >> end & 1) != 0;
    if (value > 255 || ends_row != (rows.in_row + 1 == rows.width)) break;
    if (!ends_row) {
      rows.out[rows.in_row++] = static_cast<std::uint8_t>(value);
      start = end + 1;
      continue;
    }
    unsigned after = end + 1;
    if (p[end] == '\r') {
      if (p + after == rows.end) break;  // the block ends between a CR and perhaps its LF
      if (p[after] == '\n') ++after;
    }
    rows.out[rows.in_row] = static_cast<std::uint8_t>(value);
    rows.out += rows.width;
    rows.in_row = 0;
    start = after;
    ++rows.line_ends;
    if (--rows.rows_left == 0) break;
  }
  rows.next = p + start;
  // Stopped at a field, or the window ends in a byte of another kind, or holds no whole field.
  return ends == 0 && first_other == 0 && start != 0;
}
