// The few calls that differ between the platforms palgrid is built for.
#pragma once

// True when standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// Makes standard input deliver its bytes untranslated; console_input applies the text-stream
// rules itself, the same way on every platform.
void use_binary_stdin();
