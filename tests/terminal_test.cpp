// Runs palgrid on a pseudo-terminal: every print must reach the screen before the program
// waits for input, and a failed dialogue must wait for Enter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

// palgrid on the slave side of a raw pseudo-terminal (no echo, no line-end translation).
class Terminal {
 public:
  // `environment`: NAME=value settings after LC_ALL=C.
  explicit Terminal(std::vector<std::string> operands, std::vector<std::string> environment = {}) {
    struct termios raw {};
    cfmakeraw(&raw);
    child_ = forkpty(&master_, nullptr, &raw, nullptr);
    if (child_ == 0) {
      pin_locale();
      for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
      operands.insert(operands.begin(), PALGRID_PATH);
      exec_command(operands, 60);
    }
  }

  ~Terminal() {
    if (!exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
  }

  // Reads until the screen shows exactly `expected` in total; false on a time-out or a mismatch.
  bool shows(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen_.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      struct pollfd ready = {master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      screen_.append(buffer, static_cast<std::size_t>(got));
    }
    return screen_ == expected;
  }

  // Reads until the program closes the terminal, and returns all it showed.
  const std::string& everything() {
    for (;;) {
      struct pollfd ready = {master_, POLLIN, 0};
      if (poll(&ready, 1, 20000) <= 0) break;
      char buffer[65536];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the program has ended
      screen_.append(buffer, static_cast<std::size_t>(got));
    }
    return screen_;
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // True if the program is still running after a moment's grace.
  bool waiting() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return waitpid(child_, nullptr, WNOHANG) == 0;
  }

  int exit_status() {
    int status = 0;
    waitpid(child_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string screen_;
};

TEST(Terminal, EachPromptIsVisibleBeforeTheAnswerIsRead) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  Terminal terminal({});
  std::string expected = banner() + ask_source();
  ASSERT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type(dir.file("in.bmp") + "\n");
  expected += ask_target();
  ASSERT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type(dir.file("out.csv") + "\n");
  expected += name_lines(dir.file("in.bmp"), dir.file("out.csv")) + clr_used_line(2, 0) +
              size_lines(2, 2, 2) + progress_rows(2) + "\r";
  EXPECT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), 0);
}

TEST(Terminal, FailedDialogueWaitsForEnter) {
  TempDir dir;
  Terminal terminal({});
  ASSERT_TRUE(terminal.shows(banner() + ask_source()));
  terminal.type(dir.file("missing.bmp") + "\n" + dir.file("out.csv") + "\n");
  const std::string expected = banner() + ask_source() + ask_target() +
                               name_lines(dir.file("missing.bmp"), dir.file("out.csv")) +
                               open_failed(dir.file("missing.bmp")) + press_enter();
  ASSERT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type("\n");
  EXPECT_EQ(terminal.exit_status(), 2);
}

TEST(Terminal, UsageWaitsForEnter) {
  Terminal terminal({"one"});
  ASSERT_TRUE(terminal.shows(usage_text())) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type("\n");
  EXPECT_EQ(terminal.exit_status(), 1);
}

TEST(Terminal, BatchFailureEndsWithoutWaiting) {
  TempDir dir;
  Terminal terminal({dir.file("missing.bmp"), dir.file("out.csv")});
  ASSERT_TRUE(terminal.shows(name_lines(dir.file("missing.bmp"), dir.file("out.csv")) +
                             open_failed(dir.file("missing.bmp"))));
  EXPECT_EQ(terminal.exit_status(), 2);  // nothing was typed
}

}  // namespace
