// Bad input and failing writes, end-to-end: palgrid never crashes or hangs, never reports a
// failed write as success, and never damages the bitmap or an old CSV file it refuses to
// replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console/output.h"
#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

// 16384 x 40 pixels: a CSV of about 2.4 MB, written in several blocks.
std::string wide_bitmap() {
  HeaderSpec fields;
  fields.width = 16384;
  fields.height = 40;
  fields.clr_used = 1;
  std::string bitmap = header_bytes(fields) + palette_bytes({{1, 2, 3}});
  for (int row = 0; row < fields.height; ++row) {
    std::vector<std::uint8_t> pixels(16384);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(row));
    }
    bitmap += row_bytes(pixels, 0);
  }
  return bitmap;
}

struct WriteFailureCase {
  const char* name;
  std::string bitmap;
  int failing_write;  // 1-based number of the CSV write that fails
};

NAMED_CASE(WriteFailureCase)

class FailedWriteAt : public ::testing::TestWithParam<WriteFailureCase> {};

TEST_P(FailedWriteAt, EndsWithMinusOneAndSaysSo) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces fwrite of the Linux C library";
  TempDir dir;
  write_file(dir.file("in.bmp"), GetParam().bitmap);
  const RunResult good = run_batch(dir.file("in.bmp"), dir.file("good.csv"));
  ASSERT_EQ(good.status, 0);
  const RunResult failed =
      run_batch(dir.file("in.bmp"), dir.file("out.csv"),
                {std::string("LD_PRELOAD=") + FAULT_SHIM,
                 "PALGRID_FAIL_FWRITE_AT=" + std::to_string(GetParam().failing_write),
                 "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(failed.status, 255);
  EXPECT_FALSE(failed.signalled);
  // The console of a good run with the other name, then the line that says the CSV is cut.
  EXPECT_EQ(failed.output,
            name_lines(dir.file("in.bmp"), dir.file("out.csv")) +
                good.output.substr(name_lines(dir.file("in.bmp"), dir.file("good.csv")).size()) +
                write_failed(dir.file("out.csv")));
  // The lost block is really missing, so status 0 would have been a lie.
  EXPECT_LT(read_file(dir.file("out.csv")).size(), read_file(dir.file("good.csv")).size());
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteAt,
                         ::testing::Values(WriteFailureCase{"FirstBlock", wide_bitmap(), 1},
                                           WriteFailureCase{"BlockInTheMiddleLaterWritesSucceed",
                                                            wide_bitmap(), 3},
                                           WriteFailureCase{"FinalFlush", two_by_two_bitmap(), 1}),
                         test::case_name);

TEST(FailedWrite, FullDeviceEndsWithMinusOneAndSaysSo) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  // The small example fails at the final flush, after every row.
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  const RunResult small = run_batch(dir.file("in.bmp"), "/dev/full");
  EXPECT_EQ(small.status, 255);
  EXPECT_EQ(small.output, name_lines(dir.file("in.bmp"), "/dev/full") + two_by_two_console() +
                              write_failed("/dev/full"));
  // The wide one fails from its first block on, and still ends after its last row.
  write_file(dir.file("wide.bmp"), wide_bitmap());
  const RunResult wide = run_batch(dir.file("wide.bmp"), "/dev/full");
  EXPECT_EQ(wide.status, 255);
  const std::string end = progress(40) + "\r" + write_failed("/dev/full");
  EXPECT_EQ(wide.output.substr(wide.output.size() - end.size()), end);
}

// In the dialogue the failed write waits for Enter, as every failure does.
TEST(FailedWrite, DialogueWaitsForEnter) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  RunOptions options;
  options.input = dir.file("in.bmp") + "\n/dev/full\n\n";
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output, banner() + ask_source() + ask_target() +
                            name_lines(dir.file("in.bmp"), "/dev/full") + two_by_two_console() +
                            write_failed("/dev/full") + press_enter());
}

// With no thread to be had, the blocks are written in the converting thread: the whole CSV.
TEST(NoThread, BlocksAreWrittenInTheConvertingThread) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces the Linux C library's calls";
#ifdef PALGRID_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer's pthread_create comes before the shim's";
#endif
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no thread asked";
  TempDir dir;
  write_file(dir.file("in.bmp"), wide_bitmap());
  const RunResult good = run_batch(dir.file("in.bmp"), dir.file("good.csv"));
  ASSERT_EQ(good.status, 0);
  const RunResult run =
      run_batch(dir.file("in.bmp"), dir.file("out.csv"),
                {std::string("LD_PRELOAD=") + FAULT_SHIM, "PALGRID_FAIL_THREADS=1",
                 "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(run.errors, "fault shim: no thread\n");  // asked once, then never again
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            name_lines(dir.file("in.bmp"), dir.file("out.csv")) +
                good.output.substr(name_lines(dir.file("in.bmp"), dir.file("good.csv")).size()));
  const std::string csv = read_file(dir.file("out.csv"));
  EXPECT_GT(csv.size(), std::size_t{2000000});
  EXPECT_TRUE(csv == read_file(dir.file("good.csv")));
}

