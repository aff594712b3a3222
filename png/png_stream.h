// A PNG's chunks in file order, through the one ByteReader: each chunk's length and type, its
// data and its CRC; and the data of the consecutive IDAT chunks inflated as one zlib stream.
// Never seeks: the source may be a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/byte_source.h"

struct z_stream_s;

struct ChunkHeader {
  std::uint32_t length = 0;
  std::uint32_t type = 0;
};

class PngStream {
 public:
  explicit PngStream(ByteSource& source);
  ~PngStream();
  PngStream(const PngStream&) = delete;
  PngStream& operator=(const PngStream&) = delete;

  // Reads the 8 bytes of the signature; false where they are not a PNG's.
  bool read_signature();

  // Reads the next chunk's length and type. False where the file ends first, the length is
  // past 2^31 - 1 or the type is not four ASCII letters.
  bool next_chunk(ChunkHeader& chunk);

  // Reads the data of the chunk just begun (`data` holds its length) and its CRC; `crc_ok`
  // tells whether they match. False where the file ends first.
  bool read_data(unsigned char* data, bool& crc_ok);

  // Reads past the data of the chunk just begun and its CRC, which is not checked. False where
  // the file ends first.
  bool skip_data();

  // Starts the zlib stream in the IDAT chunk just begun.
  bool start_image_data();

  // Inflates exactly `size` bytes of image data into `out`, reading on through consecutive
  // IDAT chunks and checking each one's CRC at its end. False where the data is broken: cut
  // short, a wrong CRC, a stream that is bad or ends first.
  bool inflate_exactly(unsigned char* out, std::size_t size);

  // After the last row: true where the stream ends there, with its check value, no byte of
  // IDAT data after it, and then IEND, with only ancillary chunks between. Stops at the first
  // byte the stream would inflate past its rows.
  bool finish_image_data();

  // The bytes taken from the source so far, by chunks, their data and the image data.
  std::uint64_t consumed() const { return consumed_; }

 private:
  class CountingSource : public ByteSource {
   public:
    explicit CountingSource(ByteSource& source) : source_(source) {}
    std::size_t read(unsigned char* buffer, std::size_t capacity) override {
      const std::size_t got = source_.read(buffer, capacity);
      delivered_ += got;
      return got;
    }
    std::uint64_t delivered() const { return delivered_; }

   private:
    ByteSource& source_;
    std::uint64_t delivered_ = 0;
  };

  // True while every byte taken was the source's own, not the 255 that follows its end.
  bool whole() const { return counting_.delivered() >= consumed_; }
  bool read_bytes(unsigned char* bytes, std::size_t count);
  bool end_chunk();
  bool feed();

  CountingSource counting_;
  ByteReader reader_;
  std::uint64_t consumed_ = 0;
  std::uint32_t left_ = 0;  // data bytes of the current chunk not yet taken
  std::uint32_t crc_ = 0;   // of the current chunk's type and the data taken
  std::unique_ptr<z_stream_s> zlib_;
  std::unique_ptr<unsigned char[]> piece_;
  bool stream_ended_ = false;
};
