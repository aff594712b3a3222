// How a spreadsheet names its cells, both ways: "B5" is column 2, row 5. The workbook
// writer makes the names, the sheet's reader parses them, and gridpal's refusals show a
// column's letters as the spreadsheet does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The largest sheet that Excel and Calc open: columns A to XFD, rows 1 to 1048576.
constexpr std::int64_t sheet_max_columns = 16384;
constexpr std::int64_t sheet_max_rows = 1048576;

// A column's letters as a spreadsheet shows them: 1 is A, 26 is Z, 27 is AA, 16384 is XFD.
std::string column_letters(std::int64_t column);

// A cell's name: column 2, row 5 is "B5".
std::string cell_name(std::int64_t column, std::int64_t row);

// A row's number in a cell's name: 1 to sheet_max_rows, digits only. False for anything else.
bool parse_row_number(std::string_view text, std::int64_t& row);

// "B5" gives column 2 and row 5. False unless `name` is one to three capital letters naming
// a column up to XFD, then a row number as parse_row_number takes it.
bool parse_cell_name(std::string_view name, std::int64_t& column, std::int64_t& row);
