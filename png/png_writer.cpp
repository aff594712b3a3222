#include "png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "io/platform.h"

namespace {

constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void put_be32(std::uint8_t* to, std::uint32_t value) {
  to[0] = static_cast<std::uint8_t>(value >> 24);
  to[1] = static_cast<std::uint8_t>(value >> 16);
  to[2] = static_cast<std::uint8_t>(value >> 8);
  to[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

bool png_size_allowed(std::int32_t width, std::int32_t height) { return width > 0 && height != 0; }

bool png_name(const char* name) {
  const std::size_t size = std::strlen(name);
  if (size < 4) return false;
  std::string end(name + size - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return end == ".png";
}

PngWriter::PngWriter(ByteSink& sink)
    : sink_(sink), stream_(new z_stream_s()), idat_(new std::uint8_t[chunk_size]) {}

PngWriter::~PngWriter() {
  if (stream_->state != nullptr) deflateEnd(stream_.get());
}

void PngWriter::put(const void* bytes, std::size_t size) {
  if (!failed_) failed_ = !sink_.write(static_cast<const char*>(bytes), size);
}

void PngWriter::put_chunk(const char* type, const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[8];
  put_be32(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  put(head, sizeof head);
  if (size > 0) put(data, size);
  uLong crc = crc32(0L, head + 4, 4);
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::uint8_t tail[4];
  put_be32(tail, static_cast<std::uint32_t>(crc));
  put(tail, sizeof tail);
}

void PngWriter::write_start(std::int32_t width, std::int32_t height, const PaletteLines& palette,
                            bool rows_from_top) {
  width_ = static_cast<std::size_t>(std::max(width, 0));
  rows_ = height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height))
                     : static_cast<std::uint64_t>(height);
  // A positive height without the marker: the sheet's rows are a bitmap's, bottom row first.
  reversed_ = !rows_from_top && height > 1;
  put(signature, sizeof signature);
  std::uint8_t header[13];
  put_be32(header, static_cast<std::uint32_t>(width_));
  put_be32(header + 4, static_cast<std::uint32_t>(rows_));
  header[8] = 8;   // bit depth
  header[9] = 3;   // colour type: palette
  header[10] = 0;  // deflate
  header[11] = 0;  // the five filters
  header[12] = 0;  // not interlaced
  put_chunk("IHDR", header, sizeof header);
  std::uint8_t entries[256 * 3];
  for (std::size_t entry = 0; entry < 256; ++entry) {
    entries[entry * 3] = palette.red[entry];
    entries[entry * 3 + 1] = palette.green[entry];
    entries[entry * 3 + 2] = palette.blue[entry];
  }
  put_chunk("PLTE", entries, sizeof entries);
  if (palette.alpha != nullptr) {
    // Up to the last entry that is not opaque: those after it are opaque by the format's rule.
    std::size_t count = 256;
    while (count > 0 && palette.alpha[count - 1] == 255) --count;
    if (count > 0) put_chunk("tRNS", palette.alpha, count);
  }
  row_.reset(new std::uint8_t[width_ + 1]);
  // memLevel 9: a little smaller than zlib's default 8 at the same speed.
  if (deflateInit2(stream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    failed_ = true;
  }
  stream_->next_out = idat_.get();
  stream_->avail_out = static_cast<uInt>(chunk_size);
  if (reversed_) {
    scratch_.reset(open_scratch_file());
    scratch_failed_ = scratch_ == nullptr;
  }
}

void PngWriter::hand_over_chunk() {
  const std::size_t filled = chunk_size - stream_->avail_out;
  if (filled > 0) put_chunk("IDAT", idat_.get(), filled);
  stream_->next_out = idat_.get();
  stream_->avail_out = static_cast<uInt>(chunk_size);
}

void PngWriter::deflate_some(int flush) {
  for (;;) {
    const int result = deflate(stream_.get(), flush);
    if (result == Z_STREAM_ERROR) {
      failed_ = true;
      return;
    }
    if (stream_->avail_out == 0 || (flush == Z_FINISH && result == Z_STREAM_END)) {
      hand_over_chunk();
    }
    if (flush == Z_FINISH ? result == Z_STREAM_END : stream_->avail_in == 0) return;
  }
}

namespace {

// The input of a stretch, after which deflate is judged by what it saved.
constexpr std::uint64_t stretch_size = std::uint64_t{128} * 1024;
// A stretch that deflate shrank by less than 1 part in 128 is not worth its time: the next
// ones are stored as they are (random palette numbers, a photograph's noise), and every
// fourth is deflated again to see whether the picture has changed.
constexpr std::uint64_t saving_worth_it = 128;
constexpr int stored_before_trying_again = 3;

}  // namespace

void PngWriter::choose_level() {
  const std::uint64_t in = stream_->total_in - stretch_in_;
  if (in < stretch_size) return;
  const std::uint64_t out = stream_->total_out - stretch_out_;
  int level = -2;  // unchanged
  if (stored_stretches_ < 0) {
    if (out + in / saving_worth_it >= in) {
      stored_stretches_ = 0;
      level = 0;
    }
  } else if (++stored_stretches_ > stored_before_trying_again) {
    stored_stretches_ = -1;
    level = Z_DEFAULT_COMPRESSION;
  }
  // The output a change of level may flush: room for it first.
  if (level != -2) {
    if (stream_->avail_out < chunk_size / 2) hand_over_chunk();
    if (deflateParams(stream_.get(), level, Z_DEFAULT_STRATEGY) != Z_OK) failed_ = true;
  }
  stretch_in_ = stream_->total_in;
  stretch_out_ = stream_->total_out;
}

void PngWriter::deflate_row(const std::uint8_t* pixels) {
  // Filter None on every row: for palette numbers the differences of the other filters are
  // no smaller and deflate finds the repeats in the numbers themselves.
  row_[0] = 0;
  std::memcpy(row_.get() + 1, pixels, width_);
  stream_->next_in = row_.get();
  stream_->avail_in = static_cast<uInt>(width_ + 1);
  deflate_some(Z_NO_FLUSH);
  choose_level();
}

void PngWriter::write_row(const std::uint8_t* pixels) {
  if (!reversed_) {
    deflate_row(pixels);
    return;
  }
  if (scratch_failed_) return;
  scratch_failed_ = std::fwrite(pixels, 1, width_, scratch_.get()) != width_;
  ++kept_rows_;
}

bool PngWriter::write_kept_rows() {
  if (!reversed_) return true;
  reversed_ = false;
  if (scratch_failed_) return false;
  const std::size_t at_once = std::max<std::size_t>(1, chunk_size / width_);
  const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[at_once * width_]);
  for (std::uint64_t end = kept_rows_; end > 0;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(end, at_once));
    const std::uint64_t first = end - count;
    if (!seek_file(scratch_.get(), first * width_) ||
        std::fread(rows.get(), width_, count, scratch_.get()) != count) {
      scratch_failed_ = true;
      return false;
    }
    for (std::size_t i = count; i-- > 0;) deflate_row(rows.get() + i * width_);
    end = first;
  }
  scratch_.reset();
  return true;
}

bool PngWriter::finish() {
  const bool rows_kept = write_kept_rows();
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  deflate_some(Z_FINISH);
  put_chunk("IEND", nullptr, 0);
  return rows_kept && !failed_;
}
