// Faults around palgrid, end-to-end, made by /dev/full and by a shim over the C library
// (fault_shim.cpp): a failed write is told and ends with -1, and a missing thread or character
// converter changes nothing the user sees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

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
  // The CSV with the lost block does not take the name.
  EXPECT_FALSE(file_exists(dir.file("out.csv")));
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteAt,
                         ::testing::Values(WriteFailureCase{"FirstBlock", wide_bitmap(), 1},
                                           WriteFailureCase{"BlockInTheMiddleLaterWritesSucceed",
                                                            wide_bitmap(), 3},
                                           WriteFailureCase{"FinalFlush", two_by_two_bitmap(), 1}),
                         test::case_name);

// Every byte of the CSV was handed over, and only its close fails: the CSV cannot be trusted,
// and the run says so like any failed write.
TEST(FailedClose, CsvEndsWithMinusOneAndSaysSo) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces fclose of the Linux C library";
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file("out.csv"),
                                  {std::string("LD_PRELOAD=") + FAULT_SHIM, "PALGRID_FAIL_FCLOSE=1",
                                   "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(run.errors, "fault shim: fclose failed\n");  // the CSV's close, and no other
  EXPECT_EQ(run.status, 255);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.output, name_lines(dir.file("in.bmp"), dir.file("out.csv")) + two_by_two_console() +
                            write_failed(dir.file("out.csv")));
}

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

// A write past the file size limit fails, as on a full disk, instead of ending the process.
TEST(FailedWrite, PastTheFileSizeLimitEndsWithMinusOneAndSaysSo) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows has no file size limit";
  if (!file_exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit here";
  TempDir dir;
  write_file(dir.file("in.bmp"), wide_bitmap());
  const RunResult good = run_batch(dir.file("in.bmp"), dir.file("good.csv"));
  ASSERT_EQ(good.status, 0);
  RunOptions options;
  options.command = {"/usr/bin/prlimit", "--fsize=1048576", "--"};
  for (const std::string& word : palgrid_command()) options.command.push_back(word);
  options.operands = {dir.file("in.bmp"), dir.file("out.csv")};
  const RunResult run = run_palgrid(options);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output,
            name_lines(dir.file("in.bmp"), dir.file("out.csv")) +
                good.output.substr(name_lines(dir.file("in.bmp"), dir.file("good.csv")).size()) +
                write_failed(dir.file("out.csv")));
  EXPECT_FALSE(file_exists(dir.file("out.csv")));  // nothing of the cut CSV takes the name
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

}  // namespace
