/*
 * Asks the C library whether standard output is a terminal, and on Windows switches standard input
 * to binary.
 */
#include "console/terminal.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

void use_binary_stdin() { _setmode(_fileno(stdin), _O_BINARY); }

#else
#include <unistd.h>

bool stdout_is_terminal() { return isatty(fileno(stdout)) != 0; }

void use_binary_stdin() {}

#endif
