// Runs palgrid on a pseudo-terminal: every print must reach the screen before the program
// waits for input, a failed dialogue must wait for Enter, a file dropped into the terminal
// opens, and the screen must show exactly the bytes of a redirected run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"
#include "tests/pseudo_terminal.h"

namespace {

using namespace test;

// The dialogue in the designed bytes, and in a UTF-8 locale (not installed on the test
// machines, so the name alone decides).
struct CharsetCase {
  const char* name;
  std::vector<std::string> environment;
  bool utf8;
};

NAMED_CASE(CharsetCase)

class Dialogue : public ::testing::TestWithParam<CharsetCase> {
 protected:
  const Shown form_ = GetParam().utf8 ? Shown::utf8 : Shown::shift_jis;
  // After the counter's final "\r": a line end in the locale's character set, so that the
  // shell's prompt does not overwrite the counter; nothing in the designed bytes.
  std::string last_line_end() const { return GetParam().utf8 ? "\n" : ""; }
};

TEST_P(Dialogue, EachPromptIsVisibleBeforeTheAnswerIsRead) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  Terminal terminal({}, GetParam().environment);
  std::string expected = banner() + ask_source(form_);
  ASSERT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type(dir.file("in.bmp") + "\n");
  expected += ask_target(form_);
  ASSERT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type(dir.file("out.csv") + "\n");
  expected += name_lines(dir.file("in.bmp"), dir.file("out.csv"), form_) +
              two_by_two_console(form_) + last_line_end();
  EXPECT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

TEST_P(Dialogue, FailureShowsTheEnterLineBeforeItWaits) {
  TempDir dir;
  Terminal terminal({}, GetParam().environment);
  ASSERT_TRUE(terminal.shows(banner() + ask_source(form_)));
  terminal.type(dir.file("missing.bmp") + "\n" + dir.file("out.csv") + "\n");
  const std::string expected = banner() + ask_source(form_) + ask_target(form_) +
                               name_lines(dir.file("missing.bmp"), dir.file("out.csv"), form_) +
                               open_failed(dir.file("missing.bmp"), form_) + press_enter(form_);
  ASSERT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type("\n");
  EXPECT_EQ(terminal.exit_status(), 2);
}

TEST_P(Dialogue, FailedWriteSaysSoAndWaitsForEnter) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  Terminal terminal({}, GetParam().environment);
  ASSERT_TRUE(terminal.shows(banner() + ask_source(form_)));
  terminal.type(dir.file("in.bmp") + "\n/dev/full\n");
  const std::string expected = banner() + ask_source(form_) + ask_target(form_) +
                               name_lines(dir.file("in.bmp"), "/dev/full", form_) +
                               two_by_two_console(form_) + last_line_end() +
                               write_failed("/dev/full", form_) + press_enter(form_);
  ASSERT_TRUE(terminal.shows(expected)) << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type("\n");
  EXPECT_EQ(terminal.exit_status(), 255);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, Dialogue,
    ::testing::Values(CharsetCase{"ShiftJis", {}, false},
                      CharsetCase{"Utf8", {"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.UTF-8"}, true}),
    test::case_name);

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

// A file dropped into GNOME's terminal arrives as '<name>' and a blank; Enter then opens it.
TEST(Terminal, DroppedNameInQuotesOpens) {
  TempDir dir;
  const std::string source = dir.file("My Pictures map.bmp");
  write_file(source, two_by_two_bitmap());
  Terminal terminal({});
  ASSERT_TRUE(terminal.shows(banner() + ask_source())) << terminal.screen();
  terminal.type("'" + source + "' \n" + dir.file("out.csv") + "\n");
  EXPECT_TRUE(terminal.shows(banner() + ask_source() + ask_target() +
                             name_lines(source, dir.file("out.csv")) + two_by_two_console()))
      << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

// Grouping the writes changes nothing of what a terminal is shown.
TEST(Terminal, ShowsExactlyTheBytesOfARedirectedRun) {
  TempDir dir;
  HeaderSpec fields;
  fields.width = 3;
  fields.height = 3000;
  fields.clr_used = 1;
  std::string bitmap = header_bytes(fields) + palette_bytes({{1, 2, 3}});
  for (int row = 0; row < fields.height; ++row) {
    bitmap += row_bytes({static_cast<std::uint8_t>(row), 7, 255}, 1);
  }
  write_file(dir.file("in.bmp"), bitmap);
  const RunResult redirected = run_batch(dir.file("in.bmp"), dir.file("out.csv"));
  ASSERT_EQ(redirected.status, 0);
  const std::string csv = read_file(dir.file("out.csv"));
  Terminal terminal({dir.file("in.bmp"), dir.file("out.csv")});
  EXPECT_EQ(terminal.everything(), redirected.output);
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(read_file(dir.file("out.csv")), csv);
}

}  // namespace
