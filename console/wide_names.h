// Windows only: names as the Windows calls take them (wchar_t, UTF-16) and as the name
// conversions give them (char16_t, the same units). The entry, the console and the file calls
// all meet Windows through these two.
#pragma once

#include <cstddef>
#include <string>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds UTF-16 units");

inline std::wstring as_wide(const std::u16string& utf16) { return {utf16.begin(), utf16.end()}; }

inline std::u16string from_wide(const wchar_t* wide, std::size_t size) {
  return {wide, wide + size};
}
