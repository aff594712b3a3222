/*
 * Passes blocks to the sink through a ring: hand_over advances filling_ and raises queued_, and
 * write_blocks writes the oldest block and lowers the count. Both do so under mutex_, but the
 * write itself runs unlocked. finish lets the queue empty before it joins the thread.
 */
#include "io/block_writer.h"

#include <system_error>

BlockWriter::BlockWriter(ByteSink& sink, std::size_t block_size, bool background)
    : sink_(sink),
      block_size_(block_size),
      background_(background),
      blocks_(new char[block_count * block_size]) {}

BlockWriter::~BlockWriter() { finish(); }

void BlockWriter::hand_over(std::size_t size) {
  if (!background_) {
    if (!sink_.write(block(), size)) failed_ = true;
    return;
  }
  if (!writer_.joinable()) {
    try {
      writer_ = std::thread(&BlockWriter::write_blocks, this);
    } catch (const std::system_error&) {  // no thread to be had: write in this one
      background_ = false;
      hand_over(size);
      return;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  sizes_[filling_] = size;
  ++queued_;
  queued_more_.notify_one();
  filling_ = (filling_ + 1) % block_count;
  written_one_.wait(lock, [this] { return queued_ < block_count; });  // the next block is free
}

void BlockWriter::write_blocks() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_more_.wait(lock, [this] { return queued_ > 0 || stopping_; });
    if (queued_ == 0) return;  // stopping, with everything written
    // With filling_ 1 and queued_ 2 this gives (1 + 3 - 2) % 3 = 2; adding block_count first keeps
    // the unsigned subtraction from wrapping.
    const std::size_t oldest = (filling_ + block_count - queued_) % block_count;
    const std::size_t size = sizes_[oldest];
    // The block still counts in queued_ during the unlocked write, so hand_over cannot give it out
    // for filling.
    lock.unlock();
    const bool written = sink_.write(blocks_.get() + oldest * block_size_, size);
    lock.lock();
    if (!written) failed_ = true;
    --queued_;
    written_one_.notify_one();
  }
}

bool BlockWriter::finish() {
  if (!finished_) {
    finished_ = true;
    if (writer_.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, or the writer could miss the wake-up.
        stopping_ = true;
      }
      queued_more_.notify_one();
      writer_.join();
    }
    background_ = false;  // a later block is written at once, and no thread starts again
  }
  return !failed_;
}
