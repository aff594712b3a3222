/*
 * Splits a PNG into chunks and presents the data of successive IDAT chunks as one zlib stream.
 * left_ and crc_ describe the current chunk: next_chunk sets them, reading data uses left_ up and
 * extends crc_, and end_chunk compares the result. Calls follow the file's order: the signature,
 * the chunks up to the first IDAT header, start_image_data, inflate_exactly as often as needed,
 * then finish_image_data.
 */
#include "png/png_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "png/png_layout.h"

namespace {

// The most compressed bytes handed to inflate at once: a piece that crosses the reader's
// block is copied, so it stays small next to the block.
constexpr std::size_t piece_size = std::size_t{32} * 1024;

bool is_letter(unsigned byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

PngStream::PngStream(ByteSource& source) : counting_(source), reader_(counting_) {}

PngStream::~PngStream() {
  // zlib_ is non-null only after a successful inflateInit, since start_image_data clears it on
  // failure.
  if (zlib_) inflateEnd(zlib_.get());
}

bool PngStream::read_bytes(unsigned char* bytes, std::size_t count) {
  const unsigned char* got = reader_.take(count, bytes);
  // take may return a pointer other than the buffer it was given; the bytes must then still be
  // copied.
  if (got != bytes) std::memcpy(bytes, got, count);
  consumed_ += count;
  return whole();
}

bool PngStream::read_signature() {
  unsigned char bytes[8];
  return read_bytes(bytes, 8) && std::memcmp(bytes, png_signature_bytes, 8) == 0;
}

bool PngStream::next_chunk(ChunkHeader& chunk) {
  unsigned char bytes[8];
  if (!read_bytes(bytes, 8)) return false;
  chunk.length = be32(bytes);
  chunk.type = be32(bytes + 4);
  if (chunk.length > png_max_length) return false;
  for (int i = 4; i < 8; ++i) {
    if (!is_letter(bytes[i])) return false;
  }
  left_ = chunk.length;
  // A chunk's CRC covers its type and data but not its length, so it starts from bytes 4 to 7.
  crc_ = static_cast<std::uint32_t>(crc32(0, bytes + 4, 4));
  return true;
}

bool PngStream::end_chunk() {
  unsigned char bytes[4];
  return read_bytes(bytes, 4) && be32(bytes) == crc_;
}

// `data` must have room for the whole chunk. False means the bytes could not be read; a wrong CRC
// is told apart through crc_ok, so that the caller can choose to ignore the chunk.
bool PngStream::read_data(unsigned char* data, bool& crc_ok) {
  if (!read_bytes(data, left_)) return false;
  crc_ = static_cast<std::uint32_t>(crc32(crc_, data, left_));
  left_ = 0;
  unsigned char bytes[4];
  if (!read_bytes(bytes, 4)) return false;
  crc_ok = be32(bytes) == crc_;
  return true;
}

bool PngStream::skip_data() {
  // The 4 steps over the CRC, which goes unchecked.
  reader_.skip(std::size_t{left_} + 4);
  consumed_ += std::uint64_t{left_} + 4;
  left_ = 0;
  return whole();
}

bool PngStream::start_image_data() {
  zlib_.reset(new z_stream_s());
  if (inflateInit(zlib_.get()) != Z_OK) {
    zlib_.reset();
    return false;
  }
  piece_.reset(new unsigned char[piece_size]);
  return true;
}

bool PngStream::feed() {
  // A loop, because an IDAT may be empty. Each finished chunk has its CRC checked before the next
  // is opened, and anything but another IDAT ends the data.
  while (left_ == 0) {
    ChunkHeader chunk;
    if (!end_chunk() || !next_chunk(chunk) || chunk.type != chunk_idat) return false;
  }
  const std::size_t count = std::min<std::size_t>(left_, piece_size);
  // The bytes may lie in the reader's block or in piece_, so feed is called only once inflate has
  // used up the previous ones.
  const unsigned char* bytes = reader_.take(count, piece_.get());
  consumed_ += count;
  if (!whole()) return false;
  crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes, static_cast<uInt>(count)));
  left_ -= static_cast<std::uint32_t>(count);
  // zlib's input is not const, but inflate never writes through it.
  zlib_->next_in = const_cast<unsigned char*>(bytes);
  zlib_->avail_in = static_cast<uInt>(count);
  return true;
}

bool PngStream::inflate_exactly(unsigned char* out, std::size_t size) {
  if (stream_ended_) return size == 0;
  zlib_->next_out = out;
  zlib_->avail_out = static_cast<uInt>(size);
  while (zlib_->avail_out > 0) {
    if (zlib_->avail_in == 0 && !feed()) return false;
    const int result = inflate(zlib_.get(), Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      stream_ended_ = true;
      // The stream may end exactly on the last byte asked for; an earlier end means too little
      // data.
      return zlib_->avail_out == 0;
    }
    if (result != Z_OK) return false;
  }
  return true;
}

bool PngStream::finish_image_data() {
  while (!stream_ended_) {
    // A spare byte to detect surplus: if inflate fills it, the stream holds more than the rows.
    // Otherwise the loop runs on until zlib has read its own trailer.
    unsigned char past_rows = 0;
    zlib_->next_out = &past_rows;
    zlib_->avail_out = 1;
    if (zlib_->avail_in == 0 && !feed()) return false;
    const int result = inflate(zlib_.get(), Z_NO_FLUSH);
    if (zlib_->avail_out == 0) return false;
    if (result == Z_STREAM_END)
      stream_ended_ = true;
    else if (result != Z_OK)
      return false;
  }
  // Input left in the piece or in the chunk would be data after the zlib stream's end.
  if (zlib_->avail_in != 0 || left_ != 0 || !end_chunk()) return false;
  bool after_image_data = true;  // an empty IDAT right after the stream's last one is allowed
  for (;;) {
    ChunkHeader chunk;
    if (!next_chunk(chunk)) return false;
    if (chunk.type == chunk_iend) return chunk.length == 0 && end_chunk();
    if (chunk.type == chunk_idat && chunk.length == 0 && after_image_data) {
      if (!end_chunk()) return false;
      continue;
    }
    // IDAT is critical too, so one that holds data, or that follows another kind of chunk, is
    // refused here.
    if (is_critical(chunk.type) || !skip_data()) return false;
    after_image_data = false;
  }
}
