/*
 * Turns the units of read_stdin_unit into text-stream characters and typed lines, with one
 * character of lookahead held between calls to recognise a carriage return before a line feed.
 */
#include "console/input.h"

#include <optional>

#include "console/output.h"
#include "console/terminal.h"

namespace {

bool input_ended = false;
std::optional<int> pending_char;  // the character after a carriage return that was not a line feed

int raw_read_char() {
  if (pending_char) {
    const int c = *pending_char;
    pending_char.reset();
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
  console_write_out_before_input();
  const int c = raw_read_char();
  if (c != '\r') return c;
  const int next = raw_read_char();
  if (next == '\n') return '\n';
  // From "\r\r\n" the second "\r" is held, so the next call still pairs it with the line feed. A
  // held -1 just reports the end again.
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
