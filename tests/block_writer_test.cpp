/*
 * Checks that blocks given to a BlockWriter reach its sink whole and in order, written either on
 * the caller's thread or on a background one. A test fills block(), passes the used size to
 * hand_over(), and calls finish() before looking at the sink, since background writes may still be
 * pending until then. Failures are reported by finish() too.
 */
#include "io/block_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/memory_io.h"

namespace {

using test::MemorySink;

// A sink that takes its time over each write and notes which thread wrote.
class SlowSink : public ByteSink {
 public:
  // The pause comes before the lock, so the writing falls behind the caller and blocks pile up.
  // The lock guards the records, which the test's thread reads.
  bool write(const char* data, std::size_t size) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    bytes_.append(data, size);
    return true;
  }
  std::string bytes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  std::vector<std::thread::id> threads() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::string bytes_;
  std::vector<std::thread::id> threads_;
};

// Fills and hands over `blocks` blocks of `size` bytes, block k holding the letter 'a' + k % 26,
// and returns everything handed over.
std::string hand_over_blocks(BlockWriter& writer, int blocks, std::size_t size) {
  std::string all;
  for (int k = 0; k < blocks; ++k) {
    const char letter = static_cast<char>('a' + k % 26);
    // The block is asked for anew each round, as the one handed over may still be waiting to be
    // written.
    std::memset(writer.block(), letter, size);
    writer.hand_over(size);
    all.append(size, letter);
  }
  return all;
}

// The parameter is the constructor's background flag.
class BlockWriterModes : public ::testing::TestWithParam<bool> {};

TEST_P(BlockWriterModes, BlocksArriveWholeAndInOrderByFinish) {
  SlowSink sink;
  BlockWriter writer(sink, 1000, GetParam());
  const std::string expected = hand_over_blocks(writer, 20, 1000);  // far more than it holds
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes(), expected);
}

// The third write fails, so its bytes, 128 to 191, are missing while the seven later blocks still
// arrive.
TEST_P(BlockWriterModes, FailedWriteIsReportedAfterTheLaterWrites) {
  MemorySink sink;
  sink.force_error_at(3);
  BlockWriter writer(sink, 64, GetParam());
  const std::string all = hand_over_blocks(writer, 10, 64);
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(sink.writes(), 10);  // the run went on after the failure
  EXPECT_EQ(sink.bytes(), all.substr(0, 128) + all.substr(192));
}

// A size of 0 must neither add bytes nor disturb the blocks around it.
TEST_P(BlockWriterModes, EmptyAndPartBlocksAreHandedOverAsTheyAre) {
  MemorySink sink;
  BlockWriter writer(sink, 16, GetParam());
  std::memcpy(writer.block(), "abc", 3);
  writer.hand_over(3);
  writer.hand_over(0);
  std::memcpy(writer.block(), "defghijklmnopqrs", 16);
  writer.hand_over(16);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes(), "abcdefghijklmnopqrs");
}

// The sink is checked before the second finish(), so the late block must already be there.
TEST_P(BlockWriterModes, BlockHandedOverAfterFinishIsWrittenAtOnce) {
  for (const int before : {0, 4}) {  // 0: finished before any thread was started
    MemorySink sink;
    BlockWriter writer(sink, 8, GetParam());
    hand_over_blocks(writer, before, 8);
    ASSERT_TRUE(writer.finish());
    std::memcpy(writer.block(), "late", 4);
    writer.hand_over(4);
    EXPECT_EQ(sink.bytes().substr(static_cast<std::size_t>(before) * 8), "late");
    EXPECT_TRUE(writer.finish());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, BlockWriterModes, ::testing::Values(false, true),
                         [](const auto& mode) { return mode.param ? "Background" : "Inline"; });

// Expects one write per block, each noted with its thread.
TEST(BlockWriter, BackgroundWritesOnAnotherThreadAndInlineOnTheCallers) {
  for (const bool background : {false, true}) {
    SlowSink sink;
    BlockWriter writer(sink, 10, background);
    hand_over_blocks(writer, 5, 10);
    ASSERT_TRUE(writer.finish());
    ASSERT_EQ(sink.threads().size(), 5u);
    for (const std::thread::id writer_thread : sink.threads()) {
      EXPECT_EQ(writer_thread == std::this_thread::get_id(), !background);
    }
  }
}

// The inner scope destroys the writer first, so its destructor must have written all six blocks
// before the sink is read.
TEST(BlockWriter, DestroyedWithoutFinishStillWritesEverything) {
  SlowSink sink;
  std::string expected;
  {
    BlockWriter writer(sink, 100, true);
    expected = hand_over_blocks(writer, 6, 100);
  }
  EXPECT_EQ(sink.bytes(), expected);
}

}  // namespace
