// Where the CSV bytes go.
#pragma once

#include <cstddef>

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; returns false if any of them could not be written.
  virtual bool write(const char* data, std::size_t size) = 0;
};
