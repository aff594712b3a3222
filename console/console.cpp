#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/charset.h"
#include "console/terminal.h"
#include "text/messages.h"

namespace {

constexpr std::size_t output_capacity = std::size_t{256} * 1024;

// On a terminal the rows' counter is written out at most this often: often enough that it
// visibly moves, rarely enough that a tall image costs a handful of writes.
constexpr std::chrono::milliseconds terminal_interval{50};

using Clock = std::chrono::steady_clock;

struct ConsoleOutput {
  char bytes[output_capacity];
  std::size_t size = 0;
  int terminal = -1;                 // -1 until first asked
  int utf8 = -1;                     // -1 until first asked
  Clock::time_point last_written{};  // on a terminal; the epoch means never
};

ConsoleOutput output;

bool is_terminal() {
  if (output.terminal < 0) output.terminal = stdout_is_terminal() ? 1 : 0;
  return output.terminal == 1;
}

bool speaks_utf8() {
  if (output.utf8 < 0) output.utf8 = console_charset() == ConsoleCharset::utf8 ? 1 : 0;
  return output.utf8 == 1;
}

// A fixed text in the console's character set: `fixed` itself, or its UTF-8 form in `scratch`.
const char* shown(const char* fixed, std::string& scratch) {
  if (!speaks_utf8()) return fixed;
  return cp932_to_utf8(fixed, scratch) ? scratch.c_str() : fixed;
}

// Writes `size` bytes to standard output at once. The console buffers its text itself, so
// stdio's buffer would only split each write into more system calls.
void put_out(const char* bytes, std::size_t size) {
  static const bool unbuffered = std::setvbuf(stdout, nullptr, _IONBF, 0) == 0;
  write_stdout(bytes, size, is_terminal());
  if (!unbuffered) std::fflush(stdout);
}

void write_out() {
  if (output.size == 0) return;
  put_out(output.bytes, output.size);
  output.size = 0;
  if (is_terminal()) output.last_written = Clock::now();
}

// Makes room for `size` more bytes, writing the buffer out if needed. Returns false when the
// text is larger than the whole buffer and must be written directly.
bool make_room(std::size_t size) {
  if (output.size + size > output_capacity) write_out();
  return size <= output_capacity;
}

void append(const char* bytes, std::size_t size) {
  if (make_room(size)) {
    std::memcpy(output.bytes + output.size, bytes, size);
    output.size += size;
  } else {
    put_out(bytes, size);
  }
}

}  // namespace

void console_print(const char* format, ...) {
  std::string converted;
  const char* const text = shown(format, converted);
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
  if (is_terminal()) {
    console_print(format, name.c_str());
  } else {
    console_print(format, name_for_redirected_output(name).c_str());
  }
}

void console_write(const char* text) {
  std::string converted;
  text = shown(text, converted);
  append(text, std::strlen(text));
}

namespace {

// The progress text of the last row printed, but for its last digit. Rows come one after
// another, so the text changes only every tenth row, and then nearly always by counting its
// number up in place. Each row copies the whole text and then stores its own last digit:
// changing the text itself every row would make the next row's wide copy wait for that one-byte
// store to land.
struct ProgressText {
  char bytes[64];  // "\r", the row number (at least 5 digits), the suffix
  std::size_t digits_end = 0;
  std::size_t size = 0;
  std::int64_t row = -1;
};

ProgressText progress;

// Kept out of console_progress, so that its every-row path stays short.
[[gnu::noinline]] void build_progress(std::int64_t row) {
  char digits[20];
  std::size_t count = 0;
  auto value = static_cast<std::uint64_t>(row);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::size_t size = 0;
  progress.bytes[size++] = '\r';
  for (std::size_t pad = count; pad < 5; ++pad) progress.bytes[size++] = '0';
  while (count > 0) progress.bytes[size++] = digits[--count];
  progress.digits_end = size;
  static std::string converted;
  static const std::string_view suffix = shown(msg::progress_suffix, converted);
  std::memcpy(progress.bytes + size, suffix.data(), suffix.size());
  progress.size = size + suffix.size();
}

// Moves the text on to `row`, the one after the last row printed; false when its number
// would need one more digit.
bool count_up_progress(std::int64_t row) {
  if (row % 10 != 0) return true;  // only the last digit changes, and each row stores its own
  for (std::size_t i = progress.digits_end - 2; i >= 1; --i) {
    if (progress.bytes[i] != '9') {
      ++progress.bytes[i];
      return true;
    }
    progress.bytes[i] = '0';
  }
  return false;
}

}  // namespace

void console_progress(std::int64_t first, std::int64_t rows) {
  const std::int64_t end = first + rows;
  for (std::int64_t row = first; row < end;) {
    if (row != progress.row + 1 || !count_up_progress(row)) build_progress(row);
    // The rows up to the next multiple of ten share the text but for their last digit.
    const auto last_digit = static_cast<int>(row % 10);
    const auto group = static_cast<std::size_t>(std::min<std::int64_t>(end - row, 10 - last_digit));
    const std::size_t size = progress.size;
    const std::size_t digit_at = progress.digits_end - 1;
    auto digit = static_cast<char>('0' + last_digit);
    if (output_capacity - output.size >= (group - 1) * size + sizeof progress.bytes) {
      // A fixed-size copy of the whole text buffer is cheaper than one of the exact length.
      char* text = output.bytes + output.size;
      for (std::size_t i = 0; i < group; ++i, text += size) {
        std::memcpy(text, progress.bytes, sizeof progress.bytes);
        text[digit_at] = digit++;
      }
      output.size = static_cast<std::size_t>(text - output.bytes);
    } else {
      for (std::size_t i = 0; i < group; ++i) {
        progress.bytes[digit_at] = digit++;
        append(progress.bytes, size);
      }
    }
    row += static_cast<std::int64_t>(group);
    progress.row = row - 1;
  }
  if (is_terminal() && Clock::now() - output.last_written >= terminal_interval) write_out();
}

void console_flush() { write_out(); }

namespace {

bool input_ended = false;
int pending_char = -1;  // the byte after a carriage return that was not a line feed

int raw_read_char() {
  if (pending_char >= 0) {
    const int c = pending_char;
    pending_char = -1;
    return c;
  }
  if (input_ended) return -1;
  const int c = read_stdin_unit();
  if (c == -1 || c == 0x1A) {
    input_ended = true;
    return -1;
  }
  return c;
}

}  // namespace

int console_read_char() {
  // A person must see the question before the program waits for the answer.
  if (is_terminal()) write_out();
  const int c = raw_read_char();
  if (c != '\r') return c;
  const int next = raw_read_char();
  if (next == '\n') return '\n';
  pending_char = next;
  return '\r';
}

std::string console_read_line() {
  std::u16string line;
  bool zero_seen = false;
  for (int c = console_read_char(); c != -1 && c != '\n'; c = console_read_char()) {
    if (c == 0) zero_seen = true;
    if (!zero_seen) line.push_back(static_cast<char16_t>(c));
  }
  return typed_name(line);
}
