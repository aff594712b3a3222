// A ByteSource and a ByteSink over an open C file: how the runs hand their files to the
// readers and writers, which see only bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/byte_sink.h"
#include "io/byte_source.h"
#include "io/platform.h"

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    return std::fread(buffer, 1, capacity, file_);
  }
  // Where the file has no position to go back to (a pipe), ftell fails first: fseek's
  // success is not to be trusted there on every platform.
  bool rewind() override { return std::ftell(file_) >= 0 && std::fseek(file_, 0, SEEK_SET) == 0; }

 private:
  std::FILE* file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool write(const char* data, std::size_t size) override {
    return std::fwrite(data, 1, size, file_) == size;
  }

 private:
  std::FILE* file_;
};

// Writes a file from its end back: each write lands just before the one before it, the first
// ending at `end`. Blocks of a file handed over last block first make the file in order.
class BackwardFileSink : public ByteSink {
 public:
  BackwardFileSink(std::FILE* file, std::uint64_t end) : file_(file), start_(end) {}
  bool write(const char* data, std::size_t size) override {
    if (size > start_) return false;
    start_ -= size;
    return seek_file(file_, start_) && std::fwrite(data, 1, size, file_) == size;
  }

 private:
  std::FILE* file_;
  std::uint64_t start_;  // where the last write began
};
