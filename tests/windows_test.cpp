// What only the Windows build shows, run under Wine: the console's CR LF line ends, how the
// program splits a raw command line into operands, and names and console texts in Unicode
// whatever the code pages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"
#include "tests/pseudo_terminal.h"

namespace {

using namespace test;

std::string windows_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(WindowsConsole, LineEndsAreCrLfWhileTheCsvKeepsLf) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  RunOptions options;
  options.operands = {dir.file("in.bmp"), dir.file("out.csv")};
  options.keep_line_ends = true;
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            with_crlf(name_lines(dir.file("in.bmp"), dir.file("out.csv")) + two_by_two_console()));
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

// The CSV takes the place of an earlier file only once whole, through a temporary file that
// does not stay; a read-only file cannot be replaced or written, and is refused as a file
// palgrid cannot open, left as it was.
TEST(WindowsTargets, AnEarlierFileIsReplacedAndNoTemporaryFileStays) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  write_file(dir.file("out.csv"), "the earlier file\n");
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file("out.csv"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", "out.csv"}));
}

TEST(WindowsTargets, AReadOnlyFileIsRefusedAndKept) {
  // Wine opens files through the Linux calls, which let root write a read-only file.
  if (geteuid() == 0) GTEST_SKIP() << "root writes a read-only file under Wine";
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  write_file(dir.file("out.csv"), "the earlier file\n");
  chmod(dir.file("out.csv").c_str(), 0444);  // the read-only attribute, under Wine
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file("out.csv"));
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.output, name_lines(dir.file("in.bmp"), dir.file("out.csv")) + clr_used_line(2, 0) +
                            open_failed(dir.file("out.csv")) + run_stopped());
  EXPECT_EQ(read_file(dir.file("out.csv")), "the earlier file\n");
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", "out.csv"}));
}

TEST(WindowsConsole, UsageTextEndsEveryLineWithCrLf) {
  RunOptions options;
  options.operands = {"one"};
  options.keep_line_ends = true;
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, with_crlf(usage_text()));
}

// Runs palgrid.exe with `command_line` exactly as written, after the program's own name.
RunResult run_command_line(const std::string& command_line,
                           std::vector<std::string> environment = {}) {
  TempDir dir;
  write_file(dir.file("command_line"), "palgrid " + command_line);
  const char* helper = std::getenv("PALGRID_COMMAND_LINE_HELPER");
  RunOptions options;
  options.command = palgrid_command();
  options.command.back() = helper != nullptr ? helper : "run_command_line.exe";
  options.command.push_back(windows_path(palgrid_command().back()));
  options.command.push_back(windows_path(dir.file("command_line")));
  options.environment = std::move(environment);
  return run_palgrid(options);
}

struct SplitCase {
  const char* name;
  std::string command_line;
  std::string source;  // the two operands palgrid sees
  std::string target;
};

NAMED_CASE(SplitCase)

class CommandLineSplits : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplits, SplitsIntoTheTwoOperands) {
  const RunResult run = run_command_line(GetParam().command_line);
  EXPECT_EQ(run.status, 2);  // the source does not exist
  EXPECT_EQ(run.output,
            name_lines(GetParam().source, GetParam().target) + open_failed(GetParam().source));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLineSplits,
    ::testing::Values(
        SplitCase{"QuotedNameWithBlanksIsOneOperand", R"("my file.bmp" out.csv)", "my file.bmp",
                  "out.csv"},
        SplitCase{"TabsSeparateLikeBlanks", "a.bmp\t \tb.csv", "a.bmp", "b.csv"},
        SplitCase{"EvenBackslashesBeforeAQuoteHalveAndTheQuoteOpens", R"(a\\\\"b c" d)",
                  R"(a\\b c)", "d"},
        SplitCase{"OddBackslashesBeforeAQuoteHalveAndTheQuoteIsLiteral", R"(a\\\"b c)", R"(a\"b)",
                  "c"},
        SplitCase{"OtherBackslashesStay", R"(C:\dir\\in.bmp d\)", R"(C:\dir\\in.bmp)", R"(d\)"},
        SplitCase{"TwoQuotesInsideAQuotedStretchGiveOneAndClose", R"("a""b" c)", R"(a"b)", "c"},
        SplitCase{"QuotesAreDroppedInsideAWord", R"(x"y z"w v)", "xy zw", "v"}),
    test::case_name);

