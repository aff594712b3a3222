// Writes a zip file front to back, each member deflated as it is handed over: no member is
// held whole and nothing is written twice. Each member's sizes and CRC follow its data (a
// data descriptor); a member that may pass 4 GiB, and a central directory past 4 GiB, get
// their Zip64 records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_sink.h"
#include "workbook/chunk_deflate.h"

// True when a member of at most `size` bytes may take 4 GiB or more before or after deflate
// (which adds at most a 64th to data that does not deflate): it then takes the Zip64 sizes.
inline bool may_pass_4_gib(std::uint64_t size) { return size + size / 64 >= 0xFFFFFFFFU; }

class ZipWriter {
 public:
  // Compressed bytes go to the sink in writes of about this size.
  static constexpr std::size_t output_size = std::size_t{256} * 1024;

  // `workers`: the threads that deflate the members (ChunkDeflater); the bytes are the same
  // whatever their number.
  explicit ZipWriter(ByteSink& sink, unsigned workers = ChunkDeflater::workers_here());
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts the member `name` (ASCII). `may_pass_4_gib`: its data may be 4 GiB or more
  // before or after compression, so its sizes are written in the Zip64 form.
  void begin_member(const std::string& name, bool may_pass_4_gib = false);
  // Adds `size` bytes to the member's data.
  void write(const char* data, std::size_t size);
  void end_member();

  // The member `name` (ASCII) of the small `data`, stored as it is, its sizes and CRC in its
  // header and no data descriptor: an OpenDocument file's "mimetype", which a reader finds at
  // a fixed place.
  void write_stored_member(const std::string& name, const std::string& data);

  // The central directory and its end. True when every write to the sink succeeded.
  bool finish();

 private:
  struct Member {
    std::string name;
    std::uint64_t offset = 0;      // of its local header
    std::uint64_t data_start = 0;  // of its data, after that header
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    bool zip64 = false;
    bool stored = false;
  };

  void put(const void* data, std::size_t size);  // bytes of the zip's own records
  void put_deflated(const unsigned char* data, std::size_t size);
  void write_out();

  ByteSink& sink_;
  std::unique_ptr<ChunkDeflater> deflater_;
  std::unique_ptr<unsigned char[]> output_;
  std::size_t used_ = 0;        // bytes of output_ not yet written
  std::uint64_t position_ = 0;  // bytes of the zip before output_
  std::vector<Member> members_;
  bool failed_ = false;
};
