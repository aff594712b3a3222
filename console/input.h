// Standard input: the typed names and the Enter wait. Before every read, a terminal is shown
// everything printed so far.
#pragma once

#include <string>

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
