// The calls the console makes that differ between Linux and Windows: terminal_posix.cpp and
// terminal_windows.cpp, of which CMake builds the one for the target.
//
// On Linux every byte passes unchanged: names are bytes, and the locale decides how the fixed
// texts are shown (see charset.h). On Windows palgrid holds names in UTF-8 and meets the
// system in UTF-16: a console is written with WriteConsoleW and read with ReadConsoleW, so it
// shows and takes any character whatever its code page. A redirected standard output gets
// the designed Shift_JIS texts and names in the ANSI code page; redirected standard input is
// read in the ANSI code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/charset.h"

// True when standard output is a terminal. On Windows: a console, as GetConsoleMode tells
// (_isatty would say so of NUL too).
bool stdout_is_terminal();

// Whether the platform's shell starts its prompt on a new line after a program ends: true on
// Windows (cmd.exe and PowerShell do), false on Linux, whose shells begin the prompt where
// the cursor stands.
extern const bool shell_prompt_starts_on_new_line;

// The console's character set. On Linux from the locale (charset_of_locale over LC_ALL,
// LC_CTYPE and LANG). On Windows: UTF-8 on a console (shown through WriteConsoleW), the
// designed Shift_JIS bytes when standard output is redirected.
ConsoleCharset console_charset();

// Converts a fixed text from CP932 to UTF-8 with the system's converter (0x81 0x40 gives
// U+3000, 0x81 0x60 gives U+FF5E). False, with `utf8` unspecified, when the converter is
// missing or the text is not CP932; the caller then shows the designed bytes.
bool cp932_to_utf8(std::string_view cp932, std::string& utf8);

// Writes console text to standard output at once. On a Windows console (`terminal`) the text
// is UTF-8 and is shown through WriteConsoleW; a sequence split between two calls is shown
// whole with the second.
void write_stdout(const char* bytes, std::size_t size, bool terminal);

// Makes standard input deliver its bytes untranslated (Windows' C library would otherwise
// apply its own text-stream rules): the console applies them itself, the same way on every
// platform.
void use_binary_stdin();

// The next character of standard input, or -1 at its end or on a read error: a byte, or a
// UTF-16 unit on a Windows console.
int read_stdin_unit();

// A typed line, as read_stdin_unit gave it, as palgrid holds a name (see enclosing_quotes.h).
// On Linux its bytes, without one pair of enclosing single or double quotes and the blanks
// after them, as a terminal types a dropped file's name. On Windows UTF-8, and without one
// pair of enclosing double quotes.
std::string typed_name(const std::u16string& units);

// A name as a redirected standard output shows it: on Windows in the ANSI code page, each
// character the code page lacks as "?", never as a lookalike; elsewhere unchanged.
std::string name_for_redirected_output(const std::string& name);
