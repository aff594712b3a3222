/*
 * Turns the source's bytes into ASCII text for its reader, with 0x80 standing in for each UTF-16
 * unit outside ASCII. The first read() after construction or rewind() takes up to three bytes to
 * look for a mark, and that choice sends later reads either straight to the source or through the
 * unit conversion. Bytes taken for the look that are not part of a mark are handed out first. The
 * size-line check runs the same conversion over a file's first bytes held in memory.
 */
#include "csv/csv_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void CsvText::find_encoding() {
  start_size_ = read_fully(source_, start_, 3);
  const auto starts_with = [&](std::initializer_list<unsigned char> mark) {
    // The size test comes first: after a rewind, start_ may still hold bytes of the earlier pass
    // beyond start_size_.
    return start_size_ >= mark.size() && std::equal(mark.begin(), mark.end(), start_);
  };
  if (starts_with({0xEF, 0xBB, 0xBF})) {
    encoding_ = Encoding::bytes;
    start_next_ = 3;
  } else if (starts_with({0xFF, 0xFE}) || starts_with({0xFE, 0xFF})) {
    encoding_ = start_[0] == 0xFF ? Encoding::utf16le : Encoding::utf16be;
    start_next_ = 2;
    units_.reset(new unsigned char[units_size]);
  } else {
    encoding_ = Encoding::bytes;
  }
}

std::size_t CsvText::read(unsigned char* buffer, std::size_t capacity) {
  if (encoding_ == Encoding::unknown) find_encoding();
  if (encoding_ != Encoding::bytes) return read_utf16(buffer, capacity);
  // This may return fewer bytes than asked for with more text to come, so a short read does not
  // mean the end.
  if (start_next_ < start_size_) {  // the first bytes, which are no mark
    const std::size_t n = std::min(capacity, start_size_ - start_next_);
    std::memcpy(buffer, start_ + start_next_, n);
    start_next_ += n;
    return n;
  }
  return source_.read(buffer, capacity);
}

bool CsvText::rewind() {
  if (!source_.rewind()) return false;
  // The source now stands before its mark again, so the next read() must look for it anew or the
  // mark would come out as text.
  encoding_ = Encoding::unknown;
  start_size_ = 0;
  start_next_ = 0;
  first_unit_known_ = false;
  return true;
}

std::size_t CsvText::read_utf16(unsigned char* buffer, std::size_t capacity) {
  // After a two-byte mark, at most one byte of the first three is left: the first unit's.
  std::size_t have = 0;
  unsigned char* const units = units_.get();
  if (start_next_ < start_size_) units[have++] = start_[start_next_++];
  // Two bytes make one byte of output, so the total is kept even and fits the buffer: capacity 100
  // with one byte left over reads 199 more, giving 100 units.
  const std::size_t wanted = std::min(capacity * 2, units_size) - have;
  have += read_fully(source_, units + have, wanted);
  if (have == 0) return 0;
  const bool little_endian = encoding_ == Encoding::utf16le;
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < have; i += 2) {
    const unsigned first = units[i];
    const unsigned second = units[i + 1];
    // The bytes 2C 00 in little-endian order give 0x002C, a comma; read big-endian they would give
    // 0x2C00.
    const unsigned unit = little_endian ? (first | second << 8) : (first << 8 | second);
    if (unit < 0x80) {
      buffer[out++] = static_cast<unsigned char>(unit);
    } else {
      if (!first_unit_known_) {
        first_unit_ = unit;
        first_unit_known_ = true;
      }
      buffer[out++] = 0x80;
    }
  }
  if (have % 2 == 1) {  // read_fully() is short only at the end: a unit cut in half
    if (!first_unit_known_) {
      // The added bit lies above every 16-bit unit, so a lone byte 0x31, kept as 0x10031, is later
      // shown as "0x31" and not as "U+0031".
      first_unit_ = 0x10000 | units[have - 1];
      first_unit_known_ = true;
    }
    buffer[out++] = 0x80;
  }
  return out;
}

std::string CsvText::not_ascii_text(unsigned char byte) const {
  char text[16];
  if (encoding_ == Encoding::utf16le || encoding_ == Encoding::utf16be) {
    if (first_unit_ >= 0x10000) {  // a lone last byte
      std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(first_unit_ & 0xFF));
    } else {
      std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(first_unit_));
    }
  } else {
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
  }
  return text;
}

namespace {

// The bytes of a file's start, as a source.
class StartSource : public ByteSource {
 public:
  StartSource(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, size_);
    std::memcpy(buffer, bytes_, n);
    bytes_ += n;
    size_ -= n;
    return n;
  }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
};

// Steps over a whole number at `text`: an optional minus sign and at least one digit.
const unsigned char* whole_number(const unsigned char* text, const unsigned char* end) {
  if (text != end && *text == '-') ++text;
  const unsigned char* digits = text;
  while (text != end && *text >= '0' && *text <= '9') ++text;
  // Null means no digit was found, as for "-" alone; for "12,5" the result points at the comma.
  return text == digits ? nullptr : text;
}

}  // namespace

bool starts_with_size_line(const unsigned char* bytes, std::size_t size, bool whole_file) {
  StartSource start(bytes, size);
  CsvText text(start);
  unsigned char ascii[128];
  const std::size_t got = read_fully(text, ascii, std::min(size, sizeof ascii));
  const unsigned char* end = ascii + got;
  const unsigned char* width_end = whole_number(ascii, end);
  if (width_end == nullptr || width_end == end) return false;
  const unsigned char separator = *width_end;
  if (separator != ',' && separator != ';' && separator != '\t') return false;
  const unsigned char* height_end = whole_number(width_end + 1, end);
  if (height_end == nullptr) return false;
  // The digits run to the end of the bytes, so unless these are the whole file, the number could
  // go on after them.
  if (height_end == end) return whole_file;
  return *height_end == '\n' || *height_end == '\r' || *height_end == separator;
}
