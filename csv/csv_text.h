// The character encodings a spreadsheet saves CSV text in, brought to one: bytes of ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/byte_source.h"

// Reads the text of `source` as bytes of ASCII, whatever the encoding it was saved in:
// - a UTF-8 byte-order mark (EF BB BF) is dropped, and the bytes after it pass as they are;
// - after a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian) each code unit
//   below 0x80 becomes its byte, and every other unit (and a last lone byte) the byte 0x80;
// - without a mark, every byte passes as it is.
// A byte of 0x80 or more is thus never ASCII; not_ascii_text() says what it stood for.
class CsvText : public ByteSource {
 public:
  explicit CsvText(ByteSource& source) : source_(source) {}

  std::size_t read(unsigned char* buffer, std::size_t capacity) override;
  // Reads the text again from its start, mark and all, where the source can go back.
  bool rewind() override;

  // How the first byte of 0x80 or more that read() handed out appears to the user: "0xE3" for
  // a byte of the file, "U+00E9" for a UTF-16 unit.
  std::string not_ascii_text(unsigned char byte) const;

 private:
  enum class Encoding { unknown, bytes, utf16le, utf16be };

  void find_encoding();
  std::size_t read_utf16(unsigned char* buffer, std::size_t capacity);

  ByteSource& source_;
  Encoding encoding_ = Encoding::unknown;
  unsigned char start_[3] = {};  // the first bytes, read to find a mark, not yet handed out
  std::size_t start_size_ = 0;
  std::size_t start_next_ = 0;
  // UTF-16 bytes, read ahead of their conversion: made for UTF-16 text only.
  static constexpr std::size_t units_size = 65536;
  std::unique_ptr<unsigned char[]> units_;
  std::uint32_t first_unit_ = 0;  // the first unit not ASCII; a lone last byte: 0x10000 + it
  bool first_unit_known_ = false;
};

// Whether `bytes`, the first `size` bytes of a file, begin with a CSV's size line as palgrid
// and spreadsheets write it, in any encoding CsvText reads: a whole number, a separator (a
// comma, a semicolon or a tab), a whole number, and then a line end, the same separator (the
// empty cells a spreadsheet adds, the top-down marker), or the end of the file where
// `whole_file` says that `bytes` hold all of it.
bool starts_with_size_line(const unsigned char* bytes, std::size_t size, bool whole_file);