TEST(CommandLine, OneOperandAfterQuotingShowsTheUsage) {
  const RunResult run = run_command_line(R"("a b c")");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, usage_text());
}

TEST(CommandLine, DoubleByteCharacterEndingIn0x5CIsTakenWhole) {
  // 表 is 0x95 0x5C in code page 932: its second byte is not a backslash before the quote.
  const std::string hyou = "\x95\x5C";
  const RunResult run =
      run_command_line(hyou + "\" x\" y", {"LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, name_lines(hyou + " x", "y") + open_failed(hyou + " x"));
}

// Starts palgrid with standard input on a pipe the test holds open.
class HeldInput {
 public:
  explicit HeldInput(std::vector<std::string> operands) {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    child_ = fork();
    if (child_ == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::vector<std::string> words = palgrid_command();
      words.insert(words.end(), operands.begin(), operands.end());
      exec_command(words, 60);
    }
    close(in[0]);
    input_ = in[1];
  }
  ~HeldInput() {
    close(input_);
    if (!ended_) waitpid(child_, nullptr, 0);
  }
  void type(const std::string& bytes) {
    EXPECT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // True once the program has taken every typed byte and sleeps in a read: it waits for more.
  bool waits_for_more_input() {
    int unread = 1;
    return eventually([&] { return ioctl(input_, FIONREAD, &unread) == 0 && unread == 0; }) &&
           blocked_in_read(child_);
  }
  // The exit status if the program ended within `seconds`, or -1.
  int status_within(int seconds) {
    int status = 0;
    if (!eventually([&] { return waitpid(child_, &status, WNOHANG) == child_; }, seconds)) {
      return -1;
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }

 private:
  pid_t child_ = -1;
  int input_ = -1;
  bool ended_ = false;
};

TEST(WindowsWaits, BatchFailureEndsAtOnce) {
  TempDir dir;
  HeldInput palgrid({dir.file("missing.bmp"), dir.file("out.csv")});
  EXPECT_EQ(palgrid.status_within(20), 2);
}

TEST(WindowsWaits, DialogueFailureWaitsForEnter) {
  TempDir dir;
  HeldInput palgrid({});
  palgrid.type(dir.file("missing.bmp") + "\r\n" + dir.file("out.csv") + "\r\n");
  EXPECT_TRUE(palgrid.waits_for_more_input());
  palgrid.type("\r\n");
  EXPECT_EQ(palgrid.status_within(20), 2);
  EXPECT_FALSE(file_exists(dir.file("out.csv")));
}

// Wine takes the process's ANSI and console code pages from the Unix locale. Japanese
// Windows: code page 932 for both (the locale is built by the tests' set-up where the system
// lacks it). Western Windows: 1252, with a console in 437.
std::vector<std::string> japanese_windows() {
  const char* locales = std::getenv("PALGRID_LOCPATH");
  return {"LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8",
          std::string("LOCPATH=") + (locales != nullptr ? locales : "")};
}
std::vector<std::string> western_windows() { return {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}; }

struct NameCase {
  const char* name;
  std::vector<std::string> environment;
  std::string file;   // the bitmap's name without ".bmp", and the CSV's without ".csv"
  std::string shown;  // the same as a redirected output shows it: in the ANSI code page
};

NAMED_CASE(NameCase)

class AnyNameOnCodePage : public ::testing::TestWithParam<NameCase> {};

TEST_P(AnyNameOnCodePage, ConvertsInBatchAndShowsTheNameInTheAnsiCodePage) {
  TempDir dir;
  const std::string& file = GetParam().file;
  write_file(dir.file(file + ".bmp"), two_by_two_bitmap());
  const RunResult run =
      run_batch(dir.file(file + ".bmp"), dir.file(file + ".csv"), GetParam().environment);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            name_lines(dir.file(GetParam().shown + ".bmp"), dir.file(GetParam().shown + ".csv")) +
                two_by_two_console());
  EXPECT_EQ(read_file(dir.file(file + ".csv")), two_by_two_csv());
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, AnyNameOnCodePage,
    ::testing::Values(NameCase{"JapaneseOnWesternWindows", western_windows(), "日本語", "???"},
                      NameCase{"KoreanOnJapaneseWindows", japanese_windows(), "한국어", "???"},
                      NameCase{"JapaneseOnJapaneseWindows", japanese_windows(), "日本語",
                               sjis("日本語")},
                      NameCase{"AccentOnWesternWindows", western_windows(), "café", "caf\xE9"}),
    test::case_name);

// Code page 932 has no é, and Windows would hand a program that reads its operands in that
// code page "cafe.bmp" instead: the wrong file, converted with status 0.
TEST(AnyName, NoNameIsReplacedByALookalike) {
  TempDir dir;
  write_file(dir.file("café.bmp"), two_by_two_bitmap());
  const std::string lookalike = header_bytes(HeaderSpec{});
  write_file(dir.file("cafe.bmp"), lookalike);
  const RunResult run = run_batch(dir.file("café.bmp"), dir.file("café.csv"), japanese_windows());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            name_lines(dir.file("caf?.bmp"), dir.file("caf?.csv")) + two_by_two_console());
  EXPECT_EQ(read_file(dir.file("café.csv")), two_by_two_csv());
  EXPECT_FALSE(file_exists(dir.file("cafe.csv")));
  EXPECT_EQ(read_file(dir.file("cafe.bmp")), lookalike);
}

TEST(TypedOverAPipe, OnePairOfEnclosingQuotesIsDropped) {
  TempDir dir;
  const std::string source = dir.file("my in.bmp");
  const std::string target = dir.file("my out.csv");
  write_file(source, two_by_two_bitmap());
  const RunResult run = run_dialogue("\"" + source + "\"\r\n\"" + target + "\"\r\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, banner() + ask_source() + ask_target() + name_lines(source, target) +
                            two_by_two_console());
  EXPECT_EQ(read_file(target), two_by_two_csv());
}

TEST(TypedOverAPipe, BytesAreTakenInTheAnsiCodePage) {
  TempDir dir;
  // 表 is 0x95 0x5C in code page 932; the file's name on Linux is its UTF-8.
  write_file(dir.file("表.bmp"), two_by_two_bitmap());
  RunOptions options;
  options.input = dir.file(sjis("表.bmp")) + "\r\n" + dir.file(sjis("表.csv")) + "\r\n";
  options.environment = japanese_windows();
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, banner() + ask_source() + ask_target() +
                            name_lines(dir.file(sjis("表.bmp")), dir.file(sjis("表.csv"))) +
                            two_by_two_console());
  EXPECT_EQ(read_file(dir.file("表.csv")), two_by_two_csv());
}

// A console in code page 437, as on Western Windows: the texts are written in UTF-16, so the
// terminal (UTF-8 under Wine) shows the Japanese, and a Japanese name typed there is opened.
TEST(WindowsConsole, ShowsJapaneseAndTakesAJapaneseNameOnAnyCodePage) {
  constexpr Shown utf8 = Shown::utf8;
  TempDir dir;
  write_file(dir.file("日本語.bmp"), two_by_two_bitmap());
  Terminal terminal({}, western_windows());
  ASSERT_TRUE(terminal.shows_text(banner() + ask_source(utf8))) << terminal.screen();
  terminal.type(dir.file("日本語.bmp") + "\r");
  ASSERT_TRUE(terminal.shows_text(ask_target(utf8))) << terminal.screen();
  terminal.type(dir.file("out.csv") + "\r");
  EXPECT_TRUE(terminal.shows_text(name_lines(dir.file("日本語.bmp"), dir.file("out.csv"), utf8) +
                                  clr_used_line(2, 0) + size_lines(2, 2, 2, utf8)))
      << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

TEST(WindowsConsole, FailureWaitsForEnterTypedAtTheConsole) {
  constexpr Shown utf8 = Shown::utf8;
  TempDir dir;
  Terminal terminal({}, western_windows());
  ASSERT_TRUE(terminal.shows_text(ask_source(utf8))) << terminal.screen();
  terminal.type(dir.file("ない.bmp") + "\r" + dir.file("out.csv") + "\r");
  ASSERT_TRUE(terminal.shows_text(open_failed(dir.file("ない.bmp"), utf8) + press_enter(utf8)))
      << terminal.screen();
  EXPECT_TRUE(terminal.waiting());
  terminal.type("\r");
  EXPECT_EQ(terminal.exit_status(), 2);
  EXPECT_FALSE(file_exists(dir.file("out.csv")));
}

}  // namespace
