// A file that takes the place of another only once it is whole, as both programs write their
// products: under a temporary name in the same folder, put on the disk, then renamed over it,
// or copied into it where only that keeps what the earlier file was.
#pragma once

#include <cstdio>
#include <string>

#include "io/platform.h"

// Creates a file that did not exist, in the folder of `destination`, named after `program`
// ("gridpal-PID-N.tmp"), unbuffered, and has an interruption remove it until
// keep_on_interrupt. Null when none can be made there, and `failure` says why.
std::FILE* create_temporary(const std::string& destination, const char* program,
                            std::string& temporary_name, FileFailure& failure);

// However the run ends before commit() has put the new file in place (a failed write, a
// refusal, an interruption), the file it replaces stays as it was and the temporary goes.
// A symbolic link keeps pointing where it did: the file it names is the one replaced.
class ReplacingFile {
 public:
  explicit ReplacingFile(const char* program) : program_(program) {}

  // Makes the temporary file for the file `name`, with the owner, the group and the
  // permissions of the file it is to replace. Null, with `failure` saying why, where `name`
  // is no file a new one may replace (replaceable_file's reasons) or no file can be made in
  // its folder (a folder that takes none, a full disk, a quota).
  std::FILE* create(const std::string& name, FileFailure& failure);

  std::FILE* file() const { return file_; }

  // True when the last create() got as far as trying to make the temporary file: its failure
  // is then that of the folder, not of the name.
  bool tried_temporary() const { return tried_temporary_; }

  // Puts every byte on the disk and the file in the earlier one's place: renamed over it, or,
  // where the earlier file has another name too, an owner or group the new one could not
  // take, or a folder that refuses the rename (a sticky folder, a mount point), copied into
  // it, so that every name, the owner and the place stay. False when any step fails: the
  // earlier file is then as it was and the temporary file removed, or, where a copy failed
  // part way, the temporary file holds the whole new content and kept_name() names it.
  bool commit();

  // The temporary file left with the whole new content by a failed commit, or empty.
  const std::string& kept_name() const { return kept_name_; }

  // Closes the temporary file, if it is open, and removes it.
  void drop();

 private:
  bool copy_into_destination();

  const char* program_;
  std::FILE* file_ = nullptr;
  std::string temporary_name_;
  std::string destination_;
  bool tried_temporary_ = false;
  bool copy_in_place_ = false;
  FileIdentity earlier_;  // the file to be replaced, as create() found it
  std::string kept_name_;
};
