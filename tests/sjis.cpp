/*
 * Converts a whole text in one iconv call and fills printf formats in either form. shown_format
 * converts only the format, so string arguments must already be in the wanted form.
 */
#include "tests/sjis.h"

#include <iconv.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace test {

std::string sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
  std::string in = utf8;
  // A character takes at most two bytes in CP932 and at least one in UTF-8, so twice the input is
  // enough.
  std::vector<char> out(in.size() * 2 + 16);
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible: " + utf8);
  return std::string(out.data(), out.size() - out_left);
}

std::string shown(const std::string& utf8, Shown form) {
  return form == Shown::utf8 ? utf8 : sjis(utf8);
}

std::string shown_format(Shown form, const char* utf8_format, ...) {
  const std::string format = shown(utf8_format, form);
  std::va_list args;
  va_start(args, utf8_format);
  // The measuring call uses up `args`, so the call that writes needs its own copy.
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format.c_str(), args);
  va_end(args);
  std::vector<char> text(static_cast<std::size_t>(size) + 1);
  std::vsnprintf(text.data(), text.size(), format.c_str(), again);
  va_end(again);
  return std::string(text.data(), static_cast<std::size_t>(size));
}

}  // namespace test
