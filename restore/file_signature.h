// A file that is no CSV, told by its first bytes: a workbook or a picture given by mistake.
#pragma once

#include <cstddef>

#include "io/byte_source.h"

enum class FileKind { text, zip, ole2_workbook, bitmap, png, gif, jpeg };

// Enough first bytes for every signature that file_kind checks.
constexpr std::size_t signature_size = 18;

// What the first `size` bytes of a file (signature_size, or fewer where the file is shorter)
// say it is. Only a whole signature counts, with the bytes after it that no text holds where
// the signature itself is letters (BM, GIF87a): a CSV that starts with those letters is text.
FileKind file_kind(const unsigned char* bytes, std::size_t size);

// Reads the first signature_size bytes of `source` ahead, for file_kind, and hands them out
// again before the rest: a reader above it sees the file's bytes from the first.
class LookAheadSource : public ByteSource {
 public:
  explicit LookAheadSource(ByteSource& source);

  std::size_t read(unsigned char* buffer, std::size_t capacity) override;
  bool rewind() override;

  FileKind kind() const { return file_kind(start_, start_size_); }

 private:
  void read_start();

  ByteSource& source_;
  unsigned char start_[signature_size] = {};
  std::size_t start_size_ = 0;
  std::size_t start_next_ = 0;
};
