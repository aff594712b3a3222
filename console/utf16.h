// Names as Windows gives them (UTF-16) and as palgrid holds them (UTF-8), converted exactly,
// with no replacement and no "best fit". A lone surrogate, which a Windows name may hold, is
// kept as its own 3-byte sequence (as WTF-8 does), so that every name converts back whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string utf16_to_utf8(std::u16string_view utf16);

// The inverse of utf16_to_utf8. A byte that starts no valid sequence gives U+FFFD; palgrid
// converts only names it made itself, so that never happens to a name.
std::u16string utf8_to_utf16(std::string_view utf8);

// The length of the longest start of `utf8` that does not end inside a sequence: the rest
// (at most 3 bytes) waits for the bytes that complete it.
std::size_t complete_utf8_prefix(std::string_view utf8);
