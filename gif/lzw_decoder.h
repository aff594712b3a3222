// The pixels of a GIF image's data: variable-length LZW codes, packed low bit first into
// sub-blocks of 1 to 255 bytes that a size of 0 ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/gif_bytes.h"

class LzwDecoder {
 public:
  static constexpr unsigned max_codes = 4096;  // codes of at most 12 bits

  explicit LzwDecoder(GifBytes& bytes) : bytes_(bytes) {}

  // Starts the data that follows the minimum code size byte: false for a size other than 2
  // to 8.
  bool start(unsigned minimum_code_size);

  // The next `count` pixels, in `pixels`. False where the data is broken: a code past the
  // table's next free entry, the end code or the data's last sub-block before the last of
  // them, or a file cut short. Every later call is false too.
  bool decode(std::uint8_t* pixels, std::size_t count);

  // Passes over the next `count` pixels as decode does, without making them: the work is by
  // the codes read, not by the pixels passed.
  bool skip(std::uint64_t count);

  // Reads and drops what is left of the data's sub-blocks, with their terminator: codes past
  // the pixels that were asked for are never decoded. False where the file ends first.
  bool finish();

 private:
  bool next_data_byte(unsigned& byte);
  bool next_code(unsigned& code);
  bool advance();
  void clear_table();
  // Writes the string of `code` so that it ends just before `end`.
  void write_string(unsigned code, std::uint8_t* end) const;

  GifBytes& bytes_;
  unsigned minimum_code_size_ = 0;
  unsigned clear_code_ = 0;
  unsigned end_code_ = 0;
  unsigned first_entry_ = 0;  // the first code past the clear and end codes
  unsigned next_entry_ = 0;   // max_codes when the table is full: it stays so until a clear
  unsigned code_width_ = 0;
  unsigned previous_ = 0;
  bool after_clear_ = true;  // no code since the start or the last clear code

  std::uint32_t bits_ = 0;
  unsigned bit_count_ = 0;
  unsigned block_left_ = 0;  // bytes of the current sub-block still to read
  bool data_ended_ = false;  // the terminator has been read, or the file has ended
  bool broken_ = false;

  unsigned code_ = 0;     // the code whose pixels are being handed out
  unsigned left_ = 0;     // its pixels not handed out yet
  bool written_ = false;  // its string is in string_

  std::uint16_t prefix_[max_codes] = {};
  std::uint16_t length_[max_codes] = {};
  std::uint8_t suffix_[max_codes] = {};
  std::uint8_t first_[max_codes] = {};  // each string's first pixel
  std::uint8_t string_[max_codes] = {};
};
