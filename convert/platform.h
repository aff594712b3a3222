// The calls the conversion makes that differ between Linux and Windows.
#pragma once

// True when both names lead to one existing file: the same path, a symbolic link or a hard
// link to it (the same device and file number). False when either does not exist.
bool same_file(const char* first, const char* second);
