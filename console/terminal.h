// The calls the console makes that differ between Linux and Windows.
#pragma once

// True when standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// Makes standard input deliver its bytes untranslated; the console applies the text-stream
// rules itself, the same way on every platform.
void use_binary_stdin();
