/*
 * Serves the console through stdio, iconv and the locale's environment variables; names pass as
 * plain bytes, and only fixed texts are converted.
 */
#include <iconv.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/enclosing_quotes.h"
#include "console/terminal.h"

bool stdout_is_terminal() { return isatty(fileno(stdout)) != 0; }

const bool shell_prompt_starts_on_new_line = false;

ConsoleCharset console_charset() {
  return charset_of_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool cp932_to_utf8(std::string_view cp932, std::string& utf8) {
  // Opened on first use and kept for the whole process; later calls reuse it, or its failure.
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
  // out_left is the unused room: for 0x81 0x40 the buffer has 10 bytes, U+3000 fills 3, 7 are
  // left, and the size becomes 3.
  utf8.resize(utf8.size() - out_left);
  return true;
}

void write_stdout(const char* bytes, std::size_t size, bool /*terminal*/) {
  std::fwrite(bytes, 1, size, stdout);
}

void use_binary_stdin() {}

int read_stdin_unit() {
  const int c = std::getc(stdin);
  return c == EOF ? -1 : c;
}

std::string typed_name(const std::u16string& units) {
  // Each unit came from getc as 0 to 255, so narrowing it gives the original byte back.
  const std::string bytes(units.begin(), units.end());  // one a unit
  return std::string(without_dropped_name_quotes(bytes));
}

std::string name_for_redirected_output(const std::string& name) { return name; }
