#include "console/charset.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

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
