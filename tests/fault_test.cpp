// Bad input and failing writes, end-to-end: palgrid never crashes or hangs, never reports a
// failed write as success, and never damages the bitmap or an old CSV file it refuses to
// replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bitmap_builder.h"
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

std::ostream& operator<<(std::ostream& out, const WriteFailureCase& c) { return out << c.name; }

class FailedWrite : public ::testing::TestWithParam<WriteFailureCase> {};

TEST_P(FailedWrite, EndsWithMinusOneAndTheSameConsole) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces fwrite of the Linux C library";
  TempDir dir;
  write_file(dir.file("in.bmp"), GetParam().bitmap);
  const RunResult good = run_batch(dir.file("in.bmp"), dir.file("good.csv"));
  ASSERT_EQ(good.status, 0);
  const RunResult failed =
      run_batch(dir.file("in.bmp"), dir.file("out.csv"),
                {std::string("LD_PRELOAD=") + FAIL_FWRITE_SHIM,
                 "PALGRID_FAIL_FWRITE_AT=" + std::to_string(GetParam().failing_write),
                 "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(failed.status, 255);
  EXPECT_FALSE(failed.signalled);
  // Nothing extra is printed, and nothing claims success: the console is that of a good run
  // with the other name.
  EXPECT_EQ(failed.output,
            name_lines(dir.file("in.bmp"), dir.file("out.csv")) +
                good.output.substr(name_lines(dir.file("in.bmp"), dir.file("good.csv")).size()));
  // The lost block is really missing, so status 0 would have been a lie.
  EXPECT_LT(read_file(dir.file("out.csv")).size(), read_file(dir.file("good.csv")).size());
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWrite,
                         ::testing::Values(WriteFailureCase{"FirstBlock", wide_bitmap(), 1},
                                           WriteFailureCase{"BlockInTheMiddleLaterWritesSucceed",
                                                            wide_bitmap(), 3},
                                           WriteFailureCase{"FinalFlush", two_by_two_bitmap(), 1}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(FailedWrite, FullDeviceEndsWithMinusOne) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  write_file(dir.file("in.bmp"), wide_bitmap());
  const RunResult run = run_batch(dir.file("in.bmp"), "/dev/full");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output.find(sjis("処理を中止します。")), std::string::npos);
  EXPECT_EQ(run.output.substr(run.output.size() - progress(40).size() - 1), progress(40) + "\r");
}

// A source that fails a check leaves an existing CSV file exactly as it was.
struct RefusedSourceCase {
  const char* name;
  std::string bitmap;  // empty: no source file at all
  int status;
};

std::ostream& operator<<(std::ostream& out, const RefusedSourceCase& c) { return out << c.name; }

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
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(SpecialSource, DirectoryReadsAsFailedReads) {
  TempDir dir;
  const RunResult run = run_batch(dir.path(), dir.file("out.csv"));
  if (testing_windows_build()) {  // Windows does not open a folder as a file
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, name_lines(dir.path(), dir.file("out.csv")) + open_failed(dir.path()));
    return;
  }
  // Opening a folder for reading succeeds here, and every read of it fails: 255s, so the
  // bit depth is 255.
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.output, name_lines(dir.path(), dir.file("out.csv")) + not_8bit());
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
  EXPECT_EQ(run.output, name_lines(fifo, dir.file("out.csv")) + clr_used_line(2, 0) +
                            size_lines(2, 2, 2) + progress_rows(2) + "\r");
  const std::string line = palette_line("0,255", 2);
  EXPECT_EQ(read_file(dir.file("out.csv")), "2,2\n" + line + line + line + "1,0\n0,1\n");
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

class LongName : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongName, IsUsedWholeOrFailsToOpen) {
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
    EXPECT_EQ(run.output, lead + name_lines(source, target) + clr_used_line(2, 0) +
                              size_lines(2, 2, 2) + progress_rows(2) + "\r");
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
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongName, ::testing::ValuesIn(long_name_cases()),
                         [](const auto& test_case) {
                           const LongNameCase& c = test_case.param;
                           return std::to_string(c.length) + (c.target ? "Target" : "Source") +
                                  (c.dialogue ? "Typed" : "Operand");
                         });

// Standard input that is closed or ends at a prompt or at the Enter wait: no hang.
struct InputEndCase {
  const char* name;
  std::vector<std::string> operands;
  std::optional<std::string> input;  // nullopt: closed
  int status;
};

std::ostream& operator<<(std::ostream& out, const InputEndCase& c) { return out << c.name; }

class InputEnd : public ::testing::TestWithParam<InputEndCase> {};

TEST_P(InputEnd, EndsWithTheUsualStatus) {
  RunOptions options;
  options.operands = GetParam().operands;
  options.input = GetParam().input;
  const RunResult run = run_palgrid(options);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, InputEnd,
    ::testing::Values(
        InputEndCase{"ClosedAtFirstPrompt", {}, std::nullopt, 2},
        InputEndCase{"EmptyAtFirstPrompt", {}, std::string(), 2},
        InputEndCase{"CtrlZAtFirstPrompt",
                     {},
                     std::string("\x1A"
                                 "ignored\n"),
                     2},
        InputEndCase{"EndsAtSecondPrompt", {}, std::string("/no/such.bmp\n"), 2},
        InputEndCase{"EndsAtEnterWait", {}, std::string("/no/such.bmp\n/tmp/x.csv\n"), 2},
        InputEndCase{"MoreInputAtEnterWait", {}, std::string("/no/such.bmp\n/tmp/x.csv\nabc\n"), 2},
        InputEndCase{"UsageWithInputClosed", {"a"}, std::nullopt, 1},
        InputEndCase{"UsageWithInputEmpty", {"a", "b", "c"}, std::string(), 1}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
