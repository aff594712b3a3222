// The row counter: "\r%05d行を処理中" for every pixel row, each overwriting the last on the
// same console line.
#pragma once

#include <cstdint>

// Prints the counter for each of `rows` rows from the 1-based row number `first` on.
void console_progress(std::int64_t first, std::int64_t rows);
