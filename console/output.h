// The console's output: every text palgrid prints goes to standard output through here.
//
// The fixed texts are given as Shift_JIS bytes and shown in the console's character set
// (see charset.h); names are shown as the user gave them (see terminal.h).
//
// Output is collected in a buffer and written in blocks. When standard output is a terminal
// the same bytes are also written out before every read of standard input and, during the
// rows, every 50 ms, so that a question shows before its answer is read and the counter moves.
// Whatever is left is written by console_flush when the process ends.
#pragma once

#include <cstddef>
#include <string>

#if defined(__GNUC__)
#define PALGRID_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define PALGRID_PRINTF_FORMAT(f, a)
#endif

// Looks once at standard output: whether it is a terminal, and the character set it is shown
// in; and sets standard input to deliver its bytes untranslated. Called by the entry before
// anything is printed or read. Without it (unit tests, the fuzz target) the console writes the
// designed bytes to a redirected output.
void console_start();

// Prints one fixed text with printf conversions; they give exactly what C's printf gives.
void console_print(const char* format, ...) PALGRID_PRINTF_FORMAT(1, 2);

// Prints one fixed text whose one "%s" conversion is filled with `name`.
void console_print_name(const char* format, const std::string& name);

// Prints one fixed text.
void console_write(const char* text);

// Writes out everything printed so far. A console that cannot be written loses the text and
// ends nothing.
void console_flush();

// A line end, only on a terminal shown in the locale's character set whose shell starts its
// prompt where the cursor stands (a Linux terminal in a UTF-8 locale), so that the last line
// printed stays on screen. Redirected output and the designed bytes get nothing.
void console_end_line_before_shell_prompt();

// For the row counter and standard input, the console's other parts.

constexpr std::size_t console_capacity = std::size_t{256} * 1024;

// Room for `size` bytes at the end of the buffer, which is written out first when its free
// room is smaller; nullptr when `size` exceeds console_capacity. Nothing is printed until
// console_commit says how many of the bytes were filled.
char* console_reserve(std::size_t size);
void console_commit(std::size_t size);  // at most the size of the last console_reserve

// A fixed text as the console shows it: `fixed` itself, or its UTF-8 form held in `scratch`.
const char* console_shown(const char* fixed, std::string& scratch);

// On a terminal: writes out the buffer when 50 ms have passed since it last was.
void console_write_out_if_due();

// On a terminal: writes out the buffer, so that a question shows before its answer is read.
void console_write_out_before_input();
