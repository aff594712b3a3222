#include "io/replacing_file.h"

#include <cerrno>
#include <memory>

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
  tried_temporary_ = false;
  failure = replaceable_file(name, destination_);
  if (failure.problem != FileProblem::none) return nullptr;
  tried_temporary_ = true;
  earlier_ = identity_of(destination_);
  file_ = create_temporary(destination_, program_, temporary_name_, failure);
  if (file_ == nullptr) return nullptr;
  // Renamed over the earlier file, the new one would leave its other names on the old
  // content, or change its owner.
  const bool kept_as_is = take_owner_and_permissions(file_, destination_);
  copy_in_place_ = !kept_as_is || has_other_names(destination_);
  return file_;
}

bool ReplacingFile::commit() {
  // The file takes its name only once every byte is on the disk, so that it is whole even
  // after a crash.
  const bool written = sync_file(file_);
  if (written && copy_in_place_) return copy_into_destination();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (written && closed && replace_file(temporary_name_, destination_)) {
    keep_on_interrupt(temporary_name_);
    return true;
  }
  if (written && closed) {
    // A folder that lets its files be written but not renamed over.
    file_ = open_file(temporary_name_, "rb");
    if (file_ != nullptr) return copy_into_destination();
  }
  remove_file(temporary_name_);
  keep_on_interrupt(temporary_name_);
  return false;
}

bool ReplacingFile::copy_into_destination() {
  std::FILE* target = open_in_place(destination_, earlier_);
  if (target == nullptr) {
    // Nothing of the earlier file touched: where it has gone, or another file has taken its
    // place, the new content stays whole in the temporary file, and is named.
    keep_on_interrupt(temporary_name_);
    std::fclose(file_);
    file_ = nullptr;
    kept_name_ = temporary_name_;
    return false;
  }
  // From here the temporary file may be the only whole copy: an interruption leaves it.
  keep_on_interrupt(temporary_name_);
  constexpr std::size_t block_size = std::size_t{64} * 1024;
  const std::unique_ptr<char[]> block(new char[block_size]);
  bool copied = std::fseek(file_, 0, SEEK_SET) == 0;
  for (std::size_t got = 0; copied && (got = std::fread(block.get(), 1, block_size, file_)) > 0;) {
    copied = std::fwrite(block.get(), 1, got, target) == got;
  }
  copied = copied && std::ferror(file_) == 0 && sync_file(target);
  copied = std::fclose(target) == 0 && copied;
  std::fclose(file_);
  file_ = nullptr;
  if (copied) {
    remove_file(temporary_name_);
  } else {
    kept_name_ = temporary_name_;
  }
  return copied;
}

void ReplacingFile::drop() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  remove_file(temporary_name_);
  keep_on_interrupt(temporary_name_);
}
