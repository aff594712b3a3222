#include "workbook/chunk_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "io/platform.h"

struct ChunkDeflater::Slot {
  std::unique_ptr<unsigned char[]> input;  // the dictionary, then the chunk's data
  std::size_t dictionary = 0;
  std::size_t size = 0;
  bool last = false;
  std::unique_ptr<unsigned char[]> output;
  std::size_t capacity = 0;
  std::size_t deflated = 0;
  std::uint32_t crc = 0;
  bool failed = false;
  z_stream stream{};
  bool stream_ready = false;
  // Under the deflater's mutex: filled (or free), waiting for its worker, or deflated.
  enum class State { free, queued, deflated } state = State::free;
  std::thread thread;
};

ChunkDeflater::ChunkDeflater(unsigned workers, Output output)
    : output_(std::move(output)),
      dictionary_(new unsigned char[dictionary_size]),
      threaded_(workers > 0) {
  const unsigned count = std::max(workers, 1U);
  for (unsigned i = 0; i < count; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->input.reset(new unsigned char[dictionary_size + chunk_size]);
    // Raw deflate (no zlib header), at the fastest level: a sheet's XML repeats itself so
    // much that higher levels gain little for their time.
    slot->stream_ready =
        deflateInit2(&slot->stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    failed_ = failed_ || !slot->stream_ready;
    // The most a chunk deflates to, and the sync flush's few bytes.
    slot->capacity = (slot->stream_ready ? deflateBound(&slot->stream, chunk_size) : 0) + 64;
    slot->output.reset(new unsigned char[slot->capacity]);
    slots_.push_back(std::move(slot));
  }
  if (threaded_) {
    for (const auto& slot : slots_) {
      Slot* const worked = slot.get();
      slot->thread = std::thread([this, worked] { work(*worked); });
    }
  }
}

ChunkDeflater::~ChunkDeflater() {
  if (threaded_) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (const auto& slot : slots_) slot->thread.join();
  }
  for (const auto& slot : slots_) {
    if (slot->stream_ready) deflateEnd(&slot->stream);
  }
}

unsigned ChunkDeflater::workers_here() {
  if (!more_than_one_processor()) return 0;
  return std::clamp(std::thread::hardware_concurrency(), 2U, 4U);
}

void ChunkDeflater::write(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    Slot& slot = *slots_[current_];
    const std::size_t part = std::min(size, chunk_size - slot.size);
    std::memcpy(slot.input.get() + slot.dictionary + slot.size, data, part);
    slot.size += part;
    data += part;
    size -= part;
    if (slot.size == chunk_size) submit(false);
  }
}

std::uint32_t ChunkDeflater::finish() {
  submit(true);
  // The slots after the last one submitted hold the member's oldest chunks still out.
  for (std::size_t i = 1; i <= slots_.size(); ++i) {
    Slot& oldest = *slots_[(current_ + i) % slots_.size()];
    wait_and_hand_out(oldest);
  }
  current_ = 0;
  dictionary_used_ = 0;
  Slot& first = *slots_[current_];
  first.dictionary = 0;
  first.size = 0;
  const std::uint32_t crc = crc_;
  crc_ = 0;
  return crc;
}

// Hands the current slot over to be deflated; unless it is the member's last, the next slot
// (once its earlier chunk is handed out) becomes the current one, with the 32 KiB before it
// as its dictionary.
void ChunkDeflater::submit(bool last) {
  Slot& slot = *slots_[current_];
  slot.last = last;
  if (threaded_) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot.state = Slot::State::queued;
    }
    changed_.notify_all();
  } else {
    deflate_slot(slot);
    slot.state = Slot::State::deflated;
  }
  if (last) return;
  // The worker only reads the input too.
  const std::size_t end = slot.dictionary + slot.size;
  dictionary_used_ = std::min(dictionary_size, end);
  std::memcpy(dictionary_.get(), slot.input.get() + end - dictionary_used_, dictionary_used_);
  current_ = (current_ + 1) % slots_.size();
  Slot& next = *slots_[current_];
  wait_and_hand_out(next);
  std::memcpy(next.input.get(), dictionary_.get(), dictionary_used_);
  next.dictionary = dictionary_used_;
  next.size = 0;
}

void ChunkDeflater::deflate_slot(Slot& slot) {
  slot.failed = !slot.stream_ready;
  slot.deflated = 0;
  const unsigned char* const data = slot.input.get() + slot.dictionary;
  slot.crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(slot.size)));
  if (slot.failed) return;
  z_stream& stream = slot.stream;
  deflateReset(&stream);
  if (slot.dictionary > 0 &&
      deflateSetDictionary(&stream, slot.input.get(), static_cast<uInt>(slot.dictionary)) != Z_OK) {
    slot.failed = true;
    return;
  }
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = static_cast<uInt>(slot.size);
  stream.next_out = slot.output.get();
  stream.avail_out = static_cast<uInt>(slot.capacity);
  const int result = deflate(&stream, slot.last ? Z_FINISH : Z_SYNC_FLUSH);
  slot.failed = slot.last ? result != Z_STREAM_END
                          : result != Z_OK || stream.avail_in != 0 || stream.avail_out == 0;
  slot.deflated = slot.capacity - stream.avail_out;
}

void ChunkDeflater::wait_and_hand_out(Slot& slot) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (threaded_) {
    lock.lock();
    changed_.wait(lock, [&slot] { return slot.state != Slot::State::queued; });
  }
  if (slot.state != Slot::State::deflated) return;
  slot.state = Slot::State::free;
  if (threaded_) lock.unlock();
  output_(slot.output.get(), slot.deflated);
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, slot.crc, static_cast<z_off_t>(slot.size)));
  failed_ = failed_ || slot.failed;
}

void ChunkDeflater::work(Slot& slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || slot.state == Slot::State::queued; });
    if (slot.state != Slot::State::queued) return;  // stopping, nothing left
    lock.unlock();
    deflate_slot(slot);
    lock.lock();
    slot.state = Slot::State::deflated;
    changed_.notify_all();
  }
}
