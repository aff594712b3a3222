// The one way a GIF's bytes are taken: ByteReader::read_byte, in file order, with the end of
// the file told apart from a byte of 255, since a GIF cut short anywhere is broken.
#pragma once

#include <cstdint>

#include "io/byte_source.h"

class GifBytes {
 public:
  explicit GifBytes(ByteReader& reader) : reader_(reader) {}

  // The next byte; 0 once the file has ended, and cut() is then true for good.
  unsigned byte() {
    if (reader_.at_end()) {
      cut_ = true;
      return 0;
    }
    return reader_.read_byte();
  }

  // A 16-bit field, low byte first.
  unsigned le16() {
    const unsigned low = byte();
    return low | byte() << 8;
  }

  void skip(std::uint64_t count) {
    for (; count > 0 && !cut_; --count) byte();
  }

  // Reads and drops sub-blocks (a size byte, then that many bytes) up to and with the
  // terminator, a size of 0.
  void skip_sub_blocks() {
    for (unsigned size = byte(); size != 0 && !cut_; size = byte()) skip(size);
  }

  // True once a byte was asked for past the file's end.
  bool cut() const { return cut_; }

 private:
  ByteReader& reader_;
  bool cut_ = false;
};
