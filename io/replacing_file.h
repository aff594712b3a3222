// A file that takes the place of another only once it is whole, as both programs write their
// products: under a temporary name in the same folder, put on the disk, then renamed over it.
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

  // Makes the temporary file for the file `name`, with the permissions of the file it is to
  // replace. Null, with `failure` saying why, where `name` is no file a new one may replace
  // (replaceable_file's reasons) or its folder takes no new file.
  std::FILE* create(const std::string& name, FileFailure& failure);

  std::FILE* file() const { return file_; }

  // Puts every byte on the disk, closes the file and gives it the name; false when any step
  // fails, and the temporary file is then removed.
  bool commit();

  // Closes the temporary file, if it is open, and removes it.
  void drop();

 private:
  const char* program_;
  std::FILE* file_ = nullptr;
  std::string temporary_name_;
  std::string destination_;
};
