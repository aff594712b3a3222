// Where the reader's bytes come from, and the one way they are taken: a file that ends early
// reads as bytes of 255 from that point on.
#pragma once

#include <cstddef>
#include <memory>

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `capacity` bytes of `buffer` and returns how many; 0 means the input is
  // exhausted or a read failed.
  virtual std::size_t read(unsigned char* buffer, std::size_t capacity) = 0;
  // Goes back to the first byte, where the source can: false where it cannot (a pipe), and
  // the source is then where it was.
  virtual bool rewind() { return false; }
};

// Reads until `count` bytes are in `buffer` or `source` is exhausted, and returns how many:
// fewer than `count` only at the source's end.
std::size_t read_fully(ByteSource& source, unsigned char* buffer, std::size_t count);

// The single way bytes are taken from a ByteSource. Reads in large blocks; once the source
// returns 0, every further byte is 255.
class ByteReader {
 public:
  // Small next to the CSV writer's blocks: larger reads make the run no faster, and the
  // memory is better spent on the CSV.
  static constexpr std::size_t default_block_size = std::size_t{128} * 1024;

  explicit ByteReader(ByteSource& source, std::size_t block_size = default_block_size);

  unsigned read_byte() {
    if (next_ == end_ && (exhausted_ || !refill())) return 255;
    return *next_++;
  }

  // True when every further byte is 255: the source is exhausted.
  bool at_end() { return next_ == end_ && (exhausted_ || !refill()); }

  // Reads and drops `count` bytes, as many read_byte calls would, in one step per block.
  void skip(std::size_t count);

  // Returns `count` consecutive bytes: straight from the read buffer when they are all in it,
  // otherwise copied into `scratch` (which must hold `count` bytes), 255 past the end.
  const unsigned char* take(std::size_t count, unsigned char* scratch) {
    if (static_cast<std::size_t>(end_ - next_) < count) return take_across_blocks(count, scratch);
    const unsigned char* bytes = next_;
    next_ += count;
    return bytes;
  }

 private:
  bool refill();
  const unsigned char* take_across_blocks(std::size_t count, unsigned char* scratch);

  ByteSource& source_;
  std::size_t block_size_;
  std::unique_ptr<unsigned char[]> block_;
  const unsigned char* next_ = nullptr;
  const unsigned char* end_ = nullptr;
  bool exhausted_ = false;
};

// Reads the first `count` bytes of `source` ahead (up to look_ahead_capacity), so that a run
// can tell from them what the file is, and hands them out again before the rest: a reader
// above it sees the file's bytes from the first, and nothing is read twice or sought.
class LookAheadSource : public ByteSource {
 public:
  static constexpr std::size_t look_ahead_capacity = 64;

  LookAheadSource(ByteSource& source, std::size_t count);

  std::size_t read(unsigned char* buffer, std::size_t capacity) override;
  bool rewind() override;

  // The bytes read ahead: `count`, or fewer where the source ended first.
  const unsigned char* first_bytes() const { return start_; }
  std::size_t first_size() const { return start_size_; }

 private:
  void read_start();

  ByteSource& source_;
  std::size_t count_;
  unsigned char start_[look_ahead_capacity] = {};
  std::size_t start_size_ = 0;
  std::size_t start_next_ = 0;
};
