/*
 * Forks the program onto a pseudo-terminal and gathers what it prints in one growing buffer, which
 * the tests compare as a whole from the start of the run. The reading methods all go through
 * read_some, whose short polls let their deadlines take effect. exit_status blocks until the
 * program ends and marks it as reaped; otherwise the destructor kills and reaps it.
 */
#include "tests/pseudo_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "tests/program_runner.h"

namespace test {

Terminal::Terminal(std::vector<std::string> operands, std::vector<std::string> environment) {
  struct termios raw {};
  cfmakeraw(&raw);
  child_ = forkpty(&master_, nullptr, &raw, nullptr);
  if (child_ == 0) {
    pin_locale();
    // putenv keeps the pointer it is given, so each setting needs a copy that lives until the
    // exec.
    for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
    std::vector<std::string> words = palgrid_command();
    words.insert(words.end(), operands.begin(), operands.end());
    exec_command(words, 60);
  }
}

Terminal::~Terminal() {
  if (!exited_) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  close(master_);
}

// Adds what the terminal shows within `timeout_ms`; false once the program has closed it.
bool Terminal::read_some(int timeout_ms) {
  struct pollfd ready = {master_, POLLIN, 0};
  // A time-out counts as still open; the callers watch their own deadlines.
  if (poll(&ready, 1, timeout_ms) <= 0) return true;
  char buffer[65536];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;  // EIO once the program has ended
  screen_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool Terminal::shows(const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Stops as soon as enough bytes are there, so a wrong screen of the expected length fails at
  // once rather than after 20 seconds.
  while (screen_.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    if (!read_some(100)) break;
  }
  return screen_ == expected;
}

bool Terminal::shows_text(const std::string& expected) {
  const std::string wanted = text_of(expected);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text_of(screen_).find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !read_some(100)) return false;
  }
  return true;
}

const std::string& Terminal::everything() {
  while (read_some(20000)) {
  }
  return screen_;
}

void Terminal::type(const std::string& bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool Terminal::waiting() { return blocked_in_read(child_); }

int Terminal::exit_status() {
  int status = 0;
  waitpid(child_, &status, 0);
  exited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const std::string& screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const char c = screen[i];
    if (c == '\x1b') {  // ESC [ parameters final-byte, or ESC and one more byte
      if (i + 1 < screen.size() && screen[i + 1] == '[') {
        // Stops on the final byte, which the outer loop's ++i then steps over.
        for (i += 2; i < screen.size() && (screen[i] < '@' || screen[i] > '~'); ++i) {
        }
      } else {
        ++i;
      }
    } else if (c != '\r' && c != ' ') {
      text.push_back(c);
    }
  }
  return text;
}

}  // namespace test
