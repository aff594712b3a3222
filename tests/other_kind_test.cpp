// Sources that are no bitmap, told by their first bytes: a CSV's size line in each encoding
// and separator, a workbook's zip, an old Excel workbook, PNG, GIF and JPEG each get a line
// that says what they are and what to do, status 4 and no target; text that only looks like
// one of them, and an empty file, take the header's checks as they always did.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

const char* const csv_line =
    "変換元のファイルはcsvファイルです。csvファイルはgridpalでbmpファイルに変換してください。"
    "出力bmpファイルは2番目に指定します。\n";
const char* const zip_line =
    "変換元のファイルはブック（.xlsxか.ods）などのzipファイルで、bmpファイルではありません。"
    "ブックはgridpalでbmpファイルに変換してください。出力bmpファイルは2番目に指定します。\n";
const char* const ole2_line =
    "変換元のファイルは古い形式のExcelのブック（.xls）で、bmpファイルではありません。"
    "Excelでcsv形式か.xlsx形式で保存すると、gridpalでbmpファイルに変換できます。\n";

std::string picture_line(const char* format) {
  return shown_format(Shown::shift_jis,
                      "変換元のファイルは%s形式の画像です。palgridが読めるのはbmp、png、gif"
                      "ファイルです。画像編集ソフトで256色以下のpng形式で保存してください。\n",
                      format);
}

// A PNG or a GIF that its reader finds broken.
std::string broken_line(const char* format) {
  return shown_format(Shown::shift_jis, "変換元の%s画像は壊れているため、変換できません。\n",
                      format);
}

// `text` in UTF-16 with its byte-order mark, each character ASCII.
std::string utf16(const std::string& text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) {
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// The CSV of the 2 x 2 example with `separator` and `line_end` in place of "," and "\n".
std::string csv_with(char separator, const std::string& line_end) {
  std::string out;
  for (const char c : two_by_two_csv()) {
    if (c == ',') {
      out += separator;
    } else if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

struct SourceCase {
  std::string name;
  std::string bytes;
  std::string lines;  // what follows the name lines, as printed
};
NAMED_CASE(SourceCase)

std::vector<SourceCase> source_cases() {
  const std::string csv = shown(csv_line) + run_stopped();
  // A line of text long enough to reach biWidth (bytes 18 to 21) and biBitCount.
  const std::string more_text = "0,255,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
  return {
      {"CsvOfPalgrid", two_by_two_csv(), csv},
      {"CsvWithSemicolonsAndCrLf", csv_with(';', "\r\n"), csv},
      {"CsvWithTabs", csv_with('\t', "\n"), csv},
      {"CsvWithTheEmptyCellsASpreadsheetAdds", "2,2,,,,\n" + more_text, csv},
      {"CsvOfATopDownPicture", "2,-2\n" + more_text, csv},
      {"CsvWithAUtf8Mark", "\xEF\xBB\xBF" + two_by_two_csv(), csv},
      {"CsvInUtf16LittleEndian", utf16(csv_with(',', "\r\n"), false), csv},
      {"CsvInUtf16BigEndian", utf16(two_by_two_csv(), true), csv},
      {"CsvOfTheSizeLineAlone", "16384,-2147483648", csv},
      {"XlsxZip", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + std::string(40, '\0'),
       shown(zip_line) + run_stopped()},
      {"OldExcelWorkbook",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       shown(ole2_line) + run_stopped()},
      // A PNG and a GIF are read as pictures: these first bytes alone are broken ones.
      {"Png", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16) + std::string(20, '\0'),
       broken_line("PNG") + run_stopped()},
      {"Gif", std::string("GIF89a\x03\x00\x02\x00\x80\x00\x00", 13) + std::string(12, '\x7F'),
       broken_line("GIF") + run_stopped()},
      {"Jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(20, '\0'),
       picture_line("JPEG") + run_stopped()},
      // What the header's checks make of text: ASCII at biWidth is wider than 16384; past the
      // end of a short file every byte is 255, a width of -1 and a bit count of 65535.
      {"TextStartingWithBm", "BM,2\n" + more_text, too_wide()},
      {"SizeLineWithAFraction", "2,2.5\n" + more_text, too_wide()},
      {"SizeLineWithABlank", "2, 2\n" + more_text, too_wide()},
      {"SizeLineWithAnotherSeparatorAfterIt", "2;2,\n" + more_text, too_wide()},
      {"SizeLineWithoutAHeight", "2,\n" + more_text, too_wide()},
      {"NumberAndLetters", "12,34x\n", not_8bit()},
      {"PkLettersAsText", "PK,2\n" + more_text, too_wide()},
      {"Empty", "", not_8bit()},
  };
}

class Sources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(Sources, AreToldAsTheKindTheyAreOrTakeTheHeadersChecks) {
  const SourceCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in.bmp"), c.bytes);
  RunOptions options;
  options.directory = dir.path();
  options.operands = {"in.bmp", "out.csv"};
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.output, name_lines("in.bmp", "out.csv") + c.lines);
  EXPECT_EQ(run.status, c.lines == too_wide() ? 3 : 4);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, Sources, ::testing::ValuesIn(source_cases()), case_name);

// The first bytes are looked at on the way to the header reader, not read twice: a source
// that comes through a pipe is told the same, and a bitmap through a pipe still converts.
TEST(PipedSources, AreToldAndConvertedFromTheirFirstBytes) {
  if (testing_windows_build()) GTEST_SKIP() << "/dev/stdin is a name of the Linux system";
  TempDir dir;
  RunOptions options;
  options.directory = dir.path();
  options.operands = {"/dev/stdin", "out.csv"};
  options.input_through_pipe = true;
  options.input = utf16(two_by_two_csv(), false);
  RunResult run = run_palgrid(options);
  EXPECT_EQ(run.output, name_lines("/dev/stdin", "out.csv") + shown(csv_line) + run_stopped());
  EXPECT_EQ(run.status, 4);
  options.input = two_by_two_bitmap();
  run = run_palgrid(options);
  EXPECT_EQ(run.output, name_lines("/dev/stdin", "out.csv") + two_by_two_console());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

}  // namespace
