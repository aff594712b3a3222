/*
 * Turns column and row numbers, counted from 1, into cell names and back; the parsers' outputs
 * count only when they return true.
 */
#include "workbook/cell_names.h"

std::string column_letters(std::int64_t column) {
  std::string letters;
  // No letter stands for zero, hence the - 1: 28 gives 'B' (27 % 26 = 1), then 27 / 26 = 1 gives
  // 'A', so "AB".
  for (; column > 0; column = (column - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
  }
  return letters;
}

std::string cell_name(std::int64_t column, std::int64_t row) {
  return column_letters(column) + std::to_string(row);
}

bool parse_row_number(std::string_view text, std::int64_t& row) {
  if (text.empty() || text.size() > 7) return false;
  row = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    row = row * 10 + (c - '0');
  }
  return row >= 1 && row <= sheet_max_rows;
}

bool parse_cell_name(std::string_view name, std::int64_t& column, std::int64_t& row) {
  std::size_t letters = 0;
  column = 0;
  // A fourth letter is left to parse_row_number, which refuses it.
  while (letters < name.size() && letters < 3 && name[letters] >= 'A' && name[letters] <= 'Z') {
    column = column * 26 + (name[letters] - 'A' + 1);
    ++letters;
  }
  return letters > 0 && column <= sheet_max_columns && parse_row_number(name.substr(letters), row);
}
