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

// Whether a new file may be put in the place of `name`, and where: `destination` is the file
// to be replaced, with symbolic links followed, or `name` when nothing of that name exists.
// False for an empty name, a folder, a device or a pipe, and a file this user may not write.
bool replaceable_file(const std::string& name, std::string& destination);

// A name for a temporary file in the folder of `name`, short whatever that name's length; the
// process's number and `attempt` tell one from another.
std::string temporary_name_beside(const std::string& name, int attempt);

// Gives the open file `file` the permissions of the existing file `model`, if there is one.
void copy_permissions(std::FILE* file, const std::string& model);

// Writes out what `file` buffers and has the system put its data on the disk.
bool sync_file(std::FILE* file);

// Puts the file `from` in the place of `to`, replacing any file of that name in one step.
bool replace_file(const std::string& from, const std::string& to);

// Removes the file `name`; false when it cannot.
bool remove_file(const std::string& name);

// Until keep_on_interrupt is called, a process ended by an interruption (Ctrl-C, a hang-up,
// a kill, output to a closed pipe) first removes the file `name`; a signal that the process
// was started to ignore stays ignored. On Windows, which cannot remove a file that is open,
// nothing is done.
void remove_on_interrupt(const std::string& name);
void keep_on_interrupt();

// True when both names lead to one existing file: the same path, a symbolic link or a hard
// link to it (the same device and file number). False when either does not exist.
bool same_file(const std::string& first, const std::string& second);

// True when the process may run on more than one processor (its affinity allows it).
bool more_than_one_processor();
