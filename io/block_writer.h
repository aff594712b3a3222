// Hands blocks of bytes to a ByteSink, in order. With `background` set it writes them on a
// thread of its own, so that the caller fills the next block while the last one is written;
// otherwise each block is written in the caller's thread when it is handed over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "io/byte_sink.h"

class BlockWriter {
 public:
  // One block is filled while up to two wait for or are in the write.
  static constexpr std::size_t block_count = 3;

  BlockWriter(ByteSink& sink, std::size_t block_size, bool background);
  ~BlockWriter();  // finishes, if finish() was not called
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // The block to fill: block_size bytes.
  char* block() const { return blocks_.get() + filling_ * block_size_; }

  // Hands the first `size` bytes of block() over to be written; block() is then a free block.
  void hand_over(std::size_t size);

  // Waits until every block handed over is written and stops the writing thread. True when
  // every write succeeded. A block handed over later is written at once.
  bool finish();

 private:
  void write_blocks();  // the writing thread

  ByteSink& sink_;
  std::size_t block_size_;
  bool background_;
  std::unique_ptr<char[]> blocks_;
  std::size_t filling_ = 0;

  // Shared with the writing thread, under mutex_: the blocks waiting or in the write are the
  // `queued_` ones before `filling_`, oldest first.
  std::mutex mutex_;
  std::condition_variable queued_more_;
  std::condition_variable written_one_;
  std::size_t sizes_[block_count] = {};
  std::size_t queued_ = 0;
  bool stopping_ = false;

  bool failed_ = false;  // set by whichever thread writes; read after the writer has stopped
  bool finished_ = false;
  std::thread writer_;  // started with the first block handed over
};
