// The console's character set follows the locale: UTF-8 where LC_ALL, LC_CTYPE or LANG (the
// first that is set) names a UTF-8 codeset, the designed Shift_JIS bytes otherwise. Names and
// the CSV never change. The Windows build keeps the designed bytes whatever the locale.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

// The form of the texts when the locale is UTF-8 (`utf8`), or not: the designed bytes from the
// Windows build, which takes no locale, and from a redirected palgrid.exe alike.
Shown expected_form(bool utf8 = true) {
  return utf8 && !testing_windows_build() ? Shown::utf8 : Shown::shift_jis;
}

struct LocaleCase {
  const char* name;
  std::vector<std::string> environment;  // all three variables, so the machine's own don't count
  bool utf8;
};

NAMED_CASE(LocaleCase)

class Locale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(Locale, ChoosesTheConsoleCharsetAndLeavesTheCsvAlone) {
  TempDir dir;
  const std::string source = dir.file("in.bmp");
  const std::string target = dir.file("out.csv");
  write_file(source, two_by_two_bitmap());
  const RunResult run = run_batch(source, target, GetParam().environment);
  const Shown form = expected_form(GetParam().utf8);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines(source, target, form) + two_by_two_console(form));
  EXPECT_EQ(read_file(target), two_by_two_csv());
}

INSTANTIATE_TEST_SUITE_P(
    Names, Locale,
    ::testing::Values(
        LocaleCase{"Utf8Lang", {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, true},
        // Not installed on the test machines: the name alone decides.
        LocaleCase{"Utf8LocaleNotInstalled", {"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.UTF-8"}, true},
        LocaleCase{"Utf8CtypeOverCLang", {"LC_ALL=", "LC_CTYPE=ja_JP.utf8", "LANG=C"}, true},
        LocaleCase{
            "Utf8AllOverShiftJisLang", {"LC_ALL=C.UTF-8", "LC_CTYPE=", "LANG=ja_JP.SJIS"}, true},
        LocaleCase{"CAllOverUtf8Lang", {"LC_ALL=C", "LC_CTYPE=", "LANG=C.UTF-8"}, false},
        LocaleCase{"CCtypeOverUtf8Lang", {"LC_ALL=", "LC_CTYPE=C", "LANG=ja_JP.UTF-8"}, false},
        LocaleCase{"Posix", {"LC_ALL=POSIX", "LC_CTYPE=", "LANG=C.UTF-8"}, false},
        LocaleCase{"ShiftJisLang", {"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.SJIS"}, false},
        LocaleCase{"NoneSet", {"LC_ALL=", "LC_CTYPE=", "LANG="}, false}),
    test::case_name);

const std::vector<std::string> utf8_locale = {"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.UTF-8"};

TEST(Utf8Locale, UsageTextIsUtf8) {
  RunOptions options;
  options.operands = {"one"};
  options.environment = utf8_locale;
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, usage_text(expected_form()));
}

TEST(Utf8Locale, RefusalAndStopLineAreUtf8InBothModes) {
  TempDir dir;
  HeaderSpec fields;
  fields.bit_count = 24;
  write_file(dir.file("in.bmp"), header_bytes(fields));
  const RunResult batch = run_batch(dir.file("in.bmp"), dir.file("out.csv"), utf8_locale);
  RunOptions dialogue;
  dialogue.input = dir.file("in.bmp") + "\n" + dir.file("out.csv") + "\n\n";
  dialogue.environment = utf8_locale;
  const RunResult typed = run_palgrid(dialogue);
  const Shown form = expected_form();
  EXPECT_EQ(batch.status, 4);
  EXPECT_EQ(batch.output,
            name_lines(dir.file("in.bmp"), dir.file("out.csv"), form) + not_8bit(form));
  EXPECT_EQ(typed.status, 4);
  EXPECT_EQ(typed.output, banner() + ask_source(form) + ask_target(form) +
                              name_lines(dir.file("in.bmp"), dir.file("out.csv"), form) +
                              not_8bit(form) + press_enter(form));
  EXPECT_FALSE(file_exists(dir.file("out.csv")));
}

// A line made of two fixed texts (the kept target's kind) is shown whole in UTF-8.
TEST(Utf8Locale, AKeptTargetsKindIsUtf8) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  write_file(dir.file("other.bmp"), two_by_two_bitmap());
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file("other.bmp"), utf8_locale);
  const Shown form = expected_form();
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output,
            name_lines(dir.file("in.bmp"), dir.file("other.bmp"), form) + clr_used_line(2, 0) +
                open_failed(dir.file("other.bmp"), form) +
                shown("このファイルはBMP画像です。書き換えずにそのまま残しました。\n", form) +
                run_stopped(form));
}

// A name is printed byte for byte, whatever its own encoding: Shift_JIS bytes are not
// converted, and UTF-8 ones are not touched.
TEST(Utf8Locale, NamesArePrintedAsGiven) {
  if (testing_windows_build()) GTEST_SKIP() << "Wine turns Unix operands into the code page";
  TempDir dir;
  for (const char* name : {"\x95\x5C.bmp", "表.bmp"}) {
    const RunResult run = run_batch(dir.file(name), dir.file("out.csv"), utf8_locale);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, name_lines(dir.file(name), dir.file("out.csv"), Shown::utf8) +
                              open_failed(dir.file(name), Shown::utf8));
  }
}

}  // namespace
