// The console: every text palgrid prints goes to standard output through here, and typed
// names and the Enter wait come from standard input through here.
//
// Output is collected in a buffer. When standard output is a terminal the buffer is written
// out after every print, so a prompt or a progress counter shows before the program goes on;
// otherwise it is written in blocks, and the rest by console_flush when the process ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define PALGRID_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define PALGRID_PRINTF_FORMAT(f, a)
#endif

// Prints one text; the conversions give exactly what C's printf gives.
void console_print(const char* format, ...) PALGRID_PRINTF_FORMAT(1, 2);

// Prints bytes as they are.
void console_write(std::string_view bytes);

// Prints the progress counter "\r%05d行を処理中" for a 1-based row number.
void console_progress(std::int64_t row);

// Writes out everything printed so far.
void console_flush();

// Reads one byte of standard input, or returns -1 at the end of input. Standard input is read
// as a text stream on every platform: a carriage return directly before a line feed is
// dropped, and a 0x1A byte ends the input for good.
int console_read_char();

// Reads one line, without its line feed. A zero byte ends the name: the rest of the line is
// read and dropped. If the input ends before the line feed, what was read is the line; if it
// ends before any byte, the line is empty.
std::string console_read_line();
