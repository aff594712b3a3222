// In-memory sources and sinks for the reader and the writer, with failures on demand, and
// bytes in a temporary file for a reader that takes a file.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "io/byte_sink.h"
#include "io/byte_source.h"

namespace test {

// Hands out `bytes` in pieces of at most `piece` bytes, then 0.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t piece = 1 << 20)
      : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, piece_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  bool rewind() override {
    offset_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

// Collects every byte written; the write numbered `fail_at` (1-based) fails and keeps nothing.
class MemorySink : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    ++writes_;
    largest_write_ = std::max(largest_write_, size);
    if (writes_ == force_error_at_) return false;
    bytes_.append(data, size);
    return true;
  }
  void force_error_at(int write_number) { force_error_at_ = write_number; }
  const std::string& bytes() const { return bytes_; }
  int writes() const { return writes_; }
  std::size_t largest_write() const { return largest_write_; }

 private:
  std::string bytes_;
  int writes_ = 0;
  std::size_t largest_write_ = 0;
  int force_error_at_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A temporary file holding `bytes`, open for reading from its start; it goes when closed.
inline File file_of(const std::string& bytes) {
  File file(std::tmpfile());
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

}  // namespace test
