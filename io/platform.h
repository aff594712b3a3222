// The file calls that differ between Linux and Windows: platform_posix.cpp
// and platform_windows.cpp, of which CMake builds the one for the target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Why a file cannot be opened, created or replaced, in the terms a user acts on.
enum class FileProblem {
  none,
  no_file,         // nothing of that name, in a folder that exists
  no_folder,       // a folder on the way does not exist, or is a file
  folder,          // the name is a folder's
  no_permission,   // the user may not read the file, or may not make one in its folder
  read_only,       // a read-only file, or a file on a read-only disk
  device_or_pipe,  // a device or a pipe, which a new file cannot replace
  name_too_long,   // longer than the system takes
  other,           // the system's own reason says what
};

struct FileFailure {
  FileProblem problem = FileProblem::none;
  std::string system_reason;  // for other: the system's own words, in UTF-8
};

// Why the call that just failed on `name` (open_file, create_new_file) failed: from errno on
// POSIX and GetLastError on Windows, so called before anything else can change them, and
// from `name` where the code alone does not tell (a missing file or its missing folder).
FileFailure last_file_failure(const std::string& name);

// Opens the file `name` with fopen's `mode`. On Windows the name is UTF-8 and is opened
// through the wide call, so that every character is kept: no name is ever replaced by a
// lookalike in the ANSI code page. A folder fails to open, on every platform.
std::FILE* open_file(const std::string& name, const char* mode);

// Creates the file `name` for binary writing and reading, failing (errno EEXIST) when anything
// of that name exists already, so that no other file is ever emptied or followed through a link.
std::FILE* create_new_file(const std::string& name);

// Whether a new file may be put in the place of `name` (problem none), and where:
// `destination` is the file to be replaced, with symbolic links followed (each relative to its
// link's folder), or `name` when nothing of that name exists. Else why not: an empty name
// (no_file), a folder, a device or a pipe, a file this user may not write, a name too long or in a
// folder that does not exist.
FileFailure replaceable_file(const std::string& name, std::string& destination);

// A name for a temporary file of `program` in the folder of `name`, short whatever that name's
// length; the process's number and `attempt` tell one from another.
std::string temporary_name_beside(const std::string& name, const char* program, int attempt);

// Gives the open file `file` the owner, the group and the permissions of the existing file
// `model`, if there is one. False where the system does not let it take them all.
bool take_owner_and_permissions(std::FILE* file, const std::string& model);

// True when the existing file `name` has a name besides this one (a hard link).
bool has_other_names(const std::string& name);

// Which file a name leads to: the device (volume) and the file number (index) the file
// system gives it. `known` false where there is none.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t number = 0;
};
FileIdentity identity_of(const std::string& name);

// Opens the existing regular file `name` for writing, emptied; never creates one, and
// follows no symbolic link in its last part. Null where it cannot, or where the file there
// is no longer `expected` (one put in its place since it was looked at): nothing is emptied
// then.
std::FILE* open_in_place(const std::string& name, const FileIdentity& expected);

// The first bytes of the existing regular file `name`, up to `capacity`, in `bytes` and
// `size`. False where `name` is no regular file (nothing, a folder, a device, a pipe) or
// cannot be read.
bool read_file_start(const std::string& name, unsigned char* bytes, std::size_t capacity,
                     std::size_t& size);

// Writes out what `file` buffers and has the system put its data on the disk.
bool sync_file(std::FILE* file);

// Puts the file `from` in the place of `to`, replacing any file of that name in one step.
// On POSIX each name is taken relative to its folder, so that one near the system's limit
// works whatever the length of the other; so is remove_file's, create_new_file's and
// remove_on_interrupt's.
bool replace_file(const std::string& from, const std::string& to);

// Removes the file `name`; false when it cannot.
bool remove_file(const std::string& name);

// Moves the position of `file` to `offset` bytes from its start, 64-bit on every platform.
bool seek_file(std::FILE* file, std::uint64_t offset);

// The size of the open file `file`, which is left at its end. False where it has no size to
// tell (a pipe).
bool file_size(std::FILE* file, std::uint64_t& size);

// The folder for temporary files: TMPDIR where it is set, else the system's (/tmp), and the
// user's on Windows (GetTempPath).
std::string temporary_folder();

// A new, empty file for a run's own use, open for reading and writing in binary, in
// temporary_folder(); it has no name left once it is made (POSIX) or goes
// when it is closed (Windows), so that no way the process ends leaves it behind. Null when
// none can be made.
std::FILE* open_scratch_file();

// Has a write past the file size limit, and a write to a pipe whose reader has gone, fail with
// an error that the writer sees, instead of ending the process: the product's failed write is
// told as any other, and a console that cannot be written ends nothing. Called by the entry
// before anything is written. Nothing on Windows, which has neither signal.
void fail_writes_instead_of_ending();

// Until keep_on_interrupt(name) is called, a process ended by a signal that it can catch
// (Ctrl-C, Ctrl-\, a hang-up, a kill other than SIGKILL, an alarm, a crash) first removes the
// file `name`: up to two names at once (a run's temporary bitmap and its copy of a workbook);
// a third is not removed. keep_on_interrupt drops one of them: of a name given twice (a taken
// name tried again), the later. A signal that the process was started to ignore stays
// ignored, and one that another part has a handler for (a sanitizer's) stays that part's. On
// Windows a console event does the same (Ctrl-C, Ctrl-Break, a closed console window): the
// file, which create_new_file shares for deletion, goes when the process ends.
void remove_on_interrupt(const std::string& name);
void keep_on_interrupt(const std::string& name);

// True when both names lead to one existing file: the same path, a symbolic link or a hard
// link to it (the same device and file number). False when either does not exist.
bool same_file(const std::string& first, const std::string& second);

// True when the process may run on more than one processor (its affinity allows it).
bool more_than_one_processor();
