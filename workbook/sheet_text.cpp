#include "workbook/sheet_text.h"

#include <algorithm>
#include <cstring>

std::size_t PendingText::hand_out(unsigned char* to, std::size_t room) {
  if (next == text.size()) {
    text.clear();
    next = 0;
    return 0;
  }
  const std::size_t size = std::min(room, text.size() - next);
  std::memcpy(to, text.data() + next, size);
  next += size;
  return size;
}

bool SheetText::within_limits(std::uint64_t start, std::uint64_t end, bool cell_tag, bool in_cell,
                              bool row_tag) {
  if (cell_tag) cell_start_ = start;
  if (cell_tag || in_cell) return end - cell_start_ <= max_cell_size;
  const std::uint64_t size = end - start;
  if (!row_tag) {
    outside_ += size;
  } else if (size > row_allowance) {
    outside_ += size - row_allowance;
  }
  return outside_ <= max_outside_cells;
}
