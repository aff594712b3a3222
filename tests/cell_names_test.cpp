// A cell's name both ways: the letters a spreadsheet shows, and the names the sheet's reader
// takes or refuses.
#include "workbook/cell_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct NamedCell {
  std::int64_t column;
  std::int64_t row;
  const char* name;
};

// Each letter count's first and last column, the places where a letter is carried, and the
// sheet's corners.
const std::vector<NamedCell> named_cells = {
    {1, 1, "A1"},     {26, 5, "Z5"},      {27, 5, "AA5"},           {52, 10, "AZ10"},
    {53, 10, "BA10"}, {256, 99, "IV99"},  {257, 100, "IW100"},      {702, 4, "ZZ4"},
    {703, 4, "AAA4"}, {16384, 1, "XFD1"}, {1, 1048576, "A1048576"}, {16384, 1048576, "XFD1048576"},
};

TEST(CellNames, ColumnAndRowMakeTheNameASpreadsheetShows) {
  for (const NamedCell& cell : named_cells) {
    EXPECT_EQ(cell_name(cell.column, cell.row), cell.name);
    EXPECT_EQ(column_letters(cell.column) + std::to_string(cell.row), cell.name);
  }
}

TEST(CellNames, ANameGivesBackItsColumnAndRow) {
  for (const NamedCell& cell : named_cells) {
    std::int64_t column = 0;
    std::int64_t row = 0;
    ASSERT_TRUE(parse_cell_name(cell.name, column, row)) << cell.name;
    EXPECT_EQ(column, cell.column) << cell.name;
    EXPECT_EQ(row, cell.row) << cell.name;
  }
}

TEST(CellNames, NamesOutsideTheSheetOrOfOtherFormsAreRefused) {
  for (const char* name : {"", "A", "5", "A0", "a1", "XFE1", "AAAA1", "A1048577", "A01234567",
                           "A1B", "A-1", "A 1", "$A$1"}) {
    std::int64_t column = 0;
    std::int64_t row = 0;
    EXPECT_FALSE(parse_cell_name(name, column, row)) << name;
  }
}

}  // namespace
