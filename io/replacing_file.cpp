#include "io/replacing_file.h"

#include <cerrno>

std::FILE* create_temporary(const std::string& destination, const char* program,
                            std::string& temporary_name, FileFailure& failure) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_name = temporary_name_beside(destination, program, attempt);
    // Named before it is made, so that no interruption falls between the two. The name holds
    // the process's number: one that is taken belongs to a process of the past.
    remove_on_interrupt(temporary_name);
    std::FILE* file = create_new_file(temporary_name);
    if (file == nullptr) {
      const int error = errno;
      failure = last_file_failure(temporary_name);
      keep_on_interrupt(temporary_name);
      if (error != EEXIST) return nullptr;
      continue;
    }
    // The writers hand over large blocks; a stdio buffer would only hide a failed write.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }
  return nullptr;
}

std::FILE* ReplacingFile::create(const std::string& name, FileFailure& failure) {
  failure = replaceable_file(name, destination_);
  if (failure.problem != FileProblem::none) return nullptr;
  file_ = create_temporary(destination_, program_, temporary_name_, failure);
  if (file_ != nullptr) copy_permissions(file_, destination_);
  return file_;
}

bool ReplacingFile::commit() {
  // The file takes its name only once every byte is on the disk, so that it is whole even
  // after a crash.
  const bool written = sync_file(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  const bool replaced = written && closed && replace_file(temporary_name_, destination_);
  if (!replaced) remove_file(temporary_name_);
  keep_on_interrupt(temporary_name_);
  return replaced;
}

void ReplacingFile::drop() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  remove_file(temporary_name_);
  keep_on_interrupt(temporary_name_);
}
