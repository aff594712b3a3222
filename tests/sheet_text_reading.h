// A workbook's sheet read whole as its CSV text, the way the tests of both formats show it.
#pragma once

#include <cstddef>
#include <string>

#include "workbook/sheet_text.h"

namespace test {

// The CSV text of `text`, read in reads of many sizes (some smaller than a cell; the first
// takes a small sheet whole), then "!broken" where the XML broke, and after "|" the first
// text cell's row, column and text.
inline std::string csv_with_first_text_cell(SheetText& text) {
  std::string csv;
  unsigned char buffer[1000];
  for (std::size_t size = sizeof buffer;; size = size % 997 + 13) {
    const std::size_t got = text.read(buffer, size);
    if (got == 0) break;
    csv.append(reinterpret_cast<const char*>(buffer), got);
  }
  const TextCell& cell = text.first_text_cell();
  return csv + (text.broken() ? "!broken" : "") + "|" + std::to_string(cell.row) + "," +
         std::to_string(cell.column) + "," + cell.text;
}

}  // namespace test
