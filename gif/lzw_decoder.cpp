/*
 * Unpacks LZW image data into pixels, in pieces of whatever size the caller asks for. Bytes taken
 * out of sub-blocks are cut into codes of growing width, which name strings of pixels. A string
 * only partly used is kept for the next call, so decoding and skipping can be mixed. start() has
 * to come first, and a failed decode or skip is final.
 */
#include "gif/lzw_decoder.h"

#include <algorithm>
#include <cstring>

bool LzwDecoder::start(unsigned minimum_code_size) {
  if (minimum_code_size < 2 || minimum_code_size > 8) return false;
  minimum_code_size_ = minimum_code_size;
  // With a minimum of 2, codes 0 to 3 are pixels, 4 clears the table, 5 ends the data and strings
  // start at 6.
  clear_code_ = 1U << minimum_code_size;
  end_code_ = clear_code_ + 1;
  first_entry_ = clear_code_ + 2;
  for (unsigned value = 0; value < clear_code_; ++value) {
    length_[value] = 1;
    first_[value] = static_cast<std::uint8_t>(value);
  }
  clear_table();
  return true;
}

void LzwDecoder::clear_table() {
  next_entry_ = first_entry_;
  code_width_ = minimum_code_size_ + 1;
  after_clear_ = true;
}

bool LzwDecoder::next_data_byte(unsigned& byte) {
  if (block_left_ == 0) {
    if (data_ended_) return false;
    block_left_ = bytes_.byte();  // a sub-block's size; 0 ends the data, as does the file's end
    if (block_left_ == 0) {
      data_ended_ = true;
      return false;
    }
  }
  --block_left_;
  byte = bytes_.byte();
  return !bytes_.cut();
}

// Codes are packed from the low bits up: at width 3, the byte 0x8C gives 4, then 1, and its top
// two bits start the next code.
bool LzwDecoder::next_code(unsigned& code) {
  while (bit_count_ < code_width_) {
    unsigned byte = 0;
    if (!next_data_byte(byte)) return false;
    bits_ |= static_cast<std::uint32_t>(byte) << bit_count_;
    bit_count_ += 8;
  }
  code = bits_ & ((1U << code_width_) - 1);
  bits_ >>= code_width_;
  bit_count_ -= code_width_;
  return true;
}

bool LzwDecoder::advance() {
  for (;;) {
    unsigned code = 0;
    if (!next_code(code) || code == end_code_) return false;
    if (code == clear_code_) {
      clear_table();
      continue;
    }
    if (after_clear_) {
      if (code > clear_code_) return false;  // only the single pixels are in the table yet
      after_clear_ = false;
    } else {
      // code == next_entry_ is the string just added: the previous one and its own first pixel.
      if (code > next_entry_) return false;
      if (next_entry_ < max_codes) {
        // An entry is the previous string plus one pixel. With a minimum of 2, code 1 and then 6
        // adds entry 6 with prefix 1 and suffix 1, the string 1 1.
        prefix_[next_entry_] = static_cast<std::uint16_t>(previous_);
        length_[next_entry_] = static_cast<std::uint16_t>(length_[previous_] + 1);
        first_[next_entry_] = first_[previous_];
        suffix_[next_entry_] = code == next_entry_ ? first_[previous_] : first_[code];
        ++next_entry_;
        // Adding entry 7 at width 3 makes the next code 4 bits wide; from 12 bits on the width
        // stays.
        if (next_entry_ == 1U << code_width_ && code_width_ < 12) ++code_width_;
      }
    }
    previous_ = code;
    code_ = code;
    left_ = length_[code];
    written_ = false;
    return true;
  }
}

// Follows the prefixes back from the last pixel, so end is one past the string's place, with room
// for length_[code] bytes before it.
void LzwDecoder::write_string(unsigned code, std::uint8_t* end) const {
  while (code >= first_entry_) {
    *--end = suffix_[code];
    code = prefix_[code];
  }
  *--end = static_cast<std::uint8_t>(code);
}

bool LzwDecoder::decode(std::uint8_t* pixels, std::size_t count) {
  if (broken_) return false;
  while (count > 0) {
    if (left_ == 0) {
      if (!advance()) {
        broken_ = true;
        return false;
      }
      if (left_ <= count) {  // the whole string fits: straight into the pixels
        write_string(code_, pixels + left_);
        pixels += left_;
        count -= left_;
        left_ = 0;
        continue;
      }
    }
    const unsigned length = length_[code_];
    // skip() may have used up part of this string without writing it out.
    if (!written_) {
      write_string(code_, string_ + length);
      written_ = true;
    }
    const std::size_t part = std::min<std::size_t>(count, left_);
    std::memcpy(pixels, string_ + (length - left_), part);
    pixels += part;
    count -= part;
    left_ -= static_cast<unsigned>(part);
  }
  return true;
}

bool LzwDecoder::skip(std::uint64_t count) {
  if (broken_) return false;
  while (count > 0) {
    if (left_ == 0 && !advance()) {
      broken_ = true;
      return false;
    }
    const unsigned part = static_cast<unsigned>(std::min<std::uint64_t>(count, left_));
    count -= part;
    left_ -= part;
  }
  return true;
}

bool LzwDecoder::finish() {
  if (!data_ended_) {
    // Passing over the rest of the open sub-block brings the stream to a size byte, where
    // skip_sub_blocks() must start.
    bytes_.skip(block_left_);
    block_left_ = 0;
    bytes_.skip_sub_blocks();
    data_ended_ = true;
  }
  return !bytes_.cut();
}
