#include "console/charset.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "console/terminal.h"
#include "console/utf16.h"
#else
#include <iconv.h>
#endif

namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

// "ja_JP.UTF-8@euro" -> "utf8": the part between "." and "@", in lower case, without "-" and
// "_", so that the common spellings of one codeset compare equal.
std::string codeset_of(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  std::string plain;
  for (const char c : codeset) {
    if (c != '-' && c != '_')
      plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return plain;
}

}  // namespace

ConsoleCharset charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = set(lc_all) ? lc_all : set(lc_ctype) ? lc_ctype : set(lang) ? lang : "C";
  return codeset_of(name) == "utf8" ? ConsoleCharset::utf8 : ConsoleCharset::shift_jis;
}

#ifdef _WIN32

// A console is written in UTF-16, from UTF-8; a redirected output keeps the designed bytes.
ConsoleCharset console_charset() {
  return stdout_is_terminal() ? ConsoleCharset::utf8 : ConsoleCharset::shift_jis;
}

bool cp932_to_utf8(std::string_view cp932, std::string& utf8) {
  constexpr UINT shift_jis = 932;
  if (cp932.empty()) {
    utf8.clear();
    return true;
  }
  const int size = static_cast<int>(cp932.size());
  std::wstring wide(cp932.size(), L'\0');  // never more UTF-16 units than bytes
  const int got =
      MultiByteToWideChar(shift_jis, MB_ERR_INVALID_CHARS, cp932.data(), size, wide.data(), size);
  if (got <= 0) return false;
  utf8 = utf16_to_utf8(std::u16string(wide.begin(), wide.begin() + got));
  return true;
}

#else

ConsoleCharset console_charset() {
  return charset_of_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool cp932_to_utf8(std::string_view cp932, std::string& utf8) {
  static const iconv_t converter = iconv_open("UTF-8", "CP932");
  if (reinterpret_cast<std::intptr_t>(converter) == -1) return false;  // (iconv_t)-1: no converter
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh start for every text
  std::string in(cp932);
  utf8.assign(in.size() * 3 + 4, '\0');  // one CP932 byte gives at most 3 UTF-8 bytes
  char* in_next = in.data();
  std::size_t in_left = in.size();
  char* out_next = utf8.data();
  std::size_t out_left = utf8.size();
  if (iconv(converter, &in_next, &in_left, &out_next, &out_left) == static_cast<std::size_t>(-1)) {
    return false;
  }
  utf8.resize(utf8.size() - out_left);
  return true;
}

#endif
