// The file calls that differ between Linux and Windows: platform_posix.cpp
// and platform_windows.cpp, of which CMake builds the one for the target.
#pragma once

#include <cstdio>
#include <string>

// Opens the file `name` with fopen's `mode`. On Windows the name is UTF-8 and is opened
// through the wide call, so that every character is kept: no name is ever replaced by a
// lookalike in the ANSI code page. A folder fails to open, on every platform.
std::FILE* open_file(const std::string& name, const char* mode);

// Creates the file `name` for binary writing, failing when anything of that name exists
// already, so that no other file is ever emptied or followed through a link.
std::FILE* create_new_file(const std::string& name);

// Puts the file `from` in the place of `to`, replacing any file of that name in one step.
bool replace_file(const std::string& from, const std::string& to);

// Removes the file `name`; false when it cannot.
bool remove_file(const std::string& name);

// True when both names lead to one existing file: the same path, a symbolic link or a hard
// link to it (the same device and file number). False when either does not exist.
bool same_file(const std::string& first, const std::string& second);

// True when the process may run on more than one processor (its affinity allows it).
bool more_than_one_processor();
