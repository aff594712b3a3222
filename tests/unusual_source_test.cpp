// Sources that are refused or are no ordinary file, end-to-end: a refused source leaves an old
// CSV file as it was; a folder fails to open; /dev/null and FIFOs are read to their end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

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

}  // namespace
