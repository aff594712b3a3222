// The few calls that differ between the platforms palgrid is built for.
#pragma once

// True when standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// True when both names lead to one existing file: the same path, a symbolic link or a hard
// link to it (the same device and file number). False when either does not exist.
bool same_file(const char* first, const char* second);

// Makes standard input deliver its bytes untranslated; the console applies the text-stream
// rules itself, the same way on every platform.
void use_binary_stdin();
