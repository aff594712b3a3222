// How a spreadsheet names its columns.
#pragma once

#include <cstdint>
#include <string>

// A column's letters as a spreadsheet shows them: 1 is A, 26 is Z, 27 is AA, 16384 is XFD.
std::string column_letters(std::int64_t column);
