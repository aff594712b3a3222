// Reads the first image of a GIF (GIF87a or GIF89a) as a picture of palette numbers, strictly
// front to back and never seeking, so that the source may be a pipe.
//
// - The picture is the logical screen: its width and height. The first image goes where its
//   image descriptor puts it; what of it lies right of or below the screen is clipped away.
//   Screen pixels that it leaves uncovered take the transparent index of its graphic control
//   extension where there is one, else the screen's background colour index (0 without a
//   global colour table, where that index means nothing).
// - The palette is the image's local colour table, else the global one; the palette numbers
//   are the image's own codes, also those past the table's end. A transparent index that is
//   an entry of the table makes that entry's alpha 0.
// - An interlaced image's rows come in four passes; to hand them out top first, its shown
//   pixels are decoded in open() and held in memory where they are fewer than
//   in_memory_pixels, else in a scratch file.
// - Pixels that are not shown need not be decoded: rows below the screen, and the pixels after
//   the last one shown, are only skipped, so that a shorter image than its descriptor claims
//   is broken only where a missing pixel would show.
// - Extensions (comments, plain text, application ones such as NETSCAPE's loop) are skipped;
//   a graphic control extension counts only when no plain text extension comes between it and
//   the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "gif/gif_bytes.h"
#include "gif/lzw_decoder.h"
#include "io/byte_source.h"
#include "io/picture_reader.h"

class GifReader : public PictureReader {
 public:
  static constexpr std::uint32_t max_width = 16384;
  // Under 8 MiB of memory in all for any picture: the read block, the decoder's table and at
  // most this many held pixels.
  static constexpr std::size_t default_in_memory_pixels = std::size_t{4} << 20;

  // `block_size`: the bytes of each read from `source`. An interlaced image of at least
  // `in_memory_pixels` shown pixels (capped at default_in_memory_pixels) goes through a
  // scratch file.
  explicit GifReader(ByteSource& source, std::size_t block_size = ByteReader::default_block_size,
                     std::size_t in_memory_pixels = default_in_memory_pixels);

  // Reads up to the first image's data; an interlaced image is read whole. Problems: too_wide
  // (a screen wider than 16384, told before anything after the logical screen descriptor is
  // read); unsupported (a version other than 87a and 89a, an image with no colour table to
  // take); scratch_failed (no scratch file to be had, or one that cannot be written); broken
  // (no GIF signature, a screen of no width or height, a block of no known kind, no image
  // before the trailer, a minimum code size other than 2 to 8, bad data of an interlaced
  // image, a file cut short). `colours` is left as it is: a GIF has at most 256.
  PictureProblem open(int& colours) override;

  const PictureInfo& info() const override { return info_; }

  bool next_row(std::uint8_t* row) override;

  // After the last row: reads the rest of the file, to its trailer, and returns how many
  // images follow the first; -1 where that rest is broken (cut short, a block of no known
  // kind) or open() failed. Rows not read by then are lost. Later calls give the same.
  int images_left() override;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  PictureProblem read_to_first_image();
  void read_colour_table(int entries);
  void read_graphic_control(bool& transparent, unsigned& transparent_index);
  PictureProblem read_interlaced();
  bool shown_row(std::uint8_t* at);

  ByteReader reader_;
  GifBytes bytes_;
  LzwDecoder lzw_;
  std::size_t in_memory_pixels_;
  PictureInfo info_;

  // The first image's place, and its part that lies on the screen.
  std::uint32_t left_ = 0;
  std::uint32_t top_ = 0;
  std::uint32_t image_width_ = 0;
  std::uint32_t image_height_ = 0;
  std::uint32_t shown_width_ = 0;
  std::uint32_t shown_height_ = 0;
  bool interlaced_ = false;
  std::uint8_t fill_ = 0;

  std::uint32_t next_screen_row_ = 0;
  std::uint64_t pixels_to_skip_ = 0;  // the unshown end of the image row before
  bool opened_ = false;
  bool failed_ = false;
  bool counted_ = false;
  int count_ = -1;

  // An interlaced image's shown rows, top first: in memory or in the scratch file.
  std::unique_ptr<std::uint8_t[]> held_;
  std::unique_ptr<std::FILE, FileCloser> scratch_;
  std::unique_ptr<std::uint8_t[]> line_;  // one shown row on its way to the scratch file
};
