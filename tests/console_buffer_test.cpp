// The console's buffer, end-to-end: texts that fill it, pass it, or together outgrow it arrive
// whole and in order.
#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

// The console collects its text in a buffer of 256 KiB. A typed name whose name line fills
// the buffer's free room to one byte short of it, to its last byte, or one byte past it:
// every console byte arrives, in order, whichever way the buffer makes room.
TEST(ConsoleBuffer, LineThatFillsItToTheLastByte) {
  constexpr std::size_t capacity = console_capacity;
  const std::string lead = banner() + ask_source() + ask_target();
  TempDir dir;
  const std::string prefix = dir.file("");
  const std::size_t frame = name_lines(prefix, "").find('\n') + 1;  // the line without a name
  for (const std::size_t past : {0u, 1u, 2u}) {
    // The line takes capacity - lead + past - 1 bytes: one short, exact, one too many.
    const std::size_t line = capacity - lead.size() + past - 1;
    const std::string source = prefix + std::string(line - frame, 's');
    const std::string target = dir.file("out.csv");
    const RunResult run = run_dialogue(source + "\n" + target + "\n\n");
    ASSERT_EQ(name_lines(source, target).find('\n') + 1, line);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.output ==
                lead + name_lines(source, target) + open_failed(source) + press_enter())
        << "line of " << line << " bytes after " << lead.size();
  }
}

// Two texts in a row that are together larger than the console's buffer, though each fits:
// the second must find the buffer written out, not write past its end.
TEST(ConsoleBuffer, TwoLongTypedNamesInARow) {
  TempDir dir;
  const std::size_t length = 200000;
  const std::string folder = dir.file("");
  const std::string source = folder + std::string(length - folder.size(), 's');
  const std::string target = folder + std::string(length - folder.size(), 't');
  ASSERT_GT(2 * length, console_capacity);
  ASSERT_LT(length, console_capacity);
  const RunResult run = run_dialogue(source + "\n" + target + "\n\n");
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.output == banner() + ask_source() + ask_target() + name_lines(source, target) +
                                open_failed(source) + press_enter())
      << "console of " << run.output.size() << " bytes";
  EXPECT_EQ(run.errors, "");
}

}  // namespace
