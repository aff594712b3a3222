// Standard input that ends or is closed at a prompt or at the Enter wait, end-to-end: the usual
// status, and never a hang.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

// Standard input that ends at a prompt gives an empty name, which fails to open.
TEST(InputEnd, AtFirstPromptFailsToOpenTheEmptyName) {
  for (const std::optional<std::string>& input :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    RunOptions options;
    options.input = input;
    const RunResult run = run_palgrid(options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, banner() + ask_source() + ask_target() + name_lines("", "") +
                              open_failed("") + press_enter());
  }
}

TEST(InputEnd, AtSecondPromptFailsToOpenTheEmptyTarget) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  const RunResult run = run_dialogue(dir.file("in.bmp") + "\n");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output, banner() + ask_source() + ask_target() +
                            name_lines(dir.file("in.bmp"), "") + clr_used_line(2, 0) +
                            open_failed("") + run_stopped() + press_enter());
}

// Standard input that is closed or ends at a prompt or at the Enter wait: no hang.
struct InputEndCase {
  const char* name;
  std::vector<std::string> operands;
  std::optional<std::string> input;  // nullopt: closed
  int status;
};

NAMED_CASE(InputEndCase)

class InputEndAt : public ::testing::TestWithParam<InputEndCase> {};

TEST_P(InputEndAt, EndsWithTheUsualStatus) {
  RunOptions options;
  options.operands = GetParam().operands;
  options.input = GetParam().input;
  const RunResult run = run_palgrid(options);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, InputEndAt,
    ::testing::Values(
        InputEndCase{"ClosedAtFirstPrompt", {}, std::nullopt, 2},
        InputEndCase{"EmptyAtFirstPrompt", {}, std::string(), 2},
        InputEndCase{"CtrlZAtFirstPrompt",
                     {},
                     std::string("\x1A"
                                 "ignored\n"),
                     2},
        InputEndCase{"EndsAtSecondPrompt", {}, std::string("/no/such.bmp\n"), 2},
        InputEndCase{"EndsAtEnterWait", {}, std::string("/no/such.bmp\n/no/such/x.csv\n"), 2},
        InputEndCase{
            "MoreInputAtEnterWait", {}, std::string("/no/such.bmp\n/no/such/x.csv\nabc\n"), 2},
        InputEndCase{"UsageWithInputClosed", {"a"}, std::nullopt, 1},
        InputEndCase{"UsageWithInputEmpty", {"a", "b", "c"}, std::string(), 1}),
    test::case_name);

}  // namespace