// In a UTF-8 locale without a CP932 converter, the texts keep their designed bytes.
TEST(NoCp932Converter, TextsFallBackToShiftJis) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces the Linux C library's calls";
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  RunOptions options;
  options.input = dir.file("in.bmp") + "\n" + dir.file("out.csv") + "\n";
  options.environment = {"LC_ALL=C.UTF-8", std::string("LD_PRELOAD=") + FAULT_SHIM,
                         "PALGRID_NO_CP932=1", "ASAN_OPTIONS=verify_asan_link_order=0"};
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.errors, "fault shim: no CP932 converter\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, banner() + ask_source() + ask_target() +
                            name_lines(dir.file("in.bmp"), dir.file("out.csv")) +
                            two_by_two_console());
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

// A source that fails a check leaves an existing CSV file exactly as it was.
struct RefusedSourceCase {
  const char* name;
  std::string bitmap;  // empty: no source file at all
  int status;
};

NAMED_CASE(RefusedSourceCase)

class RefusedSource : public ::testing::TestWithParam<RefusedSourceCase> {};

TEST_P(RefusedSource, OldTargetIsUnchanged) {
  TempDir dir;
  if (!GetParam().bitmap.empty()) write_file(dir.file("in.bmp"), GetParam().bitmap);
  const std::string old_csv = "2,2\nold contents\n";
  write_file(dir.file("out.csv"), old_csv);
  EXPECT_EQ(run_batch(dir.file("in.bmp"), dir.file("out.csv")).status, GetParam().status);
  EXPECT_EQ(read_file(dir.file("out.csv")), old_csv);
  RunOptions dialogue;
  dialogue.input = dir.file("in.bmp") + "\n" + dir.file("out.csv") + "\n\n";
  EXPECT_EQ(run_palgrid(dialogue).status, GetParam().status);
  EXPECT_EQ(read_file(dir.file("out.csv")), old_csv);
}

std::string header_only(std::int32_t width, std::uint16_t bit_count) {
  HeaderSpec fields;
  fields.width = width;
  fields.bit_count = bit_count;
  return header_bytes(fields);
}

INSTANTIATE_TEST_SUITE_P(Checks, RefusedSource,
                         ::testing::Values(RefusedSourceCase{"Missing", "", 2},
                                           RefusedSourceCase{"TooWide", header_only(16385, 8), 3},
                                           RefusedSourceCase{"NotEightBit", header_only(16, 24),
                                                             4}),
                         test::case_name);

// A folder is no bitmap: it fails to open, on Linux as on Windows.
TEST(SpecialSource, DirectoryFailsToOpen) {
  TempDir dir;
  const RunResult run = run_batch(dir.path(), dir.file("out.csv"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, name_lines(dir.path(), dir.file("out.csv")) + open_failed(dir.path()));
  EXPECT_FALSE(file_exists(dir.file("out.csv")));
}

TEST(SpecialSource, DevNullReadsAsAnEmptyFile) {
  TempDir dir;
  const RunResult run = run_batch("/dev/null", dir.file("out.csv"));
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.output, name_lines("/dev/null", dir.file("out.csv")) + not_8bit());
}

// A FIFO fed by another process, in small pieces, and then closed.
void feed_fifo(const std::string& path, const std::string& bytes) {
  std::thread writer([path, bytes] {
    FILE* fifo = std::fopen(path.c_str(), "wb");
    if (fifo == nullptr) return;
    for (std::size_t i = 0; i < bytes.size(); i += 7) {
      std::fwrite(bytes.data() + i, 1, std::min<std::size_t>(7, bytes.size() - i), fifo);
      std::fflush(fifo);
    }
    std::fclose(fifo);
  });
  writer.detach();
}

TEST(SpecialSource, FifoIsReadToItsEnd) {
  TempDir dir;
  const std::string fifo = dir.file("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  feed_fifo(fifo, two_by_two_bitmap());
  const RunResult run = run_batch(fifo, dir.file("out.csv"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines(fifo, dir.file("out.csv")) + two_by_two_console());
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

TEST(SpecialSource, FifoClosedEarlyGives255s) {
  TempDir dir;
  const std::string fifo = dir.file("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bitmap = two_by_two_bitmap();
  feed_fifo(fifo, bitmap.substr(0, bitmap.size() - 3));  // the last row's second pixel is cut
  const RunResult run = run_batch(fifo, dir.file("out.csv"));
  EXPECT_EQ(run.status, 0);
  const std::string line = palette_line("0,255", 2);
  EXPECT_EQ(read_file(dir.file("out.csv")), "2,2\n" + line + line + line + "1,0\n0,255\n");
}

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
