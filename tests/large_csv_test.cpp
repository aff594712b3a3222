// A CSV past 4 GiB, from a 100 KB file that claims a tall image: every file and size path must
// be 64-bit, on 32-bit systems too. The file is written whole, or the run ends with -1; it is
// never cut short or wrapped silently. Writes 4.6 GB, so it runs only where
// PALGRID_LARGE_CSV_TEST=1 (CI sets it for the native and the 32-bit ARM runs). So does a
// workbook whose sheet passes 4 GiB of XML, which needs the zip's Zip64 sizes both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/expected_texts.h"
#include "tests/printf_oracle.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

constexpr std::int32_t width = 16384;
constexpr std::int32_t height = 70000;  // 70000 lines of 65536 bytes: past 2^32

bool large_tests_wanted() {
  const char* wanted = std::getenv("PALGRID_LARGE_CSV_TEST");
  return wanted != nullptr && std::string(wanted) == "1";
}

// `size` bytes of `path` from `offset` on.
std::string read_part(const std::string& path, std::uint64_t offset, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(LargeCsv, PastFourGibibytesIsWrittenWhole) {
  if (!large_tests_wanted()) {
    GTEST_SKIP() << "writes 4.6 GB; set PALGRID_LARGE_CSV_TEST=1 to run it";
  }
  // Six real rows, then the file ends: every later pixel reads as 255.
  std::vector<std::vector<std::uint8_t>> rows(6, std::vector<std::uint8_t>(width));
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      rows[row][i] = static_cast<std::uint8_t>(i * 7 + row * 31);
    }
  }
  HeaderSpec fields;
  fields.width = width;
  fields.height = height;
  fields.clr_used = 1;
  std::string bitmap = header_bytes(fields) + palette_bytes({{1, 2, 3}});
  std::string head =
      "16384,70000\n" + palette_line("1", 1) + palette_line("2", 1) + palette_line("3", 1);
  for (const auto& row : rows) {
    bitmap += row_bytes(row, 0);
    head += printf_line(row);
  }
  const std::string filler = printf_line(std::vector<std::uint8_t>(width, 255));
  TempDir dir;
  write_file(dir.file("in.bmp"), bitmap);

  RunOptions options;
  options.operands = {dir.file("in.bmp"), dir.file("out.csv")};
  options.keep_tail = 200;
  const RunResult run = run_palgrid(options);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, 0);
  const std::string end = progress(height) + "\r";
  ASSERT_GE(run.output.size(), end.size());
  EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);

  const std::string csv = dir.file("out.csv");
  const std::uint64_t filler_lines = height - rows.size();
  const std::uint64_t size = head.size() + filler_lines * filler.size();
  ASSERT_GT(size, std::uint64_t{1} << 32);
  EXPECT_EQ(std::filesystem::file_size(csv), size);
  EXPECT_TRUE(read_part(csv, 0, head.size() + filler.size()) == head + filler);
  // The two lines across the 4 GiB mark, and the last two.
  const std::uint64_t across =
      (((std::uint64_t{1} << 32) - head.size()) / filler.size()) * filler.size() + head.size();
  for (const std::uint64_t offset : {across, size - 2 * filler.size()}) {
    EXPECT_TRUE(read_part(csv, offset, 2 * filler.size()) == filler + filler) << offset;
  }
}

// 16384 x 17000 cells of "<c><v>255</v></c>": 4.7 GB of sheet XML, deflated to a few MB. The
// sheet's sizes take Zip64 fields in its data descriptor and in the central directory; the
// workbook comes back through gridpal as the same picture, and Python's zipfile, where it is
// at hand, finds the sheet's size and its CRC right.
TEST(LargeWorkbook, PastFourGibibytesOfSheetGoesThereAndBack) {
  if (!large_tests_wanted()) {
    GTEST_SKIP() << "makes 4.7 GB of XML; set PALGRID_LARGE_CSV_TEST=1 to run it";
  }
  constexpr std::int32_t tall = 17000;
  HeaderSpec fields;
  fields.width = width;
  fields.height = tall;
  fields.clr_used = 1;
  std::vector<std::uint8_t> row(width);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7);
  // One real row, then the file ends: every later pixel reads as 255.
  const std::string header = header_bytes(fields) + palette_bytes({{1, 2, 3}});
  TempDir dir;
  write_file(dir.file("in.bmp"), header + row_bytes(row, 0));

  RunOptions palgrid;
  palgrid.operands = {dir.file("in.bmp"), dir.file("out.xlsx")};
  palgrid.keep_tail = 200;
  ASSERT_EQ(run_palgrid(palgrid).status, 0);
  RunOptions gridpal = palgrid;
  gridpal.command = gridpal_command();
  gridpal.operands = {dir.file("out.xlsx"), dir.file("back.bmp")};
  ASSERT_EQ(run_palgrid(gridpal).status, 0);

  const std::string back = dir.file("back.bmp");
  const std::uint64_t pixels = std::uint64_t{width} * tall;
  EXPECT_EQ(std::filesystem::file_size(back), 1078 + pixels);
  EXPECT_TRUE(read_part(back, 1078, width) ==
              std::string(reinterpret_cast<const char*>(row.data()), row.size()));
  EXPECT_TRUE(read_part(back, 1078 + pixels - width, width) == std::string(width, '\xFF'));

  if (testing_windows_build() ||
      std::system("/usr/bin/python3 -c 'import zipfile' 2>/dev/null") != 0) {
    return;
  }
  const std::string check =
      "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "i = z.getinfo('xl/worksheets/sheet1.xml'); "
      "sys.exit(0 if i.file_size > 2**32 and z.testzip() is None else 1)\" " +
      dir.file("out.xlsx");
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
