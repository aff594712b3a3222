/*
 * Evens out sources that may return fewer bytes than asked. ByteReader serves bytes from one
 * block, refilled when used up; LookAheadSource replays the bytes it read at construction, then
 * passes reads on to its source.
 */
#include "io/byte_source.h"

#include <algorithm>
#include <cstring>

std::size_t read_fully(ByteSource& source, unsigned char* buffer, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const std::size_t n = source.read(buffer + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

ByteReader::ByteReader(ByteSource& source, std::size_t block_size)
    : source_(source), block_size_(block_size), block_(new unsigned char[block_size]) {}

// Called only once the block is used up, since it overwrites it: a pointer into the block that
// take returned holds only until then.
bool ByteReader::refill() {
  if (exhausted_) return false;
  const std::size_t got = source_.read(block_.get(), block_size_);
  if (got == 0) {
    exhausted_ = true;  // a later read might return more, but a finished input stays finished
    return false;
  }
  next_ = block_.get();
  end_ = next_ + got;
  return true;
}

// With 3 bytes left and a count of 8, copies 3, refills and copies 5; short blocks just take more
// rounds.
const unsigned char* ByteReader::take_across_blocks(std::size_t count, unsigned char* scratch) {
  std::size_t copied = 0;
  while (copied < count) {
    if (next_ == end_ && !refill()) {
      std::memset(scratch + copied, 255, count - copied);
      break;
    }
    const std::size_t part = std::min(count - copied, static_cast<std::size_t>(end_ - next_));
    std::memcpy(scratch + copied, next_, part);
    next_ += part;
    copied += part;
  }
  return scratch;
}

void ByteReader::skip(std::size_t count) {
  while (count > 0) {
    if (next_ == end_ && (exhausted_ || !refill())) return;  // past the end: nothing to drop
    const std::size_t part = std::min(count, static_cast<std::size_t>(end_ - next_));
    next_ += part;
    count -= part;
  }
}

LookAheadSource::LookAheadSource(ByteSource& source, std::size_t count)
    : source_(source), count_(std::min(count, look_ahead_capacity)) {
  read_start();
}

void LookAheadSource::read_start() {
  start_size_ = read_fully(source_, start_, count_);
  start_next_ = 0;
}

bool LookAheadSource::rewind() {
  // On failure the bytes read ahead and the position in them stay untouched, so reading can go on.
  if (!source_.rewind()) return false;
  read_start();
  return true;
}

std::size_t LookAheadSource::read(unsigned char* buffer, std::size_t capacity) {
  if (start_next_ == start_size_) return source_.read(buffer, capacity);
  // The first bytes and, in the same read, what follows them: a read above is as large as it
  // would be without them.
  const std::size_t n = std::min(capacity, start_size_ - start_next_);
  std::memcpy(buffer, start_ + start_next_, n);
  start_next_ += n;
  // With 64 bytes held and a capacity of 100, the source is asked for 36 more; if it gives 0, the
  // 64 still count and the end shows at the next read.
  if (n == capacity || start_next_ < start_size_) return n;
  return n + source_.read(buffer + n, capacity - n);
}
