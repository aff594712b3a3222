// Runs palgrid on the slave side of a raw pseudo-terminal (no echo, no line-end translation),
// as a person at a terminal would see and type.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test {

class Terminal {
 public:
  // `environment`: NAME=value settings after the pinned locale (see pin_locale).
  explicit Terminal(std::vector<std::string> operands, std::vector<std::string> environment = {});
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Reads until the screen shows exactly `expected` in total; false on a time-out or a mismatch.
  bool shows(const std::string& expected);

  // Reads until the screen's text (see text_of) holds `expected`; false after a time-out.
  // For Wine's console, which draws with escape sequences.
  bool shows_text(const std::string& expected);

  // Reads until the program closes the terminal, and returns all it showed.
  const std::string& everything();

  void type(const std::string& bytes);

  // True once the program sleeps in a read of its input (see blocked_in_read).
  bool waiting();

  int exit_status();

  const std::string& screen() const { return screen_; }

 private:
  bool read_some(int timeout_ms);

  int master_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string screen_;
};

// What a screen's bytes show as text: without escape sequences, carriage returns and blanks
// (Wine's console may move the cursor instead of printing a blank, and ends lines "\r\r\n").
std::string text_of(const std::string& screen);

}  // namespace test
