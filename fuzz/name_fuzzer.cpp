// Fuzz target for the name conversions that every name passes through on Windows: UTF-16 as
// Windows gives it, UTF-8 as palgrid holds it, the complete start of a console write, and the
// quotes around a typed name. Each input is taken both as bytes and as 16-bit units (pairs of
// bytes, little-endian), and each conversion is checked against the rule it promises:
// - UTF-16 to UTF-8 and back gives every unit back, lone surrogates included;
// - UTF-8 of any bytes converts without a crash or a read past its end, and what it gives
//   converts to UTF-8 and back unchanged;
// - complete_utf8_prefix holds back exactly an unfinished last sequence: never a complete
//   one, and never less than all of an unfinished one;
// - without_enclosing_quotes drops one pair of quotes that encloses the name, and only then;
// - without_dropped_name_quotes drops one pair of single or double quotes and the blanks after
//   them, and only then.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/enclosing_quotes.h"
#include "console/utf16.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

bool continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// How many bytes a sequence that starts with `byte` has: 2 to 4, or 0 when it starts none of
// more than one byte.
std::size_t announced(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

// True when the last `count` bytes of `bytes` are a sequence's start that still lacks bytes.
bool unfinished_tail(std::string_view bytes, std::size_t count) {
  if (count == 0 || count > bytes.size()) return false;
  const std::string_view tail = bytes.substr(bytes.size() - count);
  const std::size_t length = announced(static_cast<unsigned char>(tail[0]));
  if (length <= count) return false;
  for (std::size_t i = 1; i < count; ++i) {
    if (!continuation(static_cast<unsigned char>(tail[i]))) return false;
  }
  return true;
}

void check_utf16_round_trip(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  const std::string utf8 = utf16_to_utf8(units);
  require(utf8_to_utf16(utf8) == units);
  require(complete_utf8_prefix(utf8) == utf8.size());  // a converted name ends whole
}

void check_any_utf8(std::string_view bytes) {
  const std::u16string units = utf8_to_utf16(bytes);
  require(units.size() <= bytes.size());
  require(utf8_to_utf16(utf16_to_utf8(units)) == units);
}

void check_complete_prefix(std::string_view bytes) {
  const std::size_t kept = complete_utf8_prefix(bytes);
  require(kept <= bytes.size());
  const std::size_t held = bytes.size() - kept;
  if (held > 0) {
    require(unfinished_tail(bytes, held));
  } else {
    for (std::size_t count = 1; count <= 3; ++count) require(!unfinished_tail(bytes, count));
  }
}

void check_quotes(std::string_view bytes) {
  const std::string_view name = without_enclosing_quotes(bytes);
  const bool enclosed = bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"';
  if (enclosed) {
    require('"' + std::string(name) + '"' == std::string(bytes));
  } else {
    require(name == bytes);
  }
}

void check_dropped_name_quotes(std::string_view bytes) {
  const std::string_view name = without_dropped_name_quotes(bytes);
  if (name.size() == bytes.size()) {
    // Kept whole: no pair of like quotes encloses what stands before the trailing blanks.
    const std::size_t last = bytes.find_last_not_of(" \t");
    const bool pair = last != std::string_view::npos && last > 0 && bytes[0] == bytes[last] &&
                      (bytes[0] == '\'' || bytes[0] == '"');
    require(!pair);
    return;
  }
  // Dropped: a quote, the name, the same quote, then blanks only.
  require(name.size() + 2 <= bytes.size());
  const char quote = bytes.front();
  require(quote == '\'' || quote == '"');
  require(bytes.substr(1, name.size()) == name);
  require(bytes[name.size() + 1] == quote);
  require(bytes.find_first_not_of(" \t", name.size() + 2) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_utf16_round_trip(data, size);
  check_any_utf8(bytes);
  check_complete_prefix(bytes);
  check_quotes(bytes);
  check_dropped_name_quotes(bytes);
  return 0;
}
