#include "console/output.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/charset.h"
#include "console/terminal.h"

namespace {

// On a terminal the rows' counter is written out at most this often: often enough that it
// visibly moves, rarely enough that a tall image costs a handful of writes.
constexpr std::chrono::milliseconds terminal_interval{50};

using Clock = std::chrono::steady_clock;

struct ConsoleOutput {
  char bytes[console_capacity];
  std::size_t size = 0;
  bool terminal = false;             // written out before input and every 50 ms
  bool utf8 = false;                 // fixed texts shown in UTF-8, not as the designed bytes
  bool unbuffered = false;           // stdio keeps no buffer of its own for standard output
  Clock::time_point last_written{};  // on a terminal; the epoch means never
};

ConsoleOutput output;

// Writes `size` bytes to standard output at once.
void put_out(const char* bytes, std::size_t size) {
  write_stdout(bytes, size, output.terminal);
  if (!output.unbuffered) std::fflush(stdout);
}

void write_out() {
  if (output.size == 0) return;
  put_out(output.bytes, output.size);
  output.size = 0;
  if (output.terminal) output.last_written = Clock::now();
}

void append(const char* bytes, std::size_t size) {
  if (char* const room = console_reserve(size)) {
    std::memcpy(room, bytes, size);
    console_commit(size);
  } else {  // larger than the whole buffer: after what it holds, directly
    write_out();
    put_out(bytes, size);
  }
}

}  // namespace

void console_start() {
  output.terminal = stdout_is_terminal();
  output.utf8 = console_charset() == ConsoleCharset::utf8;
  // The console buffers its text itself, so stdio's buffer would only split each write into
  // more system calls.
  output.unbuffered = std::setvbuf(stdout, nullptr, _IONBF, 0) == 0;
  use_binary_stdin();
}

char* console_reserve(std::size_t size) {
  if (size > console_capacity) return nullptr;
  if (console_capacity - output.size < size) write_out();
  return output.bytes + output.size;
}

void console_commit(std::size_t size) { output.size += size; }

const char* console_shown(const char* fixed, std::string& scratch) {
  if (!output.utf8) return fixed;
  return cp932_to_utf8(fixed, scratch) ? scratch.c_str() : fixed;
}

void console_print(const char* format, ...) {
  std::string converted;
  const char* const text = console_shown(format, converted);
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, text, args);
  va_end(args);
  if (length >= 0) {
    const auto size = static_cast<std::size_t>(length);
    if (size < sizeof small) {
      append(small, size);
    } else {  // a long name: format again into a buffer of the right size
      std::vector<char> large(size + 1);
      std::vsnprintf(large.data(), large.size(), text, again);
      append(large.data(), size);
    }
  }
  va_end(again);
}

void console_print_name(const char* format, const std::string& name) {
  if (output.terminal) {
    console_print(format, name.c_str());
  } else {
    console_print(format, name_for_redirected_output(name).c_str());
  }
}

void console_write(const char* text) {
  std::string converted;
  text = console_shown(text, converted);
  append(text, std::strlen(text));
}

void console_flush() { write_out(); }

void console_end_line_before_shell_prompt() {
  if (output.terminal && output.utf8 && !shell_prompt_starts_on_new_line) append("\n", 1);
}

void console_write_out_if_due() {
  if (output.terminal && Clock::now() - output.last_written >= terminal_interval) write_out();
}

void console_write_out_before_input() {
  if (output.terminal) write_out();
}
