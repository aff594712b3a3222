// The console: every text palgrid prints goes to standard output through here, and typed
// names and the Enter wait come from standard input through here.
//
// The fixed texts are given as Shift_JIS bytes and shown in the console's character set
// (see charset.h); names and other arguments are shown as they are.
//
// Output is collected in a buffer and written in blocks. When standard output is a terminal
// the same bytes are also written out before every read of standard input and, during the
// rows, every 50 ms, so that a question shows before its answer is read and the counter moves.
// Whatever is left is written by console_flush when the process ends.
#pragma once

#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define PALGRID_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define PALGRID_PRINTF_FORMAT(f, a)
#endif

// Prints one fixed text with printf conversions; they give exactly what C's printf gives.
void console_print(const char* format, ...) PALGRID_PRINTF_FORMAT(1, 2);

// Prints one fixed text whose one "%s" conversion is filled with `name`, shown as the user
// gave it (see terminal.h for how a Windows console and a redirected output show names).
void console_print_name(const char* format, const std::string& name);

// Prints one fixed text.
void console_write(const char* text);

// Prints the progress counter "\r%05d行を処理中" for each of `rows` rows from the 1-based
// row number `first` on.
void console_progress(std::int64_t first, std::int64_t rows);

// Writes out everything printed so far.
void console_flush();

// Reads one character of standard input (a byte, or a UTF-16 unit on a Windows console), or
// returns -1 at the end of input. Standard input is read as a text stream on every platform:
// a carriage return directly before a line feed is dropped, and a 0x1A character ends the
// input for good.
int console_read_char();

// Reads one typed name: a line without its line feed, as terminal.h's typed_name holds it.
// A zero character ends the name: the rest of the line is read and dropped. If the input ends
// before the line feed, what was read is the line; if it ends before any character, the line
// is empty.
std::string console_read_line();
