// Names around the system's limits, end-to-end: used whole, or failing to open as the system
// refuses them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

// Names around the system's limit of 255 bytes for one name in a folder.
struct LongNameCase {
  std::size_t length;
  bool target;    // the long name is the target's (else the source's)
  bool dialogue;  // typed at the prompts (else operands)
};

std::ostream& operator<<(std::ostream& out, const LongNameCase& c) {
  return out << c.length << (c.target ? " target" : " source") << (c.dialogue ? " typed" : "");
}

class LongNameLengths : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongNameLengths, IsUsedWholeOrFailsToOpen) {
  TempDir dir;
  const LongNameCase& c = GetParam();
  const std::string long_name = dir.file(std::string(c.length, c.target ? 't' : 's'));
  const std::string source = c.target ? dir.file("in.bmp") : long_name;
  const std::string target = c.target ? long_name : dir.file("out.csv");
  const bool fits = c.length <= 255;
  if (fits || c.target) write_file(source, two_by_two_bitmap());
  RunOptions options;
  if (c.dialogue) {
    options.input = source + "\n" + target + "\n\n";
  } else {
    options.operands = {source, target};
  }
  const RunResult run = run_palgrid(options);
  const std::string lead = c.dialogue ? banner() + ask_source() + ask_target() : "";
  const std::string enter = c.dialogue ? press_enter() : "";
  if (fits) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, lead + name_lines(source, target) + two_by_two_console());
  } else if (c.target) {
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.output, lead + name_lines(source, target) + clr_used_line(2, 0) +
                              open_failed(target) + run_stopped() + enter);
  } else {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, lead + name_lines(source, target) + open_failed(source) + enter);
  }
  EXPECT_FALSE(run.signalled);
}

std::vector<LongNameCase> long_name_cases() {
  std::vector<LongNameCase> cases;
  for (std::size_t length : {255u, 256u, 300u, 5000u}) {
    for (bool target : {false, true}) {
      for (bool dialogue : {false, true}) cases.push_back({length, target, dialogue});
    }
  }
  // Typed only (the system refuses operands this long). Each name line holds the name and
  // no longer fits in the rest of the console's 256 KiB buffer; at 300,000 bytes a line no
  // longer fits in the whole buffer.
  for (std::size_t length : {200000u, 300000u}) {
    for (bool target : {false, true}) cases.push_back({length, target, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNameLengths, ::testing::ValuesIn(long_name_cases()),
                         [](const auto& test_case) {
                           const LongNameCase& c = test_case.param;
                           return std::to_string(c.length) + (c.target ? "Target" : "Source") +
                                  (c.dialogue ? "Typed" : "Operand");
                         });

// 255 bytes of folder name and more in the whole path still work.
TEST(LongName, PathOfLongComponentsIsUsedWhole) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  const std::string folder = dir.file(std::string(255, 'd'));
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string target = folder + "/" + std::string(255, 'c');
  const RunResult run = run_batch(dir.file("in.bmp"), target);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines(dir.file("in.bmp"), target) + two_by_two_console());
  EXPECT_EQ(read_file(target), two_by_two_csv());
}

}  // namespace
