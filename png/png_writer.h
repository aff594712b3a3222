// Writes a palette PNG of 8 bits: the signature, IHDR, PLTE of the 256 entries, tRNS where an
// entry is not opaque, the rows deflated in IDAT chunks, top row first, and IEND. Memory stays
// constant: rows given bottom row first wait in a scratch file and are deflated from its end
// back once they are all there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "io/byte_sink.h"
#include "io/picture_writer.h"

struct z_stream_s;

class PngWriter : public PictureWriter {
 public:
  // The most bytes of one IDAT chunk, and of the rows read back from the scratch file at once.
  static constexpr std::size_t chunk_size = std::size_t{256} * 1024;

  explicit PngWriter(ByteSink& sink);
  ~PngWriter() override;
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // A height of 0 or a width of 0 makes a PNG of no pixel, which the format does not define:
  // the run refuses such a sheet before (png_size_allowed).
  void write_start(std::int32_t width, std::int32_t height, const PaletteLines& palette,
                   bool rows_from_top) override;
  void write_row(const std::uint8_t* pixels) override;
  bool finish() override;

  // True when what failed was the scratch file that holds rows given bottom row first.
  bool scratch_failed() const { return scratch_failed_; }

 private:
  void put(const void* bytes, std::size_t size);
  void put_chunk(const char* type, const std::uint8_t* data, std::size_t size);
  void deflate_row(const std::uint8_t* pixels);
  void choose_level();
  // Deflates the input given, handing each full IDAT chunk to the sink.
  void deflate_some(int flush);
  void hand_over_chunk();  // the IDAT chunk filled so far, whatever its size
  bool write_kept_rows();

  ByteSink& sink_;
  bool failed_ = false;
  std::unique_ptr<z_stream_s> stream_;
  std::unique_ptr<std::uint8_t[]> idat_;  // the IDAT chunk being filled: chunk_size bytes
  std::unique_ptr<std::uint8_t[]> row_;   // a row with its filter byte
  std::size_t width_ = 0;
  std::uint64_t rows_ = 0;
  // Where the last stretch of rows began, in the stream's input and output, and how many
  // stretches have been stored as they are since one was last deflated.
  std::uint64_t stretch_in_ = 0;
  std::uint64_t stretch_out_ = 0;
  int stored_stretches_ = -1;  // -1: deflating
  bool reversed_ = false;

  struct ScratchClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, ScratchClose> scratch_;
  std::uint64_t kept_rows_ = 0;
  bool scratch_failed_ = false;
};

// Whether a sheet of `width` by `height` (its sign the row order) makes a PNG: at least one
// pixel, as the format asks.
bool png_size_allowed(std::int32_t width, std::int32_t height);

// Whether the name asks for a PNG: it ends in ".png", in any case.
bool png_name(const char* name);
