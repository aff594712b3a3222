// Deflates a zip member's data in chunks of chunk_size bytes, each with the 32 KiB before it
// as its dictionary and ended by a sync flush, the last by the final block: one raw deflate
// stream, as any inflater reads it. A workbook's XML is deflated far more slowly than it is
// made, so where there is more than one processor the chunks are deflated on worker threads,
// each on its own, and handed out in order. The bytes are the same however many workers
// there are (none: the caller's thread deflates each chunk as it fills).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct z_stream_s;

class ChunkDeflater {
 public:
  static constexpr std::size_t chunk_size = std::size_t{128} * 1024;
  static constexpr std::size_t dictionary_size = std::size_t{32} * 1024;
  // Where the deflated bytes go, in order.
  using Output = std::function<void(const unsigned char* data, std::size_t size)>;

  // `workers`: the threads that deflate; 0 deflates in the caller's thread.
  ChunkDeflater(unsigned workers, Output output);
  ~ChunkDeflater();
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;

  // The workers this machine gives a writer: none on one processor, else 2 to 4.
  static unsigned workers_here();

  // A member's data, in any pieces.
  void write(const unsigned char* data, std::size_t size);
  // Ends the member: every deflated byte of it handed out. Its data's CRC-32; the next write
  // begins a new member.
  std::uint32_t finish();
  // zlib failed (no memory): the output is not whole.
  bool failed() const { return failed_; }

 private:
  struct Slot;

  void submit(bool last);
  static void deflate_slot(Slot& slot);
  void wait_and_hand_out(Slot& slot);
  void work(Slot& slot);

  Output output_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t current_ = 0;                      // the slot being filled
  std::uint32_t crc_ = 0;                        // of the member's chunks handed out
  std::unique_ptr<unsigned char[]> dictionary_;  // the last bytes before the current chunk
  std::size_t dictionary_used_ = 0;
  bool failed_ = false;
  bool threaded_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};
