// The row counter: "\r%05d行を処理中" for every pixel row, each overwriting the last on the
// same console line.
#pragma once

#include <cstdint>

// Prints the counter for each of `rows` rows from the 1-based row number `first` on.
void console_progress(std::int64_t first, std::int64_t rows);

// Ends the counter with "\r": the last counter stays, the cursor at the start of its line. On a
// terminal where the shell's prompt would then overwrite it (see
// console_end_line_before_shell_prompt), a line end follows.
void console_progress_end();
