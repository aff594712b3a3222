#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "console/enclosing_quotes.h"
#include "console/terminal.h"
#include "console/utf16.h"
#include "console/wide_names.h"

namespace {

bool is_console(DWORD handle_id) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(handle_id), &mode) != 0;
}

// `bytes` in `code_page` as UTF-8, each character exactly; false when they are not all text
// in that code page.
bool to_utf8(UINT code_page, std::string_view bytes, std::string& utf8) {
  if (bytes.empty()) {
    utf8.clear();
    return true;
  }
  std::wstring wide(bytes.size(), L'\0');  // never more UTF-16 units than bytes
  const int size = static_cast<int>(bytes.size());
  const int got =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), size);
  if (got <= 0) return false;
  utf8 = utf16_to_utf8(from_wide(wide.data(), static_cast<std::size_t>(got)));
  return true;
}

// Bytes in the ANSI code page as UTF-8, each character exactly. A byte that starts no
// character of the code page becomes a lone surrogate (U+DC80 and up), which no ordinary file
// name holds: such a name fails to open instead of naming a lookalike.
std::string ansi_to_utf8(const std::string& bytes) {
  std::string whole;
  if (to_utf8(CP_ACP, bytes, whole)) return whole;
  // Not all of it is text in the code page: character by character.
  std::u16string utf16;
  for (std::size_t i = 0; i < bytes.size();) {
    wchar_t wide[4];
    int got = 0;
    std::size_t length = 1;
    for (; length <= 4 && i + length <= bytes.size(); ++length) {
      got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data() + i,
                                static_cast<int>(length), wide, 4);
      if (got > 0) break;
    }
    if (got > 0) {
      utf16 += from_wide(wide, static_cast<std::size_t>(got));
      i += length;
    } else {
      utf16.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return utf16_to_utf8(utf16);
}

// Characters read from the console and not handed out yet.
struct ConsoleInput {
  wchar_t units[4096];
  DWORD size = 0;
  DWORD next = 0;
};

int read_console_unit() {
  static ConsoleInput input;
  if (input.next == input.size) {
    input.next = 0;
    input.size = 0;
    if (ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), input.units, 4096, &input.size, nullptr) ==
            0 ||
        input.size == 0) {
      return -1;
    }
  }
  return input.units[input.next++];
}

const bool console_input = is_console(STD_INPUT_HANDLE);

}  // namespace

bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

const bool shell_prompt_starts_on_new_line = true;

// A console is written in UTF-16, from UTF-8; a redirected output keeps the designed bytes.
ConsoleCharset console_charset() {
  return stdout_is_terminal() ? ConsoleCharset::utf8 : ConsoleCharset::shift_jis;
}

bool cp932_to_utf8(std::string_view cp932, std::string& utf8) {
  constexpr UINT shift_jis = 932;
  return to_utf8(shift_jis, cp932, utf8);
}

void write_stdout(const char* bytes, std::size_t size, bool terminal) {
  if (!terminal) {
    std::fwrite(bytes, 1, size, stdout);
    return;
  }
  static std::string carried;  // the start of a sequence that the last text ended in
  carried.append(bytes, size);
  const std::size_t complete = complete_utf8_prefix(carried);
  const std::wstring wide = as_wide(utf8_to_utf16(std::string_view(carried).substr(0, complete)));
  carried.erase(0, complete);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (std::size_t done = 0; done < wide.size();) {
    DWORD written = 0;
    const auto part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
    if (WriteConsoleW(out, wide.data() + done, part, &written, nullptr) == 0 || written == 0) {
      return;
    }
    done += written;
  }
}

void use_binary_stdin() { _setmode(_fileno(stdin), _O_BINARY); }

int read_stdin_unit() {
  if (console_input) return read_console_unit();
  const int c = std::getc(stdin);
  return c == EOF ? -1 : c;
}

std::string typed_name(const std::u16string& units) {
  std::string name;
  if (console_input) {
    name = utf16_to_utf8(units);
  } else {
    name.assign(units.begin(), units.end());  // bytes, one a unit
    name = ansi_to_utf8(name);
  }
  return std::string(without_enclosing_quotes(name));
}

std::string name_for_redirected_output(const std::string& name) {
  const std::wstring wide = as_wide(utf8_to_utf16(name));
  if (wide.empty()) return {};
  const UINT code_page = GetACP();
  // The UTF-8 code page takes no "best fit" flag and lacks no character.
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* unknown = code_page == CP_UTF8 ? nullptr : "?";
  const int size = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, unknown, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                      size, unknown, nullptr);
  return bytes;
}
