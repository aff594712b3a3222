// gridpal, run as a program: every form a spreadsheet saves the CSV in comes back as the same
// bitmap, every value that cannot be placed is refused with its line, column, text and
// status, no refusal leaves a file behind or touches an existing bitmap, and palgrid's CSV of
// every layout it reads survives the way there and back.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/memory_io.h"
#include "tests/printf_oracle.h"
#include "tests/program_runner.h"
#include "workbook/cell_names.h"
#include "workbook/zip_writer.h"

namespace {

using namespace test;

// A picture as palgrid's CSV holds it.
struct Picture {
  // The number of rows written comes from `rows`, not from `height`, which may be negative. A test
  // that changes one has to change the other, so that `rows` holds as many entries as the height
  // without its sign, and each entry `width` values.
  int width = 0;
  int height = 0;
  // Component first, then entry: palette[1][5] is the green of entry 5. The CSV has one line per
  // component while the bitmap keeps the components of an entry together, so bitmap_of() walks the
  // two indexes the other way round.
  std::vector<std::vector<std::uint8_t>> palette;  // blue, green, red: 256 each
  std::vector<std::vector<std::uint8_t>> rows;     // in the CSV's order
};

// 3 x 2, with palette components that differ from entry to entry and line to line.
Picture small_picture() {
  // The three palette lines are made here, empty, because the loop below appends to them by index.
  // The pixels include both ends of the range, 0 and 255.
  Picture picture{3, 2, std::vector<std::vector<std::uint8_t>>(3), {{0, 200, 255}, {12, 7, 1}}};
  for (int i = 0; i < 256; ++i) {
    picture.palette[0].push_back(static_cast<std::uint8_t>(i));
    picture.palette[1].push_back(static_cast<std::uint8_t>(255 - i));
    // The cast keeps i * 7 modulo 256: entry 37 gives 259, stored as 3. With blue rising, green
    // falling and red jumping, a palette line taken for another component shows in the bitmap.
    picture.palette[2].push_back(static_cast<std::uint8_t>(i * 7));
  }
  return picture;
}

// Used in both directions: as the text gridpal is given and, in the closed console test, as the
// text palgrid has to write back from the bitmap.
std::string csv_of(const Picture& picture) {
  return printf_csv(picture.width, picture.height, picture.palette, picture.rows);
}

// The bitmap gridpal must write, byte by byte.
std::string bitmap_of(const Picture& picture) {
  // Rounds the width up to a multiple of 4, as a bitmap stores its rows: 3 gives 6 / 4 * 4 = 4,
  // while 100 stays 100 and 0 stays 0.
  const auto row_size = static_cast<std::uint32_t>((picture.width + 3) / 4 * 4);
  // Counts the rows at hand, because a negative height would spoil the product. For the small
  // picture this is 4 * 2 = 8, which makes a file of 1078 + 8 = 1086 bytes.
  const auto image_size = row_size * static_cast<std::uint32_t>(picture.rows.size());
  std::string out = "BM";
  // 1078 is the file header of 14 bytes, the info header of 40 and 256 palette entries of 4 bytes:
  // 14 + 40 + 1024. The pixels start there, so the same number is the offset two lines below.
  put_le32(out, 1078 + image_size);  // bfSize
  put_le32(out, 0);                  // bfReserved1, bfReserved2
  put_le32(out, 1078);               // bfOffBits
  put_le32(out, 40);
  put_le32(out, static_cast<std::uint32_t>(picture.width));
  // The cast keeps a negative height in two's complement: -2 becomes FE FF FF FF, which is how a
  // bitmap says that its first stored row is the top one.
  put_le32(out, static_cast<std::uint32_t>(picture.height));
  put_le16(out, 1);
  put_le16(out, 8);
  put_le32(out, 0);  // biCompression
  put_le32(out, image_size);
  put_le32(out, 2835);
  put_le32(out, 2835);
  put_le32(out, 0);  // biClrUsed
  put_le32(out, 0);  // biClrImportant
  for (int i = 0; i < 256; ++i) {
    // Blue, green and red of one entry are taken from three different palette lines; the zero
    // pushed after this loop is the entry's fourth byte.
    for (int component = 0; component < 3; ++component) {
      out.push_back(static_cast<char>(
          picture.palette[static_cast<std::size_t>(component)][static_cast<std::size_t>(i)]));
    }
    out.push_back('\0');
  }
  // The second argument is the filler after the pixels: 4 - 3 = 1 byte at width 3, none at width
  // 100 or 16384. At width 0 the rows add nothing, and the bitmap ends with its palette at byte
  // 1078.
  for (const auto& row : picture.rows) {
    out += row_bytes(row, static_cast<int>(row_size) - picture.width);
  }
  return out;
}

// How a spreadsheet saved the CSV.
struct Form {
  // The default values describe palgrid's own CSV. A case therefore sets just the fields in which
  // its spreadsheet differs, and Form{} by itself is the plain case.
  char separator = ',';
  std::string line_end = "\n";
  bool final_line_end = true;
  // 0 pads nothing. A line that is already this long stays as it is, so padding can add empty
  // fields but cannot drop a value.
  std::size_t padded_to = 0;  // fields per line, the rest empty
  enum class Encoding { ascii, utf8_mark, utf16le, utf16be } encoding = Encoding::ascii;
  // Gives the whole text of one field, with any quotes, blanks or decimals. saved() puts
  // separators around it but does not quote it, so a style that uses the separator inside a number
  // has to bring its own quotes.
  std::function<std::string(int)> cell = [](int value) { return printf_value(value); };
  // Taken over as it stands: neither `line_end`, `separator` nor `padded_to` is applied to it.
  // Only the encoding is, since that comes last.
  std::string after_rows;  // lines after the last row, each with its line end
};

// Collects the fields of the size line, the palette and the rows as texts, then joins them, and
// encodes the joined text at the end. Padding has to happen on the fields, before the separators
// go in, and the encoding has to cover separators and line ends too.
std::string saved(const Picture& picture, const Form& form) {
  std::vector<std::vector<std::string>> lines;
  lines.push_back({form.cell(picture.width), form.cell(picture.height)});
  for (const auto& values : picture.palette) {
    lines.emplace_back();
    for (const std::uint8_t value : values) lines.back().push_back(form.cell(value));
  }
  for (const auto& values : picture.rows) {
    lines.emplace_back();
    for (const std::uint8_t value : values) lines.back().push_back(form.cell(value));
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string>& fields = lines[i];
    // resize() would also shorten a line, hence the test. With `padded_to` 256 the size line grows
    // from 2 fields and a pixel row from 3, while the palette lines, already 256 long, are left
    // alone.
    if (fields.size() < form.padded_to) fields.resize(form.padded_to);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      // The separator goes in front of every field but the first, so padding shows as trailing
      // separators: the fields 3 and 2 padded to 4 become "3,2,,".
      if (f > 0) text += form.separator;
      text += fields[f];
    }
    // Only the last line can lack its line end; the lines before it need theirs to stay apart.
    if (i + 1 < lines.size() || form.final_line_end) text += form.line_end;
  }
  text += form.after_rows;
  std::string encoded;
  switch (form.encoding) {
    case Form::Encoding::ascii:
      return text;
    case Form::Encoding::utf8_mark:
      return "\xEF\xBB\xBF" + text;
    case Form::Encoding::utf16le:
      // The text is ASCII here, so a UTF-16 unit is simply the character and a zero byte, the
      // character first in little endian. A cell style that produced other characters would need a
      // real conversion in both UTF-16 branches.
      encoded = "\xFF\xFE";
      for (const char c : text) encoded += std::string{c, '\0'};
      return encoded;
    case Form::Encoding::utf16be:
      encoded = "\xFE\xFF";
      // The braces build a string of exactly two characters. Built from a C string instead, it
      // would end at the zero byte and lose the character after it.
      for (const char c : text) encoded += std::string{'\0', c};
      return encoded;
  }
  // Every enumerator returns inside the switch. This return serves a compiler that reckons with a
  // value outside the enumeration.
  return text;
}

// run_palgrid() runs whatever `options.command` names; setting it to gridpal's command is what
// makes this a gridpal run. The operands are resolved in `directory`, so tests can name files
// without their folder and expect the same short names on the console.
RunResult run_gridpal(const std::string& directory, std::vector<std::string> operands,
                      std::vector<std::string> environment = {}) {
  RunOptions options;
  options.command = gridpal_command();
  options.directory = directory;
  options.operands = std::move(operands);
  options.environment = std::move(environment);
  return run_palgrid(options);
}

RunResult run_gridpal_restricted(const std::string& directory, std::vector<std::string> operands) {
  RunOptions options;
  options.command = as_restricted_user(gridpal_command());
  options.directory = directory;
  options.operands = std::move(operands);
  return run_palgrid(options);
}

// A bitmap that gridpal may replace, and that no run here writes.
const std::string old_bitmap = two_by_two_bitmap() + "the old bitmap";

// Runs gridpal on `source` (saved as `source_name`) over an existing out.bmp, with
// `environment`, and checks that the run is refused or fails with exactly `console` and
// `status`, that out.bmp is as it was, and that nothing else is left in the folder.
RunResult expect_refused_leaving_nothing(const std::string& source_name, const std::string& source,
                                         const std::string& console, int status,
                                         std::vector<std::string> environment = {}) {
  // The folder is new for each call and goes away with `dir`, so the exact listing at the end can
  // be checked without regard to other tests.
  TempDir dir;
  write_file(dir.file(source_name), source);
  write_file(dir.file("out.bmp"), old_bitmap);
  // gridpal starts inside the folder and gets bare names. `console` therefore has to be built with
  // `source_name` and "out.bmp", not with full paths.
  RunResult result = run_gridpal(dir.path(), {source_name, "out.bmp"}, std::move(environment));
  EXPECT_EQ(result.output, console);
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
  // A temporary file left behind would be a third name here, whatever it is called, so the check
  // does not depend on how gridpal names it.
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{source_name, "out.bmp"}));
  // Handed back for checks that go beyond the common ones, such as the exact standard error of the
  // failed sync.
  return result;
}

// ---- What it reads: every form gives the same bitmap. ----

struct FormCase {
  std::string name;
  Form form;
};
NAMED_CASE(FormCase)

std::string quoted(int value) { return "\"" + printf_value(value) + "\""; }

std::vector<FormCase> form_cases() {
  Form semicolon;
  semicolon.separator = ';';
  Form tab;
  tab.separator = '\t';
  Form crlf;
  crlf.line_end = "\r\n";
  Form cr;
  cr.line_end = "\r";
  Form no_final;
  no_final.final_line_end = false;
  // As wide as the palette: the size line gets 254 empty fields and a pixel row 253, while the
  // palette lines do not change.
  Form calc_padding;
  calc_padding.padded_to = 256;
  Form sheet_padding;
  sheet_padding.padded_to = 16384;
  Form excel_utf8;
  excel_utf8.encoding = Form::Encoding::utf8_mark;
  excel_utf8.line_end = "\r\n";
  excel_utf8.separator = ';';
  Form utf16le;
  utf16le.encoding = Form::Encoding::utf16le;
  utf16le.separator = '\t';
  Form utf16be;
  utf16be.encoding = Form::Encoding::utf16be;
  Form quotes;
  quotes.cell = quoted;
  Form blanks;
  // The number 7 becomes " 7  ", with one blank before and two after, so neither side can be
  // handled by assuming the same count.
  blanks.cell = [](int value) { return " " + printf_value(value) + "  "; };
  Form quoted_blanks;
  // The number 7 becomes blank, quote, blank, 7, quote, blank. Blanks have to be skipped on both
  // sides of the opening quote, not just inside it.
  quoted_blanks.cell = [](int value) { return " \" " + printf_value(value) + "\" "; };
  Form fraction;
  fraction.cell = [](int value) { return printf_value(value) + ".00"; };
  Form decimal_comma;
  // A semicolon between fields is what allows the bare comma inside them: 255 is written 255,00
  // and must stay one field.
  decimal_comma.separator = ';';
  decimal_comma.cell = [](int value) { return printf_value(value) + ",00"; };
  Form quoted_decimal_comma;
  // Here the comma is also the separator, so the quotes have to hold the number together: 12
  // becomes "12,00" and 7 becomes "7,0". Both lengths of fraction occur, as opposed to "1,000"
  // with three zeros, which the refusals below expect to be rejected as a thousands separator.
  quoted_decimal_comma.cell = [](int value) {
    return "\"" + printf_value(value) + (value % 2 == 0 ? ",00\"" : ",0\"");
  };
  Form leading_zeros;
  // 255 becomes 00255, five characters long. The range has to be judged by the value, not by the
  // number of digits.
  leading_zeros.cell = [](int value) { return "00" + printf_value(value); };
  Form empty_lines_after;
  // Three lines after the last row: an empty one, one of separators alone and another empty one.
  // None holds a value, so none of them counts as a row too many.
  empty_lines_after.after_rows = "\n,,,\n\n";
  // Combines the traits to show that they do not disturb each other. At 300 fields even the
  // palette lines are padded, by 44; even numbers are quoted and odd ones are not; and the last
  // line ends in separators without a line end.
  Form everything;
  everything.separator = ';';
  everything.line_end = "\r\n";
  everything.final_line_end = false;
  everything.padded_to = 300;
  everything.encoding = Form::Encoding::utf8_mark;
  everything.cell = [](int value) { return value % 2 == 0 ? quoted(value) : printf_value(value); };
  // The first member becomes the last part of the test's name, which GoogleTest allows only
  // letters, digits and underscores, and which must be unique within the suite.
  return {{"PalgridsOwn", Form{}},
          {"Semicolons", semicolon},
          {"Tabs", tab},
          {"CrLf", crlf},
          {"CrOnly", cr},
          {"NoFinalLineEnd", no_final},
          {"PaddedToThePaletteWidth", calc_padding},
          {"PaddedToTheSheetWidth", sheet_padding},
          {"ExcelUtf8WithMarkCrLfSemicolons", excel_utf8},
          {"Utf16LittleEndianTabs", utf16le},
          {"Utf16BigEndian", utf16be},
          {"QuotedCells", quotes},
          {"BlanksAroundNumbers", blanks},
          {"BlanksInsideAndOutsideQuotes", quoted_blanks},
          {"ZeroFraction", fraction},
          {"ZeroFractionWithDecimalComma", decimal_comma},
          {"ZeroFractionWithDecimalCommaInQuotes", quoted_decimal_comma},
          {"LeadingZeros", leading_zeros},
          {"EmptyAndSeparatorOnlyLinesAfterTheRows", empty_lines_after},
          {"AllAtOnce", everything}};
}

class Forms : public ::testing::TestWithParam<FormCase> {};

// One picture goes in under every form, and console, status, bitmap and folder are compared with
// values that do not depend on the form. A new form needs just an entry in form_cases().
TEST_P(Forms, GiveTheSameBitmap) {
  TempDir dir;
  const Picture picture = small_picture();
  write_file(dir.file("in.csv"), saved(picture, GetParam().form));
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "out.bmp"});
  // The comparison is exact: after the row counter comes one carriage return and nothing else, so
  // a warning about an unusual form would fail the test as well.
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "out.bmp") + gridpal_size_line(3, 2) +
                               progress_rows(2) + "\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Spreadsheets, Forms, ::testing::ValuesIn(form_cases()), case_name);

// At width 0 a pixel row is an empty line, and a spreadsheet does not save empty lines at the end.
// The text then stops after the palette although the height asks for 4 rows, and this must not be
// taken for missing rows.
TEST(Pictures, WidthZeroWhoseEmptyRowsTheSpreadsheetDroppedComesBack) {
  TempDir dir;
  Picture picture = small_picture();
  picture.width = 0;
  picture.height = -4;
  // Four rows without values, so that csv_of() writes four bare line ends and bitmap_of() computes
  // an image size of 0 * 4 = 0.
  picture.rows.assign(4, {});
  std::string csv = csv_of(picture);
  csv.erase(csv.size() - 4);  // the four empty lines
  write_file(dir.file("in.csv"), csv);
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "out.bmp"});
  // The four rows are counted although the text has no line for them, and the height appears with
  // its sign.
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "out.bmp") + gridpal_size_line(0, -4) +
                               progress_rows(4) + "\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
}

// The sign of the height is passed on into the header and the rows are written in the CSV's order.
// A program that turned the rows over to make the height positive would show the same picture but
// fail the byte comparison.
TEST(Pictures, NegativeHeightStaysTopDownAndRowsStayInOrder) {
  TempDir dir;
  Picture picture = small_picture();
  picture.height = -2;
  write_file(dir.file("in.csv"), csv_of(picture));
  EXPECT_EQ(run_gridpal(dir.path(), {"in.csv", "out.bmp"}).status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
}

TEST(Pictures, ExistingBitmapIsReplacedWhole) {
  TempDir dir;
  const Picture picture = small_picture();
  write_file(dir.file("in.csv"), csv_of(picture));
  write_file(dir.file("out.bmp"), old_bitmap + std::string(5000, 'x'));
  EXPECT_EQ(run_gridpal(dir.path(), {"in.csv", "out.bmp"}).status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
}

// ---- What it refuses. ----

struct RefusalCase {
  std::string name;
  // The whole text of the source file, written byte for byte, so a case can hold any encoding or
  // leave out line ends.
  std::string csv;
  std::string where;   // line, column, letters, found: as "5,2,B,256"
  std::string reason;  // the Japanese line that follows, UTF-8
  int status = 0;
  int counted = -1;  // rows counted before the refusal; -1: the size line is not shown either
  std::int32_t height = 2;  // as the size line shows it
};
NAMED_CASE(RefusalCase)

std::string palette_line_of(int count) {
  // Gives "0,1,2,...", so 256 makes a valid palette line. 255 makes one that lacks its last value
  // and 257 one whose extra value is 256, both used by the refusals.
  std::string line;
  for (int i = 0; i < count; ++i) line += (i > 0 ? "," : "") + printf_value(i);
  return line + "\n";
}

// The small picture's CSV with its pixel rows (and what follows them) replaced.
std::string with_rows(const std::string& rows, const std::string& size = "3,2") {
  const std::string palette = palette_line_of(256);
  return size + "\n" + palette + palette + palette + rows;
}

std::string semicolons(std::string csv) {
  // Replaces every comma, also one inside quotes or inside a value. Cases that need a comma left
  // in the text cannot go through this function.
  std::replace(csv.begin(), csv.end(), ',', ';');
  return csv;
}

const char* const value_reason = "パレットと画素の値は0から255までの整数でなければなりません。\n";
const char* const text_reason =
    "この文字列は値として読めません。パレットと画素の値は0から255までの整数でなければなりません。"
    "\n";
const char* const stale_formula =
    "この数式の値は保存されていません。表計算ソフトでブックを開いて保存し直してください。\n";
const char* const marker_reason =
    "3列目（C列）に書けるのはtop-downだけです。top-downは画素の行が画像の上から並んでいることを示"
    "し、消すと画像の上下が逆になります。\n";
const char* const size_reason =
    "１行目は画像の横幅（0から16384）と高さの２つの整数でなければなりません。\n";
const char* const palette_reason = "パレットの行には256個の値が必要です。\n";
const char* const row_reason = "画素の行には横幅と同じ3個の値が必要です。\n";
const char* const rows_reason = "画素の行が足りません。高さから2行が必要です。\n";
const char* const rows_reason3 = "画素の行が足りません。高さから3行が必要です。\n";
const char* const after_reason = "最後の画素の行の後に値があります。\n";
const char* const quote_reason = "引用符が閉じられていません。\n";
const char* const separator_reason = "１行目と違う区切り文字があります。\n";
const char* const ascii_reason = "ASCII以外の文字があります。\n";

// Why a file cannot be opened or replaced: the line after the open-failure line.
const char* const no_file_reason = "ファイルが見つかりません。\n";
const char* const no_folder_reason = "フォルダーが見つかりません。\n";
const char* const folder_reason = "その名前はフォルダーです。\n";
const char* const no_permission_reason = "アクセスする権限がありません。\n";
const char* const read_only_reason = "読み取り専用のファイルです。\n";
const char* const is_source_reason = "変換元のcsvファイルと同じファイルです。\n";
const char* const device_reason = "デバイスまたはパイプです。\n";
const char* const too_long_reason = "ファイル名が長すぎます。\n";
// A reason neither system has a line of its own for: its words, glibc's or Wine's.
std::string link_loop_reason() {
  // The Windows build gets its words for the system error from Wine, the Linux build from the C
  // library, so the expected text depends on the program under test and not on a choice of this
  // file.
  return testing_windows_build() ? "システムのエラー：The filename cannot be resolved.\n"
                                 : "システムのエラー：Too many levels of symbolic links\n";
}

std::vector<RefusalCase> refusal_cases() {
  const std::string palette = palette_line_of(256);
  const std::string tall_rows_reason =
      std::string("画素の行が足りません。高さから1048573行が必要です。\n") +
      "表計算ソフトは1048576行までしか保存しないため、保存の際に切り捨てられた可能性があります。\n";
  std::string utf16 = "\xFF\xFE";
  for (const char c : with_rows("0,1,2\n3,4,\xE9\n")) {
    utf16 += c == '\xE9' ? std::string("\xE9\0", 2) : std::string{c, '\0'};
  }
  return {
      {"Above255", with_rows("0,256,255\n12,7,1\n"), "5,2,B,256", value_reason, 5, 2},
      {"Negative", with_rows("0,1,2\n12,-1,1\n"), "6,2,B,-1", value_reason, 5, 2},
      {"Letters", with_rows("0,abc,2\n12,7,1\n"), "5,2,B,abc", value_reason, 5, 2},
      {"Fraction", with_rows("12.5,1,2\n12,7,1\n"), "5,1,A,12.5", value_reason, 5, 2},
      {"Exponent", with_rows("1e2,1,2\n12,7,1\n"), "5,1,A,1e2", value_reason, 5, 2},
      {"QuotedThousands", with_rows("\"1,234\",1,2\n12,7,1\n"), "5,1,A,\"1,234\"", value_reason, 5,
       2},
      {"QuotedThousandsOfZeros", with_rows("\"1,000\",1,2\n12,7,1\n"), "5,1,A,\"1,000\"",
       value_reason, 5, 2},
      {"DigitsAfterTheQuote", with_rows("\"12\"3,1,2\n12,7,1\n"), "5,1,A,\"12\"3", value_reason, 5,
       2},
      {"PlusSign", with_rows("+5,1,2\n12,7,1\n"), "5,1,A,+5", value_reason, 5, 2},
      {"BlankInside", with_rows("1 2,1,2\n12,7,1\n"), "5,1,A,1 2", value_reason, 5, 2},
      {"EmptyCellBeforeAValue", with_rows("0,,255\n12,7,1\n"), "5,2,B,", value_reason, 5, 2},
      {"EmptyPaletteCell",
       "3,2\n" + palette + "," + palette.substr(2) + palette + "0,1,2\n12,7,1\n", "3,1,A,",
       value_reason, 5, 2},
      {"OneNumberOnLineOne", with_rows("", "3"), "1,2,B,", size_reason, 4, -1},
      {"LettersOnLineOne", with_rows("", "a,2"), "1,1,A,a", size_reason, 4, -1},
      {"TooWide", with_rows("", "16385,2"), "1,1,A,16385", size_reason, 4, -1},
      {"NegativeWidth", with_rows("", "-1,2"), "1,1,A,-1", size_reason, 4, -1},
      {"HeightPast32Bits", with_rows("", "3,2147483648"), "1,2,B,2147483648", size_reason, 4, -1},
      // Column C holds the marker or nothing: anything else is named with what the word does.
      {"ThirdNumberOnLineOne", with_rows("0,1,2\n12,7,1\n", "3,2,9"), "1,3,C,9", marker_reason, 4,
       2},
      {"OtherWordAfterTheSize", with_rows("0,1,2\n12,7,1\n", "3,2,top-up"), "1,3,C,top-up",
       marker_reason, 4, 2},
      {"AlphaWordInTheThirdField", with_rows("0,1,2\n12,7,1\n", "3,2,alpha"), "1,3,C,alpha",
       marker_reason, 4, 2},
      {"TopDownMarkerInTheFourthField", with_rows("", "3,2,,top-down"), "1,4,D,top-down",
       size_reason, 4, -1},
      {"TopDownMarkerAsTheHeight", with_rows("", "3,top-down"), "1,2,B,top-down", size_reason, 4,
       -1},
      {"TopDownMarkerOnAPixelRow", with_rows("0,1,top-down\n12,7,1\n"), "5,3,C,top-down",
       value_reason, 5, 2},
      {"EmptyFile", "", "1,1,A,", size_reason, 4, -1},
      {"PaletteLineShort", "3,2\n" + palette + palette_line_of(255) + palette, "3,256,IV,",
       palette_reason, 6, 0},
      {"PaletteLineLong", "3,2\n" + palette + palette + palette_line_of(257), "4,257,IW,256",
       palette_reason, 6, 0},
      {"PaletteLineMissing", "3,2\n" + palette + palette, "4,1,A,", palette_reason, 6, 0},
      {"RowShort", with_rows("0,200\n12,7,1\n"), "5,3,C,", row_reason, 6, 1},
      {"RowShortButPadded", with_rows("0,200,,,\n12,7,1\n"), "5,3,C,", row_reason, 6, 1},
      {"RowLong", with_rows("0,200,255,4\n12,7,1\n"), "5,4,D,4", row_reason, 6, 1},
      {"EmptyLineForARow", with_rows("\n12,7,1\n"), "5,1,A,", row_reason, 6, 1},
      {"RowMissing", with_rows("0,200,255\n"), "6,1,A,", rows_reason, 7, 2},
      {"RowMissingBeforeEmptyLines", with_rows("0,200,255\n\n,,\r\n,\n"), "6,1,A,", rows_reason, 7,
       2},
      {"EmptyLineBeforeALaterValue", with_rows("0,200,255\n\n\n,,7\n"), "6,1,A,", row_reason, 6, 2},
      {"RowsCutAtTheSheetLimit", with_rows("0,200,255\n1,2,3\n", "3,1048573"), "7,1,A,",
       tall_rows_reason, 7, 3, 1048573},
      {"RowsCutAtTheSheetLimitAndPadded", with_rows("0,200,255\n1,2,3\n,,\n,,\n", "3,1048573"),
       "7,1,A,", tall_rows_reason, 7, 3, 1048573},
      {"DoubledQuoteShownAsFound", with_rows("1,\"a\"\"b\",3\n12,7,1\n"), "5,2,B,\"a\"\"b\"",
       value_reason, 5, 2},
      {"ValueAfterTheLastRow", with_rows("0,200,255\n12,7,1\n\n,,7\n"), "8,3,C,7", after_reason, 8,
       2},
      {"UnclosedQuote", with_rows("0,200,255\n12,\"7,1\n"), "6,2,B,\"7,1\\x0A", quote_reason, 9, 2},
      {"SemicolonAfterCommas", with_rows("0;200;255\n12,7,1\n"), "5,1,A,;", separator_reason, 9, 1},
      {"TabAfterSemicolons", semicolons(with_rows("0\t200,255\n12,7,1\n")), "5,1,A,\\t",
       separator_reason, 9, 1},
      {"ByteOutsideAscii", with_rows("0,\xEF\xBC\x92,255\n12,7,1\n"), "5,2,B,0xEF", ascii_reason, 9,
       1},
      {"Utf16OutsideAscii", utf16, "6,3,C,U+00E9", ascii_reason, 9, 2},
      // A text without its last line end: the line named is the missing one after it.
      {"SizeLineWithoutLineEnd", "3,2", "2,1,A,", palette_reason, 6, 0},
      {"PaletteLineWithoutLineEnd",
       "3,2\n" + palette + palette + palette.substr(0, palette.size() - 1), "5,1,A,", rows_reason,
       7, 1},
      {"RowWithoutLineEnd", with_rows("0,200,255\n12,7,1", "3,3"), "7,1,A,", rows_reason3, 7, 3, 3},
      // Line 1 decides the separator however long it is, and a line end inside its quotes does
      // not end it.
      {"SeparatorAfterALongLineOne",
       semicolons(with_rows("0,256,255\n12,7,1\n", "3" + std::string(262150, ' ') + ",2")),
       "5,2,B,256", value_reason, 5, 2},
      {"QuotedLineEndOnLineOne", semicolons(with_rows("0,200,255\n12,7,1\n", "\"\n7\",2")),
       "1,1,A,\"\\x0A7\"", size_reason, 4, -1},
  };
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

std::string where_line(const std::string& where) {
  std::vector<std::string> parts(4);
  std::size_t part = 0;
  for (const char c : where) {
    // Once the fourth part has begun, a comma falls through to the branch below and is kept as
    // text. A `where` without text after its third comma leaves that part empty, which stands for
    // an empty cell.
    if (c == ',' && part < 3) {
      ++part;
    } else {
      parts[part] += c;
    }
  }
  return shown_format(Shown::shift_jis, "%s行目%s列目（%s列）の内容は[%s]です。\n",
                      parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), parts[3].c_str());
}

// Puts the output together in gridpal's order: names, size line, row counter, place, reason,
// closing line. The size line is passed in by the caller, since a case may have its own height; it
// is left out altogether when `counted` is -1.
std::string refusal_console(const RefusalCase& c, const std::string& size_line) {
  std::string out = gridpal_name_lines("in.csv", "out.bmp");
  if (c.counted >= 0) out += size_line;
  if (c.counted > 0) out += progress_rows(c.counted) + "\r";
  return out + where_line(c.where) + shown(c.reason) + run_stopped();
}

// The value cases go through the shared check with an old out.bmp in place, so each of them also
// shows that a refusal late in the file does not touch the target.
TEST_P(Refusals, NameTheLineAndColumnAndLeaveTheOldBitmap) {
  const RefusalCase& c = GetParam();
  expect_refused_leaving_nothing("in.csv", c.csv,
                                 refusal_console(c, gridpal_size_line(3, c.height)), c.status);
}

INSTANTIATE_TEST_SUITE_P(Values, Refusals, ::testing::ValuesIn(refusal_cases()), case_name);

// A sheet whose line 1 holds the top-down marker after the size: its pixel rows run from the
// picture's top row, and a bitmap stored bottom row first gets them in its own order.
struct TopDownCase {
  std::string name;
  std::string line_one;  // "%d" for the width, then the height's sign and the rest
  int width = 3;
  int height = 2;
  bool semicolons = false;
};
NAMED_CASE(TopDownCase)

class TopDownRows : public ::testing::TestWithParam<TopDownCase> {};

TEST_P(TopDownRows, GoWhereTheBitmapKeepsThem) {
  const TopDownCase& c = GetParam();
  Picture picture = small_picture();
  picture.width = c.width;
  picture.height = c.height;
  picture.rows.clear();
  for (int y = 0; y < std::abs(c.height); ++y) {  // top row first
    picture.rows.emplace_back();
    for (int x = 0; x < c.width; ++x) {
      picture.rows.back().push_back(static_cast<std::uint8_t>(x * 13 + y * 7));
    }
  }
  std::string csv = csv_of(picture);
  char line_one[64];
  std::snprintf(line_one, sizeof line_one, c.line_one.c_str(), c.width, std::abs(c.height));
  csv.replace(0, csv.find('\n'), line_one);
  if (c.semicolons) csv = semicolons(csv);
  // Bottom first, where the sheet's rows run from the top.
  std::string lower = c.line_one;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; });
  const bool from_top = lower.find("top-down") != std::string::npos;
  if (from_top && c.height > 0) std::reverse(picture.rows.begin(), picture.rows.end());
  TempDir dir;
  write_file(dir.file("in.csv"), csv);
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "out.bmp") +
                               gridpal_size_line(c.width, c.height) +
                               progress_rows(std::abs(c.height)) + "\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(read_file(dir.file("out.bmp")) == bitmap_of(picture));
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, TopDownRows,
    ::testing::Values(TopDownCase{"Plain", "%d,%d,top-down"},
                      TopDownCase{"Quoted", "%d,%d,\"top-down\""},
                      TopDownCase{"BlanksAround", "%d,%d,  top-down "},
                      TopDownCase{"QuotedWithBlanks", "%d,%d, \"top-down\" "},
                      TopDownCase{"PaddedAfter", "%d,%d,top-down,,,"},
                      // The word in any case, as a user types it back.
                      TopDownCase{"CapitalisedAsTypedBack", "%d,%d,Top-Down"},
                      TopDownCase{"UpperCase", "%d,%d,TOP-DOWN"},
                      TopDownCase{"Semicolons", "%d,%d,top-down", 3, 2, true},
                      TopDownCase{"OneRow", "%d,%d,top-down", 3, 1},
                      TopDownCase{"TopDownBitmapKeepsItsOrder", "%d,-%d,top-down", 3, -2},
                      // Rows across many of the bitmap's blocks, and a row padded.
                      TopDownCase{"AcrossBlocks", "%d,%d,top-down", 1001, 700},
                      TopDownCase{"WithoutTheMarkerRowsAreInFileOrder", "%d,%d", 3, 2}),
    case_name);

// The counterpart to the cases above, which start with an old bitmap: here the target does not
// exist, and neither it nor a temporary file may appear.
TEST(Refusals, NoBitmapIsCreatedWhereNoneWas) {
  TempDir dir;
  write_file(dir.file("in.csv"), with_rows("0,256,255\n12,7,1\n"));
  EXPECT_EQ(run_gridpal(dir.path(), {"in.csv", "out.bmp"}).status, 5);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv"}));
}

// The two names differ as text but mean one file, so comparing the strings would not be enough.
// The refusal comes after the size line and before a row is counted, and the CSV must still hold
// its bytes afterwards.
TEST(Refusals, TheCsvItselfUnderAnotherSpellingIsNotOverwritten) {
  TempDir dir;
  const std::string csv = csv_of(small_picture());
  write_file(dir.file("in.csv"), csv);
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "./in.csv"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "./in.csv") + gridpal_size_line(3, 2) +
                               open_failed("./in.csv") + shown(is_source_reason) + run_stopped());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(read_file(dir.file("in.csv")), csv);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv"}));
}

// A source that cannot be opened has status 2 and no closing line after the reason, whereas an
// unusable target has status 3 and does show that line. The two are easy to mix up when an
// expected text is written.
TEST(Refusals, MissingCsvIsAnOpenFailure) {
  TempDir dir;
  const RunResult result = run_gridpal(dir.path(), {"none.csv", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("none.csv", "out.bmp") + open_failed("none.csv") +
                               shown(no_file_reason));
  EXPECT_EQ(result.status, 2);
}

TEST(Refusals, BitmapInAMissingFolderIsAnOpenFailure) {
  TempDir dir;
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "no/out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "no/out.bmp") + gridpal_size_line(3, 2) +
                               open_failed("no/out.bmp") + shown(no_folder_reason) + run_stopped());
  EXPECT_EQ(result.status, 3);
}

// 16384 * 262144 is exactly 4294967296 bytes of pixels, 4 GiB before header and palette are added.
// Both numbers are allowed by themselves, so the height is named as the value at fault, and the
// size line is not shown.
TEST(Refusals, ABitmapPast4GiBIsRefusedOnLineOne) {
  TempDir dir;
  write_file(dir.file("in.csv"), with_rows("", "16384,262144"));
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "out.bmp") + where_line("1,2,B,262144") +
                               shown("画像が大きすぎて、bmpファイルの大きさが4GiBを超えます。\n") +
                               run_stopped());
  EXPECT_EQ(result.status, 4);
}

// The shim is loaded ahead of the C library and makes the first fwrite fail. The counter still
// reaches 2, since the rows are read before the failure is reported. The ASAN option stops
// AddressSanitizer from refusing to start because another library was loaded before its own.
TEST(Failures, FailedWriteAtTheFirstBlockIsToldAndLeavesTheOldBitmap) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces fwrite of the Linux C library";
  expect_refused_leaving_nothing(
      "in.csv", csv_of(small_picture()),
      gridpal_name_lines("in.csv", "out.bmp") + gridpal_size_line(3, 2) + progress_rows(2) + "\r" +
          write_failed("out.bmp"),
      255,
      {std::string("LD_PRELOAD=") + FAULT_SHIM, "PALGRID_FAIL_FWRITE_AT=1",
       "ASAN_OPTIONS=verify_asan_link_order=0"});
}

// Every byte written, but the system cannot put them on the disk: the bitmap would not
// survive a crash, so it does not take the name.
TEST(Failures, FailedSyncIsAFailedWriteAndLeavesTheOldBitmap) {
  // Goes through the same check as the failed fwrite and expects the same console and status 255:
  // for the user a failed sync is a failed write.
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces fsync of the Linux C library";
  const RunResult result = expect_refused_leaving_nothing(
      "in.csv", csv_of(small_picture()),
      gridpal_name_lines("in.csv", "out.bmp") + gridpal_size_line(3, 2) + progress_rows(2) + "\r" +
          write_failed("out.bmp"),
      255,
      {std::string("LD_PRELOAD=") + FAULT_SHIM, "PALGRID_FAIL_FSYNC=1",
       "ASAN_OPTIONS=verify_asan_link_order=0"});
  // Exact equality does the counting: a second sync, of the folder for instance, would add another
  // line to standard error.
  EXPECT_EQ(result.errors, "fault shim: fsync failed\n");  // the bitmap's sync, and no other
}

// ---- Targets a new bitmap cannot replace, links, and runs that end early. ----

struct TargetCase {
  // `make` runs after in.csv has been written, so it can link to that file. `target` is the
  // operand as gridpal gets it, apart from the two special forms that the test adapts to its
  // working folder.
  std::string name;
  std::function<void(const TempDir&)> make;  // makes out.bmp, or leaves it out
  std::string target;
  std::string reason;        // the line after the open-failure line, UTF-8
  bool windows_too = false;  // made and told the same way for the Windows build under Wine
};
NAMED_CASE(TargetCase)

std::vector<TargetCase> unreplaceable_targets() {
  // For targets that need no preparation: the name itself, the absence of a file, or something
  // outside the folder is the obstacle.
  const auto nothing = [](const TempDir&) {};
  // A link, a hard link and a path through another folder all lead to the CSV itself, and the same
  // reason is expected for the three. The long name has 304 characters, above the 255 that Linux
  // file systems commonly allow for one name. An entry without the last member keeps its default
  // and is skipped for the Windows build.
  return {
      {"Folder", [](const TempDir& dir) { mkdir(dir.file("out.bmp").c_str(), 0700); }, "out.bmp",
       folder_reason, true},
      {"Pipe", [](const TempDir& dir) { mkfifo(dir.file("out.bmp").c_str(), 0600); }, "out.bmp",
       device_reason},
      {"Device", nothing, "/dev/null", device_reason},
      {"EmptyName", nothing, "", no_file_reason, true},
      {"LinkToTheCsv", [](const TempDir& dir) { symlink("in.csv", dir.file("out.bmp").c_str()); },
       "out.bmp", is_source_reason},
      {"HardLinkToTheCsv",
       [](const TempDir& dir) { link(dir.file("in.csv").c_str(), dir.file("out.bmp").c_str()); },
       "out.bmp", is_source_reason},
      {"CsvThroughItsFolder", nothing, "../" + std::string("in.csv"), is_source_reason, true},
      {"MissingFolder", nothing, "none/out.bmp", no_folder_reason, true},
      {"FileForAFolder", nothing, "in.csv/out.bmp", no_folder_reason, true},
      {"NameTooLong", nothing, std::string(300, 'n') + ".bmp", too_long_reason},
      {"LinkToItself", [](const TempDir& dir) { symlink("out.bmp", dir.file("out.bmp").c_str()); },
       "out.bmp", link_loop_reason(), true},
  };
}

class UnreplaceableTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(UnreplaceableTargets, AreRefusedBeforeAnyRowAndLeftAsTheyWere) {
  const TargetCase& c = GetParam();
  // The skip stands before anything is created, because the preparation itself uses calls that do
  // not do the same for a Windows program.
  if (!c.windows_too && testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  const std::string csv = csv_of(small_picture());
  write_file(dir.file("in.csv"), csv);
  c.make(dir);
  // Taken before "below" is made, so that folder has to be removed again from the later listing
  // before the two are compared.
  const std::set<std::string> before = folder_names(dir.path());
  // The last case names in.csv from a folder below it.
  const std::string folder = c.target.rfind("../", 0) == 0 ? dir.file("below") : dir.path();
  // Made in every case but used as the working folder only for a target that begins with "../".
  // From there the CSV is "../in.csv", and the target names the same file.
  mkdir(dir.file("below").c_str(), 0700);
  const std::string source = folder == dir.path() ? "in.csv" : "../in.csv";
  const std::string target = c.target == "in.csv/out.bmp" ? source + "/out.bmp" : c.target;
  const RunResult result = run_gridpal(folder, {source, target});
  EXPECT_EQ(result.output, gridpal_name_lines(source, target) + gridpal_size_line(3, 2) +
                               open_failed(target) + shown(c.reason) + run_stopped());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(read_file(dir.file("in.csv")), csv);
  std::set<std::string> after = folder_names(dir.path());
  after.erase("below");
  EXPECT_EQ(after, before);
  // Covers the case run from this folder: a temporary file might be created in the working folder
  // and not beside the target.
  EXPECT_TRUE(folder_names(dir.file("below")).empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, UnreplaceableTargets,
                         ::testing::ValuesIn(unreplaceable_targets()), case_name);

// Under Wine a file without write permission has the read-only attribute, for root too.
TEST(Targets, AFileThisUserMayNotWriteIsRefused) {
  TempDir dir;
  const bool wine = testing_windows_build();
  if (!wine && !restricted_user_at_hand(dir)) {
    GTEST_SKIP() << "root may write any file; no setpriv";
  }
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  write_file(dir.file("out.bmp"), old_bitmap);
  chmod(dir.file("out.bmp").c_str(), 0444);
  const RunResult result = wine ? run_gridpal(dir.path(), {"in.csv", "out.bmp"})
                                : run_gridpal_restricted(dir.path(), {"in.csv", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "out.bmp") + gridpal_size_line(3, 2) +
                               open_failed("out.bmp") + shown(read_only_reason) + run_stopped());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
}

TEST(Targets, AFolderThisUserMayNotWriteInIsRefused) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  if (!restricted_user_at_hand(dir)) GTEST_SKIP() << "root may write in any folder; no setpriv";
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  // Mode 0500 lets the owner enter and list the folder but create nothing in it. If root runs the
  // tests, the restricted user is not even the owner and has no rights there at all; the same
  // reason is expected.
  mkdir(dir.file("closed").c_str(), 0500);
  const RunResult result = run_gridpal_restricted(dir.path(), {"in.csv", "closed/out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "closed/out.bmp") +
                               gridpal_size_line(3, 2) + open_failed("closed/out.bmp") +
                               shown(no_permission_reason) + run_stopped());
  EXPECT_EQ(result.status, 3);
  // The listing works here because the test itself runs as the folder's owner, or as root, and so
  // can still read it.
  EXPECT_TRUE(folder_names(dir.file("closed")).empty());
}

// ---- Sources that cannot be opened, each with its reason. ----

struct SourceCase {
  std::string name;
  // Runs in an empty folder, before out.bmp is written, and makes whatever stands under the
  // source's name.
  std::function<void(const TempDir&)> make;
  std::string source;
  std::string reason;  // UTF-8
  bool linux_only;     // made with calls Windows has not, or told otherwise there
};
NAMED_CASE(SourceCase)

std::vector<SourceCase> unopenable_sources() {
  const auto nothing = [](const TempDir&) {};
  // Makes a plain file so that "in.csv/in.csv" uses a file as if it were a folder. Its contents do
  // not matter, because the open already fails.
  const auto csv_file = [](const TempDir& dir) { write_file(dir.file("in.csv"), "3,2\n"); };
  return {
      {"Missing", nothing, "none.csv", no_file_reason, false},
      {"InAMissingFolder", nothing, "none/in.csv", no_folder_reason, false},
      {"Folder", [](const TempDir& dir) { mkdir(dir.file("in.csv").c_str(), 0700); }, "in.csv",
       folder_reason, false},
      {"FileForAFolder", csv_file, "in.csv/in.csv", no_folder_reason, false},
      {"NameTooLong", nothing, std::string(300, 'n') + ".csv", too_long_reason, true},
      {"LinkToItself", [](const TempDir& dir) { symlink("in.csv", dir.file("in.csv").c_str()); },
       "in.csv", link_loop_reason(), false},
  };
}

class UnopenableSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(UnopenableSources, AreToldWithTheirReason) {
  const SourceCase& c = GetParam();
  if (c.linux_only && testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  c.make(dir);
  write_file(dir.file("out.bmp"), old_bitmap);
  const std::set<std::string> before = folder_names(dir.path());
  const RunResult result = run_gridpal(dir.path(), {c.source, "out.bmp"});
  EXPECT_EQ(result.output,
            gridpal_name_lines(c.source, "out.bmp") + open_failed(c.source) + shown(c.reason));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
  EXPECT_EQ(folder_names(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Sources, UnopenableSources, ::testing::ValuesIn(unopenable_sources()),
                         case_name);

TEST(Sources, ACsvThisUserMayNotReadIsRefused) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  if (!restricted_user_at_hand(dir)) GTEST_SKIP() << "root may read any file; no setpriv";
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  // Mode 0 takes away reading even from the owner, so the test works for an ordinary user who owns
  // the file as well as for the user root switches to.
  chmod(dir.file("in.csv").c_str(), 0);
  const RunResult result = run_gridpal_restricted(dir.path(), {"in.csv", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "out.bmp") + open_failed("in.csv") +
                               shown(no_permission_reason));
  EXPECT_EQ(result.status, 2);
}

TEST(Targets, ALinkKeepsPointingAtTheBitmapItNames) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  write_file(dir.file("real.bmp"), old_bitmap);
  chmod(dir.file("real.bmp").c_str(), 0640);
  ASSERT_EQ(symlink("real.bmp", dir.file("link.bmp").c_str()), 0);
  EXPECT_EQ(run_gridpal(dir.path(), {"in.csv", "link.bmp"}).status, 0);
  struct stat link_status {};
  ASSERT_EQ(lstat(dir.file("link.bmp").c_str(), &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));
  EXPECT_EQ(read_file(dir.file("real.bmp")), bitmap_of(small_picture()));
  struct stat real_status {};
  ASSERT_EQ(stat(dir.file("real.bmp").c_str(), &real_status), 0);
  EXPECT_EQ(real_status.st_mode & 0777, 0640U);  // the bitmap's permissions stay
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "link.bmp", "real.bmp"}));
}

// A picture whose bitmap passes three of the writer's blocks before the refusal, so that the
// writing thread is at work when the temporary file is removed.
TEST(Refusals, ALateRefusalWaitsForTheWritingThreadAndLeavesNoFile) {
  Picture picture = small_picture();
  picture.width = 16384;
  picture.height = 120;
  picture.rows.assign(120, std::vector<std::uint8_t>(16384, 7));
  std::string csv = csv_of(picture);
  csv.replace(csv.rfind("\n7,"), 3, "\n7a,");  // the last row's first value
  expect_refused_leaving_nothing("in.csv", csv,
                                 gridpal_name_lines("in.csv", "out.bmp") +
                                     gridpal_size_line(16384, 120) + progress_rows(120) + "\r" +
                                     where_line("124,1,A,7a") + shown(value_reason) + run_stopped(),
                                 5);
}

// gridpal on a CSV that comes through a pipe the test fills: all but the last of 60 rows of
// 16384, many of the reader's blocks, so that it waits for more with its temporary file there.
struct PipedRun {
  // The caller writes out.bmp, calls start_piped_run(), then ends the run: it signals or feeds the
  // child, waits for it and closes `pipe_end`. The values of -1 mean that nothing has been started
  // or opened.
  Picture picture = small_picture();
  pid_t child = -1;
  int pipe_end = -1;
};

void start_piped_run(const TempDir& dir, PipedRun& run, bool ignore_hang_up) {
  // The FIFO has to exist before the fork, since parent and child both open it by name.
  ASSERT_EQ(mkfifo(dir.file("in.csv").c_str(), 0600), 0);
  run.child = fork();
  ASSERT_GE(run.child, 0);
  if (run.child == 0) {
    // _exit() and not exit(): the child is a copy of the test process and must not run its exit
    // handlers or write out its buffered output a second time.
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (ignore_hang_up) signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // a signal that dumps core leaves no file in the folder
    pin_locale();
    std::vector<std::string> words = gridpal_command();
    words.insert(words.end(), {"in.csv", "out.bmp"});
    exec_command(words, 60);
  }
  // Opening a FIFO for writing waits until somebody has it open for reading, so past this line
  // gridpal has started and opened its source.
  run.pipe_end = open(dir.file("in.csv").c_str(), O_WRONLY);
  ASSERT_GE(run.pipe_end, 0);
  run.picture.width = 16384;
  run.picture.height = 60;
  run.picture.rows.assign(60, std::vector<std::uint8_t>(16384, 7));
  std::string csv = csv_of(run.picture);
  // size() - 2 steps over the text's final line end, so rfind() finds the one before the last row,
  // and the erase keeps that one. Fifty-nine complete rows remain.
  csv.erase(csv.rfind('\n', csv.size() - 2) + 1);  // the last row
  // A row of sevens takes 32768 bytes of text, so the 59 rows come to 1933312, far more than a
  // pipe holds by default. The write can finish only after gridpal has read most of it.
  ASSERT_EQ(write(run.pipe_end, csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
  // Waits until in.csv, out.bmp and gridpal's temporary file are all there. Without this a signal
  // could arrive before there is a temporary file to clean up, and the tests would prove nothing.
  ASSERT_TRUE(eventually([&] { return folder_names(dir.path()).size() == 3; }));
}

TEST(Interruptions, EndedRunsLeaveNoTemporaryFile) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows cannot remove a file that is open";
#ifdef PALGRID_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer holds a SIGINT back while the program waits in a read";
#endif
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    write_file(dir.file("out.bmp"), old_bitmap);
    PipedRun run;
    ASSERT_NO_FATAL_FAILURE(start_piped_run(dir, run, false));
    kill(run.child, signal_number);
    int status = 0;
    waitpid(run.child, &status, 0);
    close(run.pipe_end);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}));
    EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
  }
}

// gridpal.exe under Wine, which turns SIGINT into the console's Ctrl-C event: its handler
// removes the temporary bitmap before the system's ends the process.
TEST(Interruptions, ACtrlCEventLeavesNoTemporaryFileOnWindows) {
  if (!testing_windows_build()) GTEST_SKIP() << "the Windows build's console event";
  TempDir dir;
  write_file(dir.file("out.bmp"), old_bitmap);
  PipedRun run;
  ASSERT_NO_FATAL_FAILURE(start_piped_run(dir, run, false));
  kill(run.child, SIGINT);
  waitpid(run.child, nullptr, 0);
  close(run.pipe_end);
  // Its status is the system's (Wine's differs from Windows'): the folder tells.
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}));
  EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
}

// Every other signal that ends a process and can be caught, as SIGINT does.
TEST(Interruptions, EveryCatchableEndingSignalLeavesNoTemporaryFile) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows cannot remove a file that is open";
#ifdef PALGRID_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer holds a signal back while the program waits in a read";
#endif
  std::vector<int> signals{SIGQUIT,   SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifndef PALGRID_EMULATOR
  // qemu's user mode numbers the real-time signals its own way between host and program.
  signals.insert(signals.end(), {SIGRTMIN, SIGRTMAX});
#endif
  for (const int signal_number : signals) {
    TempDir dir;
    write_file(dir.file("out.bmp"), old_bitmap);
    PipedRun run;
    ASSERT_NO_FATAL_FAILURE(start_piped_run(dir, run, false));
    kill(run.child, signal_number);
    int status = 0;
    waitpid(run.child, &status, 0);
    close(run.pipe_end);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}))
        << signal_number;
    EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
  }
}

// Started under nohup, a run goes on through a hang-up to its bitmap.
TEST(Interruptions, AHangUpIgnoredAtStartStaysIgnored) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows has no hang-up signal";
#ifdef PALGRID_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer takes the signals over";
#endif
  TempDir dir;
  write_file(dir.file("out.bmp"), old_bitmap);
  PipedRun run;
  ASSERT_NO_FATAL_FAILURE(start_piped_run(dir, run, true));
  kill(run.child, SIGHUP);
  const std::string csv = csv_of(run.picture);
  const std::string last_row = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
  // Were gridpal ended by the hang-up, the write would end this test too: it fails instead.
  const auto test_on_pipe = signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write(run.pipe_end, last_row.data(), last_row.size()),
            static_cast<ssize_t>(last_row.size()));
  close(run.pipe_end);
  signal(SIGPIPE, test_on_pipe);
  int status = 0;
  waitpid(run.child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(run.picture));
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}));
}

// ---- Files that are no CSV, told by their first bytes. ----

struct OtherKindCase {
  std::string name;
  std::string bytes;
  // The whole message between the name lines and the closing line; for these files no line, column
  // or cell is reported.
  std::string line;  // the Japanese line that says what the file is, UTF-8
};
NAMED_CASE(OtherKindCase)

std::vector<OtherKindCase> other_kind_cases() {
  const char* const old_workbook =
      "変換元のファイルは古い形式のExcelのブック（.xls）です。"
      "Excelでcsv形式か.xlsx形式で保存してください。\n";
  const char* const bitmap =
      "変換元のファイルはbmpファイルです。bmpファイルはpalgridでcsvファイルに変換してください。"
      "出力bmpファイルは2番目に指定します。\n";
  // The bitmaps cover more than the layout gridpal writes: one is compressed and one has the short
  // header of 12 bytes. The answer is to be the same for all, as palgrid is the program for them.
  HeaderSpec rle{6, 2};
  rle.compression = 1;
  rle.off_bits = 1078;
  HeaderSpec os2{5, 3};
  os2.info_size = 12;
  // Strings with zero bytes are given with their length, since a C string would end at the first
  // one. In the compressed bitmap one palette entry of 4 bytes and 1020 filler bytes make up the
  // 1024 bytes up to the pixels at 1078.
  return {
      {"Ole2Workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       old_workbook},
      {"ClassicBitmap", two_by_two_bitmap(), bitmap},
      {"Rle8Bitmap",
       header_bytes(rle) + palette_bytes({{1, 2, 3}}) + std::string(1020, '\xEE') +
           std::string("\x06\x09\x00\x00\x06\x04\x00\x01", 8),
       bitmap},
      {"Os2Bitmap", header_bytes(os2) + std::string(768, '\x10'), bitmap},
      {"Png", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16) + std::string(20, '\0'),
       "変換元のファイルはPNG形式の画像で、csvファイルではありません。\n"},
      {"Gif", std::string("GIF89a\x03\x00\x02\x00\x80\x00\x00", 13) + std::string(12, '\x7F'),
       "変換元のファイルはGIF形式の画像で、csvファイルではありません。\n"},
      {"OldGif", std::string("GIF87a\x2C\x01\x41\x41\x00\x00\x00", 13) + ";",
       "変換元のファイルはGIF形式の画像で、csvファイルではありません。\n"},
      {"Jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11),
       "変換元のファイルはJPEG形式の画像で、csvファイルではありません。\n"},
  };
}

class OtherKinds : public ::testing::TestWithParam<OtherKindCase> {};

TEST_P(OtherKinds, AreRefusedAsWhatTheyAreBeforeLineOne) {
  // No size line and no place are expected: the kind is told from the first bytes, before the file
  // is read as lines. The status 10 is shared with zip files that are no workbook.
  const OtherKindCase& c = GetParam();
  expect_refused_leaving_nothing(
      "in.csv", c.bytes, gridpal_name_lines("in.csv", "out.bmp") + shown(c.line) + run_stopped(),
      10);
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, OtherKinds, ::testing::ValuesIn(other_kind_cases()),
                         case_name);

// Text that starts with the letters of a signature is read as a CSV, and refused as one.
std::vector<RefusalCase> signature_letter_cases() {
  // A few letters are not enough to call a file a bitmap, a zip or a GIF. In "BM123456789012(" the
  // parenthesis stands at byte 14, where a bitmap keeps its header length, and its code is 40, the
  // usual length; but the bytes after it, comma, 2 and line end, make the whole number a different
  // one. With the UTF-8 mark in front, the zip signature no longer stands at the start.
  return {
      {"BmLetters", with_rows("", "BM,2"), "1,1,A,BM", size_reason, 4, -1},
      {"BmLettersAndAHeaderLength", with_rows("", "BM123456789012(,2"), "1,1,A,BM123456789012(",
       size_reason, 4, -1},
      {"PkLetters", with_rows("", "PK,2"), "1,1,A,PK", size_reason, 4, -1},
      {"GifLetters", with_rows("", "GIF89a,2,3,4,5"), "1,1,A,GIF89a", size_reason, 4, -1},
      {"ShortBm", "BM\n", "1,1,A,BM", size_reason, 4, -1},
      {"PkAfterAUtf8Mark", "\xEF\xBB\xBFPK\x03\x04", "1,1,A,PK\\x03\\x04", size_reason, 4, -1},
  };
}

class SignatureLetters : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SignatureLetters, AreReadAsText) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  // No out.bmp is written first, so the listing at the end also shows that these refusals create
  // none.
  write_file(dir.file("in.csv"), c.csv);
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "out.bmp"});
  EXPECT_EQ(result.output, refusal_console(c, ""));
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv"}));
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, SignatureLetters,
                         ::testing::ValuesIn(signature_letter_cases()), case_name);

// The slip the refusal is for: palgrid's own input named first.
TEST(OtherKinds, TheBitmapNamedAsTheCsvIsToldSo) {
  TempDir dir;
  write_file(dir.file("picture.bmp"), two_by_two_bitmap());
  const RunResult result = run_gridpal(dir.path(), {"picture.bmp", "picture.csv"});
  EXPECT_EQ(result.output,
            gridpal_name_lines("picture.bmp", "picture.csv") +
                shown("変換元のファイルはbmpファイルです。bmpファイルはpalgridでcsvファイルに"
                      "変換してください。出力bmpファイルは2番目に指定します。\n") +
                run_stopped());
  EXPECT_EQ(result.status, 10);
  EXPECT_EQ(read_file(dir.file("picture.bmp")), two_by_two_bitmap());
  // With the operands in palgrid's order the second name would have become a bitmap called
  // picture.csv; no such file may be there.
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"picture.bmp"}));
}

// ---- Whatever ends the run, nothing is half done. ----

// A write past the file size limit fails, as on a full disk, instead of ending the process.
TEST(Limits, AWritePastTheFileSizeLimitIsAFailedWrite) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows has no file size limit";
  if (!file_exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit here";
  TempDir dir;
  Picture picture = small_picture();
  picture.width = 100;
  picture.height = 100;
  picture.rows.assign(100, std::vector<std::uint8_t>(100, 7));
  write_file(dir.file("in.csv"), csv_of(picture));
  write_file(dir.file("out.bmp"), old_bitmap);
  RunOptions options;
  options.command = {"/usr/bin/prlimit", "--fsize=4096", "--"};
  for (const std::string& word : gridpal_command()) options.command.push_back(word);
  options.directory = dir.path();
  options.operands = {"in.csv", "out.bmp"};
  const RunResult result = run_palgrid(options);
  EXPECT_FALSE(result.signalled);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "out.bmp") + gridpal_size_line(100, 100) +
                               progress_rows(100) + "\r" + write_failed("out.bmp"));
  EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}));
}

// The console is a report: neither program ends half done where it cannot be written.
TEST(ClosedConsole, BothProgramsGoOnToTheirEnd) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  const std::string csv = csv_of(small_picture());
  write_file(dir.file("in.csv"), csv);
  write_file(dir.file("out.bmp"), old_bitmap);
  std::vector<std::string> gridpal = gridpal_command();
  gridpal.insert(gridpal.end(), {"in.csv", "out.bmp"});
  int status = run_with_closed_output(dir.path(), gridpal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(small_picture()));
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "out.bmp"}));
  std::vector<std::string> palgrid = palgrid_command();
  palgrid.insert(palgrid.end(), {"out.bmp", "back.csv"});
  status = run_with_closed_output(dir.path(), palgrid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(dir.file("back.csv")), csv);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"back.csv", "in.csv", "out.bmp"}));
}

// Starts `words` in `directory` with its console going to the file `log`, reading the FIFO
// `source` there, which this test fills with `bytes` and keeps open so that the run waits for
// more. Once the log holds `expected` (or at a deadline) the run is killed, so that nothing
// is written out at its end. Returns the log as it is then.
std::string log_of_killed_run(const std::string& directory, const std::string& source,
                              const std::string& bytes, std::vector<std::string> words,
                              const std::string& log, const std::string& expected) {
  const std::string fifo = directory + "/" + source;
  // The FIFO is made before the fork, as in start_piped_run(). The short texts returned on failure
  // cannot equal the expected log, so the caller's comparison reports them.
  if (mkfifo(fifo.c_str(), 0600) != 0) return "no fifo";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    // Opened before the change of folder, so `log` is understood from where the test runs. O_TRUNC
    // makes sure that the log holds nothing from elsewhere.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    pin_locale();
    exec_command(std::move(words), 60);
  }
  // Waits until the program has opened its source for reading.
  const int pipe_end = open(fifo.c_str(), O_WRONLY);
  const bool written = pipe_end >= 0 && write(pipe_end, bytes.data(), bytes.size()) ==
                                            static_cast<ssize_t>(bytes.size());
  // If the write failed there is nothing to wait for. If the text never comes, the run is killed
  // all the same and the caller sees what the log did hold.
  if (written) eventually([&] { return read_file(log) == expected; });
  // SIGKILL cannot be caught, so output still in the program's buffer is lost. What the log holds
  // has been written out on purpose before.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // After the kill, for the reason given in the interruption tests: an early end of the input
  // would let the program finish and write out its buffers.
  if (pipe_end >= 0) close(pipe_end);
  return read_file(log);
}

// The lines up to the first row are written out before any row is read.
TEST(KilledRuns, LeaveTheirLinesUpToTheRowsInTheLog) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  TempDir logs;
  // gridpal, waiting for its last row: the rows before it are read and counted, but the
  // counter is not written out before the end.
  Picture picture = small_picture();
  // The same picture as for the interrupted runs, again without its last row: enough text that
  // rows have been read by the time the program waits.
  picture.width = 16384;
  picture.height = 60;
  picture.rows.assign(60, std::vector<std::uint8_t>(16384, 7));
  std::string csv = csv_of(picture);
  csv.erase(csv.rfind('\n', csv.size() - 2) + 1);
  std::vector<std::string> gridpal = gridpal_command();
  gridpal.insert(gridpal.end(), {"in.csv", "out.bmp"});
  // The counter is missing on purpose. It is kept back until the end, so a log that contained it
  // would mean that gridpal writes out its output in the middle of the rows.
  const std::string gridpal_lines =
      gridpal_name_lines("in.csv", "out.bmp") + gridpal_size_line(16384, 60);
  EXPECT_EQ(log_of_killed_run(dir.path(), "in.csv", csv, gridpal, logs.file("gridpal.log"),
                              gridpal_lines),
            gridpal_lines);
  // palgrid, waiting at its first row: the pixels start far past the first read of 128 KiB.
  HeaderSpec fields{16384, 3};
  // Pixels at byte 501078, while just 131072 bytes are sent. palgrid has the header and the
  // palette and can show the size, but must wait for more before its first row.
  fields.off_bits = 1078 + 500000;
  std::string bitmap = header_bytes(fields) + palette_bytes(std::vector<Rgb>(256, Rgb{1, 2, 3}));
  // The header and the palette take the first 1078 bytes; resize() fills up to 128 KiB with a byte
  // that means nothing here.
  bitmap.resize(128 * 1024, '\x55');
  std::vector<std::string> palgrid = palgrid_command();
  palgrid.insert(palgrid.end(), {"in.bmp", "out.csv"});
  const std::string palgrid_lines =
      name_lines("in.bmp", "out.csv") + clr_used_line(0, 0) + size_lines(16384, 3, 256);
  EXPECT_EQ(log_of_killed_run(dir.path(), "in.bmp", bitmap, palgrid, logs.file("palgrid.log"),
                              palgrid_lines),
            palgrid_lines);
}

// A symbolic link to a bitmap that does not exist yet: the bitmap is made where it points.
TEST(Targets, ALinkToNothingYetGetsItsBitmap) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  mkdir(dir.file("real").c_str(), 0700);
  ASSERT_EQ(symlink("real/out.bmp", dir.file("link.bmp").c_str()), 0);
  // A link to a link, so that following one step is not enough: chain.bmp leads to link.bmp, and
  // that one into the folder "real".
  ASSERT_EQ(symlink("link.bmp", dir.file("chain.bmp").c_str()), 0);
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "chain.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "chain.bmp") + gridpal_size_line(3, 2) +
                               progress_rows(2) + "\r");
  EXPECT_EQ(result.status, 0);
  struct stat link_status {};
  ASSERT_EQ(lstat(dir.file("link.bmp").c_str(), &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));
  ASSERT_EQ(lstat(dir.file("chain.bmp").c_str(), &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));
  EXPECT_EQ(read_file(dir.file("real/out.bmp")), bitmap_of(small_picture()));
  // The real folder and the one with the links are both listed, because a temporary file could
  // have been left in either.
  EXPECT_EQ(folder_names(dir.path()),
            (std::set<std::string>{"chain.bmp", "in.csv", "link.bmp", "real"}));
  EXPECT_EQ(folder_names(dir.file("real")), (std::set<std::string>{"out.bmp"}));
}

TEST(Targets, ALinkIntoAMissingFolderIsRefusedAndStaysALink) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  TempDir dir;
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  ASSERT_EQ(symlink("none/out.bmp", dir.file("link.bmp").c_str()), 0);
  const RunResult result = run_gridpal(dir.path(), {"in.csv", "link.bmp"});
  // The message names the link as the user typed it, not the path it points to.
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", "link.bmp") + gridpal_size_line(3, 2) +
                               open_failed("link.bmp") + shown(no_folder_reason) + run_stopped());
  EXPECT_EQ(result.status, 3);
  char target[64] = {};
  // readlink() returns the number of characters, 12 for "none/out.bmp", and adds no zero. The
  // array is filled with zeros and one byte is held back, so the text is terminated.
  ASSERT_EQ(readlink(dir.file("link.bmp").c_str(), target, sizeof target - 1), 12);
  EXPECT_EQ(std::string(target), "none/out.bmp");
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", "link.bmp"}));
}

// ---- The start modes. ----

std::string gridpal_usage() {
  return "gridpal 1.0  Copyright (c) 2026 palgrid\n" +
         shown(
             "オペランドの数が正しくありません。以下の使用方法を参照してください。\n"
             "使用方法：gridpal [csvファイル名] [出力bmpファイル名]\n"
             "　なお、オペランドを省略すると対話形式で実行可能です。\n"
             "このプログラムはpalgridが出力したcsvファイルを8ビットbmpファイルに戻すものです。\n"
             "表計算ソフトで編集して保存したcsvファイルも読み込めます。\n"
             "ExcelやCalcのブック（.xlsx、.ods）も読み込めます。\n"
             "　区切り文字：カンマ、セミコロン、タブ\n"
             "　文字コード：ASCII、UTF-8、UTF-16（BOM付き）\n"
             "出力bmpファイルは、変換がすべて成功したときだけ作成または置き換えます。\n"
             "出力ファイル名が.pngで終わるときはpngファイルに、.xlsxか."
             "odsで終わるときは色を塗り直し"
             "たブックに書き出します。\n") +
         press_enter();
}

TEST(StartModes, OneOrThreeOperandsShowTheUsageTextAndStatus1) {
  TempDir dir;
  // Two operands convert and none starts the dialogue, so one and three are the nearest wrong
  // counts on either side. The names need not exist, because the count is judged first.
  for (const auto& operands : {std::vector<std::string>{"a"}, {"a", "b", "c"}}) {
    const RunResult result = run_gridpal(dir.path(), operands);
    EXPECT_EQ(result.output, gridpal_usage());
    EXPECT_EQ(result.status, 1);
  }
}

// Leaving the operands empty is what starts the dialogue; `typed` arrives on standard input, one
// answer per line.
RunResult run_gridpal_dialogue(const std::string& directory, const std::string& typed) {
  RunOptions options;
  options.command = gridpal_command();
  options.directory = directory;
  options.input = typed;
  return run_palgrid(options);
}

std::string dialogue_start() {
  // The two questions follow each other without a line end, as the answers come through standard
  // input and are not echoed.
  return "gridpal 1.0 Copyright (c) 2026 palgrid\n" + shown("変換元のcsvファイル名は？") +
         shown("変換先のbmpファイル名は？");
}

TEST(StartModes, DialogueAsksForBothNamesThenConverts) {
  TempDir dir;
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  const RunResult result = run_gridpal_dialogue(dir.path(), "in.csv\nout.bmp\n");
  EXPECT_EQ(result.output, dialogue_start() + gridpal_name_lines("in.csv", "out.bmp") +
                               gridpal_size_line(3, 2) + progress_rows(2) + "\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(small_picture()));
}

TEST(StartModes, DialogueWaitsForEnterAfterARefusal) {
  TempDir dir;
  write_file(dir.file("in.csv"), with_rows("", "a,2"));
  // The third line end answers the final prompt. Names, place and reason are the same as in a run
  // with operands; just the prompt comes on top, so that a window opened for the run does not
  // close at once.
  const RunResult result = run_gridpal_dialogue(dir.path(), "in.csv\nout.bmp\n\n");
  EXPECT_EQ(result.output, dialogue_start() + gridpal_name_lines("in.csv", "out.bmp") +
                               where_line("1,1,A,a") + shown(size_reason) + run_stopped() +
                               press_enter());
  EXPECT_EQ(result.status, 4);
}

// ---- There and back: palgrid, gridpal, palgrid gives the first CSV. ----

struct LayoutCase {
  std::string name;
  // The complete bitmap file as palgrid's input. The layouts differ in header, palette and order
  // of rows, but each is one that palgrid reads.
  std::string bitmap;
};
NAMED_CASE(LayoutCase)

std::vector<Rgb> some_colours(int count) {
  std::vector<Rgb> colours;
  for (int i = 0; i < count; ++i) {
    // i * 3 is kept modulo 256: entry 100 gives 300, stored as 44. The components of an entry
    // differ nearly everywhere, so swapped ones would show in the CSV.
    colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                       static_cast<std::uint8_t>(255 - i)});
  }
  return colours;
}

std::string plain_rows(int width, int rows) {
  std::string out;
  for (int row = 0; row < rows; ++row) {
    std::vector<std::uint8_t> pixels;
    // Neighbours differ by 31 and rows by 1, modulo 256, so values shifted along a row or rows in
    // the wrong order would be noticed.
    for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint8_t>(x * 31 + row));
    // The filler that brings a row to a multiple of 4: width 5 gives 3 bytes. The outer remainder
    // turns the 4 that an even width such as 16384 would give into 0.
    out += row_bytes(pixels, (4 - width % 4) % 4);
  }
  return out;
}

std::vector<LayoutCase> layout_cases() {
  HeaderSpec classic{5, 3};
  HeaderSpec v5{5, 3};
  v5.info_size = 124;
  HeaderSpec os2{5, 3};
  os2.info_size = 12;
  HeaderSpec top_down{5, -3};
  HeaderSpec gap{5, 3};
  gap.clr_used = 16;
  // The pixels start where a full palette would end, at 1078, though only 16 entries are declared.
  // The remaining 240 * 4 = 960 bytes are filler that must not be taken for colours.
  gap.off_bits = 14 + 40 + 256 * 4;
  HeaderSpec rle{6, 2};
  rle.compression = 1;
  HeaderSpec empty_rows{0, 4};
  HeaderSpec widest{16384, 2};
  const std::string palette = palette_bytes(some_colours(256));
  return {
      {"Classic", header_bytes(classic) + palette + plain_rows(5, 3)},
      {"V5Header", header_bytes(v5) + palette + plain_rows(5, 3)},
      {"Os2", header_bytes(os2) + core_palette_bytes(some_colours(256)) + plain_rows(5, 3)},
      {"TopDown", header_bytes(top_down) + palette + plain_rows(5, 3)},
      {"GapAfterSixteenEntries", header_bytes(gap) + palette_bytes(some_colours(16)) +
                                     std::string(240 * 4, '\x55') + plain_rows(5, 3)},
      {"Rle8", header_bytes(rle) + palette +
                   std::string("\x03\x09\x00\x03\x01\x02\x03\x00\x00\x00\x02\x04\x00\x00\x01", 15)},
      {"WidthZero", header_bytes(empty_rows) + palette},
      {"Width16384", header_bytes(widest) + palette + plain_rows(16384, 2)},
  };
}

class ThereAndBack : public ::testing::TestWithParam<LayoutCase> {};

// Compares the two CSV files and not the two bitmaps: gridpal writes one layout, so a bitmap that
// started as OS/2 or compressed comes back with other bytes but the same picture.
TEST_P(ThereAndBack, GivesTheFirstCsv) {
  TempDir dir;
  write_file(dir.file("first.bmp"), GetParam().bitmap);
  RunOptions there;
  there.directory = dir.path();
  there.operands = {"first.bmp", "first.csv"};
  // A failure here has to end the test, because the steps after it read the file this one should
  // have written. The command is left at its default, which runs palgrid.
  ASSERT_EQ(run_palgrid(there).status, 0);
  ASSERT_EQ(run_gridpal(dir.path(), {"first.csv", "back.bmp"}).status, 0);
  // The same options are used again with new names, so that both conversions by palgrid differ in
  // nothing but their files.
  there.operands = {"back.bmp", "second.csv"};
  ASSERT_EQ(run_palgrid(there).status, 0);
  EXPECT_EQ(read_file(dir.file("second.csv")), read_file(dir.file("first.csv")));
}

// Both workbooks show the rows from the picture's top down; gridpal puts them back in the
// order the bitmap kept them, byte for byte the bitmap of palgrid's CSV.
TEST_P(ThereAndBack, ThroughAWorkbookGivesTheCsvsBitmap) {
  TempDir dir;
  write_file(dir.file("first.bmp"), GetParam().bitmap);
  RunOptions there;
  there.directory = dir.path();
  for (const char* target : {"first.csv", "first.xlsx", "first.ods"}) {
    there.operands = {"first.bmp", target};
    ASSERT_EQ(run_palgrid(there).status, 0) << target;
  }
  ASSERT_EQ(run_gridpal(dir.path(), {"first.csv", "from-csv.bmp"}).status, 0);
  for (const std::string kind : {"xlsx", "ods"}) {
    const RunResult back = run_gridpal(dir.path(), {"first." + kind, "from-" + kind + ".bmp"});
    EXPECT_EQ(back.status, 0) << kind;
    EXPECT_TRUE(read_file(dir.file("from-" + kind + ".bmp")) == read_file(dir.file("from-csv.bmp")))
        << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ThereAndBack, ::testing::ValuesIn(layout_cases()), case_name);

}  // namespace

// ---- Excel workbooks ----

namespace {

const char* const content_types_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
const char* const package_rels_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/package/2006/"
    "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
// Two sheets, the first of which is sheet2.xml, as after the user moved a sheet to the front.
const char* const workbook_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView xWindow=\"0\"/></bookViews><sheets>"
    "<sheet name=\"picture\" sheetId=\"2\" r:id=\"rId2\"/>"
    "<sheet name=\"notes\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char* const workbook_rels_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
// Excel's shared strings: a plain text, a rich text in two runs with a phonetic reading,
// text made of digits, Japanese, and a text with XML's escapes; then three empty texts (the
// last with a reading of its own), and a text after them.
const char* const shared_strings_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"10\" "
    "uniqueCount=\"10\"><si><t>abc</t></si><si><r><t>ri</t></r><r><rPr><b/></rPr><t "
    "xml:space=\"preserve\">ch </t></r><rPh sb=\"0\" eb=\"1\"><t>yomi</t></rPh></si>"
    "<si><t>17</t></si><si><t>\xE8\x89\xB2</t></si><si><t>&lt;a&amp;b&gt;</t></si>"
    "<si/><si><t/></si><si><r><t></t></r><rPh sb=\"0\" eb=\"0\"><t>yomi</t></rPh></si>"
    "<si><t>after</t></si><si><t>top-down</t></si></sst>";

// A list of these keeps its order and may hold one name twice, which the case with two copies of a
// sheet needs; a map would allow neither.
struct Member {
  std::string name;
  std::string data;
};

std::string zip_of(const std::vector<Member>& members) {
  MemorySink sink;
  // A member is begun, written and ended before the next one begins, and finish() comes once after
  // the last. The bytes are taken from the sink only after that, when the zip is complete.
  ZipWriter zip(sink);
  for (const Member& member : members) {
    zip.begin_member(member.name);
    zip.write(member.data.data(), member.data.size());
    zip.end_member();
  }
  zip.finish();
  return sink.bytes();
}

std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The parts that lead to the sheets: the package's relationships, the workbook, and its
// relationships.
struct BookParts {
  std::string package_relationships = package_rels_xml;
  std::string workbook = workbook_xml;
  std::string relationships = workbook_rels_xml;
  std::string shared_strings = shared_strings_xml;
};

// The workbook part with <calcPr fullCalcOnLoad="`value`"/>: "1" asks the spreadsheet to
// compute every formula again when it opens the workbook, as XlsxWriter writes it.
BookParts computed_on_load(const std::string& value) {
  BookParts parts;
  // Inserted just before the closing tag, after the list of sheets. The value is passed as text
  // because "1", "true" and "0" are all tried.
  parts.workbook.insert(parts.workbook.rfind("</workbook>"),
                        "<calcPr calcId=\"191029\" fullCalcOnLoad=\"" + value + "\"/>");
  return parts;
}

// A workbook whose sheet2.xml holds `sheet_data` (the rows, as XML), found through `parts`;
// its sheet1.xml holds a 7, and a chart sheet and a dialog sheet are there too.
std::string workbook_of(const std::string& sheet_data, const std::string& before = "",
                        const std::string& after = "", const BookParts& parts = {}) {
  const std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
      before + "<sheetData>" + sheet_data + "</sheetData>" + after + "</worksheet>";
  return zip_of({{"[Content_Types].xml", content_types_xml},
                 {"_rels/.rels", parts.package_relationships},
                 {"xl/workbook.xml", parts.workbook},
                 {"xl/_rels/workbook.xml.rels", parts.relationships},
                 {"xl/worksheets/sheet1.xml",
                  "<worksheet><sheetData><row><c><v>7</v></c></row>"
                  "</sheetData></worksheet>"},
                 {"xl/worksheets/sheet2.xml", sheet},
                 {"xl/chartsheets/sheet1.xml", "<chartsheet><drawing r:id=\"rId1\"/></chartsheet>"},
                 {"xl/dialogsheets/sheet1.xml", "<dialogsheet><sheetData/></dialogsheet>"},
                 {"xl/sharedStrings.xml", parts.shared_strings}});
}

// A workbook part whose <sheets> are `sheets`.
std::string workbook_part(const std::string& sheets) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets>" +
         sheets + "</sheets></workbook>";
}

// A relationship of Excel's type `type` ("worksheet", "chartsheet", ...).
std::string relationship(const std::string& id, const std::string& type,
                         const std::string& target) {
  // The type is completed from its last word, so that a case can speak of a "worksheet" or a
  // "chartsheet". The id and the target go in unescaped, which lets cases put character references
  // into them.
  return "<Relationship Id=\"" + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
         "\" Target=\"" + target + "\"/>";
}

// A relationships part that holds `relationships`.
std::string relationships_part(const std::string& relationships) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

// The workbook's relationships as Excel writes them, with a chart sheet's and a dialog
// sheet's.
std::string book_relationships() {
  // The ids leave out rId3 and are not in the order in which cases list the sheets, so a sheet can
  // only be found by following its id.
  return relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
         relationship("rId2", "worksheet", "worksheets/sheet2.xml") +
         relationship("rId4", "sharedStrings", "sharedStrings.xml") +
         relationship("rId5", "chartsheet", "chartsheets/sheet1.xml") +
         relationship("rId6", "dialogsheet", "dialogsheets/sheet1.xml");
}

// How a cell is written: its value's text (as in the CSV) becomes the XML of a cell at
// `column` (1-based) and `row`.
using CellStyle = std::function<std::string(const std::string& value, int column, int row)>;

// The rows of a CSV as sheet XML, every cell written in `style`.
std::string sheet_rows(const std::string& csv, const CellStyle& style) {
  // Rows are numbered from 1 in the order of the lines, so sheet row 5 is the first pixel row, as
  // in the CSV. The spans attribute says 1:3 even for the palette's 256 cells; it is a hint, and
  // the cells themselves decide.
  std::string xml;
  int row = 0;
  std::size_t start = 0;
  while (start < csv.size()) {
    // Each line, the last included, has to end with a line end: the next start is computed from
    // the position found here, and the loop relies on it to reach the end of the text.
    const std::size_t end = csv.find('\n', start);
    const std::string line = csv.substr(start, end - start);
    start = end + 1;
    xml += "<row r=\"" + std::to_string(++row) + "\" spans=\"1:3\">";
    int column = 0;
    // Goes on while `from` equals the length, so the empty field after a last comma is visited
    // too: "7,," gives three cells, the last two with an empty value. An empty line gives one
    // empty cell.
    for (std::size_t from = 0; from <= line.size();) {
      std::size_t comma = line.find(',', from);
      if (comma == std::string::npos) comma = line.size();
      xml += style(line.substr(from, comma - from), ++column, row);
      from = comma + 1;
    }
    xml += "</row>";
  }
  return xml;
}

// Column 2 of row 6 gives "B6". Both numbers start at 1.
std::string cell_ref(int column, int row) { return column_letters(column) + std::to_string(row); }

// Sheet XML with every row's number written as a character reference.
std::string referenced_names(std::string rows) {
  for (std::size_t at = 0; (at = rows.find("<row r=\"", at)) != std::string::npos;) {
    // Steps over the 8 characters of `<row r="` to the first digit of the number. The search goes
    // on from there, so a row is not found a second time.
    at += 8;
    const std::size_t end = rows.find('"', at);
    std::string number;
    // to_string() gets the character's code, not the digit's value: row 12 becomes "&#49;&#50;".
    for (const char digit : rows.substr(at, end - at)) number += "&#" + std::to_string(digit) + ";";
    rows.replace(at, end - at, number);
  }
  return rows;
}

struct WorkbookForm {
  std::string name;
  std::string workbook;
};
NAMED_CASE(WorkbookForm)

std::vector<WorkbookForm> workbook_forms() {
  const std::string csv = csv_of(small_picture());
  const auto plain = [](const std::string& value, int, int) {
    return "<c><v>" + value + "</v></c>";
  };
  // As Excel writes: every cell named, a style and the number type on some.
  const auto excel = [](const std::string& value, int column, int row) {
    return "<c r=\"" + cell_ref(column, row) + "\"" + (column % 2 == 0 ? " s=\"1\"" : "") +
           (column % 3 == 0 ? " t=\"n\"" : "") + "><v>" + value + "</v></c>";
  };
  // The same numbers as XML may hold them.
  const auto scientific = [](const std::string& value, int, int row) {
    const int number = std::stoi(value);
    std::string text = value;
    if (row > 4 && number == 200) text = "2E2";
    if (row > 4 && number == 12) text = "1.2E+1";
    if (row > 4 && number == 1) text = "1.000";
    if (row == 2 && number == 100) text = "10000E-2";
    if (row == 3 && number == 0) text = "-0";
    return "<c><v>" + text + "</v></c>";
  };
  // Every pixel a formula with its cached value.
  const auto formulas = [](const std::string& value, int column, int row) {
    if (row < 5) return "<c><v>" + value + "</v></c>";
    return "<c r=\"" + cell_ref(column, row) + "\"><f>" + cell_ref(column, 2) + "*0+" + value +
           "</f><v>" + value + "</v></c>";
  };
  // With an XML prefix on every element, and blanks and a comment between them.
  const auto prefixed = [](const std::string& value, int, int) {
    return "<x:c>\n  <x:v>" + value + "</x:v><!-- checked --></x:c>";
  };
  std::string prefixed_rows = sheet_rows(csv, prefixed);
  for (std::size_t at = 0; (at = prefixed_rows.find("<row", at)) != std::string::npos;) {
    prefixed_rows.insert(at + 1, "x:");
  }
  for (std::size_t at = 0; (at = prefixed_rows.find("</row", at)) != std::string::npos; at += 4) {
    prefixed_rows.insert(at + 2, "x:");
  }
  const std::string prefixed_sheet =
      "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/"
      "spreadsheetml/2006/main\"><x:sheetData>" +
      prefixed_rows + "</x:sheetData></x:worksheet>";
  // Two empty fields after every line and a line of three empty fields after the last row,
  // each an empty text cell: `<c r="..."` and `empty`.
  std::string padded_csv;
  for (std::size_t start = 0; start < csv.size();) {
    const std::size_t end = csv.find('\n', start);
    padded_csv += csv.substr(start, end - start) + ",,\n";
    start = end + 1;
  }
  padded_csv += ",,\n";
  const auto padded_with = [&](const std::string& empty) {
    return workbook_of(sheet_rows(padded_csv, [&](const std::string& value, int column, int row) {
      const std::string start = "<c r=\"" + cell_ref(column, row) + "\"";
      return value.empty() ? start + empty : start + "><v>" + value + "</v></c>";
    }));
  };
  // The picture's sheet, its relationship's target `target`.
  const auto with_sheet_target = [&](const std::string& target) {
    return workbook_of(
        sheet_rows(csv, plain), "", "",
        {package_rels_xml, workbook_xml,
         relationships_part(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                            relationship("rId2", "worksheet", target) +
                            relationship("rId4", "sharedStrings", "sharedStrings.xml"))});
  };
  // Upright, as palgrid writes it: the top-down marker in C1 ("M" here), the pixel rows from
  // the picture's top row down; the marker inline, or a shared string as a spreadsheet saves
  // it.
  Picture upright = small_picture();
  std::reverse(upright.rows.begin(), upright.rows.end());
  std::string upright_csv = csv_of(upright);
  upright_csv.replace(0, upright_csv.find('\n'), "3,2,M");
  const auto marked = [](const std::string& marker) {
    return [marker](const std::string& value, int, int) {
      return value == "M" ? marker : "<c><v>" + value + "</v></c>";
    };
  };
  return {
      {"AsPalgridWritesIt",
       workbook_of(sheet_rows(upright_csv, marked("<c t=\"inlineStr\"><is>"
                                                  "<t>top-down</t></is></c>")))},
      {"UprightWithTheMarkerShared",
       workbook_of(sheet_rows(upright_csv, marked("<c r=\"C1\" t=\"s\"><v>9</v></c>")))},
      {"InFileOrderWithoutTheMarker", workbook_of(sheet_rows(csv, plain))},
      {"AsExcelWritesIt", workbook_of(sheet_rows(csv, excel),
                                      "<dimension ref=\"A1:IV6\"/><sheetViews><sheetView "
                                      "workbookViewId=\"0\"/></sheetViews>",
                                      "<pageMargins left=\"0.7\" right=\"0.7\"/>")},
      {"NumbersByTheirValue", workbook_of(sheet_rows(csv, scientific))},
      {"FormulasByTheirCachedValue", workbook_of(sheet_rows(csv, formulas))},
      {"FormulasWhereNoneIsToBeComputedAgain",
       workbook_of(sheet_rows(csv, formulas), "", "", computed_on_load("0"))},
      // Rows of nothing but empty cells, and rows left out, after the last pixel row.
      {"EmptyRowsAndCellsAfterTheLastRow",
       workbook_of(sheet_rows(csv, excel) +
                   "<row r=\"8\"><c r=\"A8\" s=\"2\"/><c r=\"C8\" s=\"2\"></c></row>"
                   "<row r=\"12\" spans=\"1:3\"/>")},
      // Numbers written with character references.
      {"CharacterReferences", workbook_of(sheet_rows(csv,
                                                     [](const std::string& value, int, int) {
                                                       std::string text;
                                                       for (const char digit : value)
                                                         text += "&#" + std::to_string(digit) + ";";
                                                       return "<c><v>" + text + "</v></c>";
                                                     }))},
      // Comments with quotes in them, a great many comments, processing instructions, and
      // elements of other kinds in the rows.
      {"CommentsAndOtherElements",
       workbook_of(sheet_rows(csv,
                              [](const std::string& value, int column, int) {
                                return "<c><v>" + value + "</v></c>" +
                                       (column == 2 ? "<x14:note a='>'></x14:note><?pi x?>" : "");
                              }) +
                       repeated("<!---->", 300000),
                   "<!-- don't edit \"this\" -->")},
      // A zip that was added to holds two copies of the sheet: the later one counts.
      {"LaterOfTwoCopies", zip_of({{"_rels/.rels", package_rels_xml},
                                   {"xl/workbook.xml", workbook_xml},
                                   {"xl/_rels/workbook.xml.rels", workbook_rels_xml},
                                   {"xl/worksheets/sheet2.xml",
                                    "<worksheet><sheetData><row><c><v>9</v></c></row>"
                                    "</sheetData></worksheet>"},
                                   {"xl/worksheets/sheet2.xml", prefixed_sheet}})},
      {"WithPrefixes", zip_of({{"_rels/.rels", package_rels_xml},
                               {"xl/workbook.xml", workbook_xml},
                               {"xl/_rels/workbook.xml.rels", workbook_rels_xml},
                               {"xl/worksheets/sheet2.xml", prefixed_sheet}})},
      // Empty text cells after the last value of every line, and a line of them after the
      // last row, as pandas writes its missing values: padding, as in a CSV.
      // Sheets of other kinds before the worksheet, which is the one read.
      {"ChartSheetAndDialogSheetFirst",
       workbook_of(sheet_rows(csv, plain), "", "",
                   {package_rels_xml,
                    workbook_part("<sheet name=\"chart\" sheetId=\"3\" r:id=\"rId5\"/>"
                                  "<sheet name=\"dialog\" sheetId=\"4\" r:id=\"rId6\"/>"
                                  "<sheet name=\"picture\" sheetId=\"2\" r:id=\"rId2\"/>"
                                  "<sheet name=\"notes\" sheetId=\"1\" r:id=\"rId1\"/>"),
                    relationships_part(book_relationships())})},
      // Targets with "." and ".." in them, which name the same parts.
      {"SheetTargetFromItsOwnFolder", with_sheet_target("./worksheets/sheet2.xml")},
      {"SheetTargetThroughTheFolderAbove", with_sheet_target("../xl/worksheets/sheet2.xml")},
      {"SheetTargetThereAndBack", with_sheet_target("worksheets/./../worksheets/./sheet2.xml")},
      {"WorkbookTargetFromItsOwnFolder",
       workbook_of(
           sheet_rows(csv, plain), "", "",
           {relationships_part(relationship("rId1", "officeDocument", "./xl/workbook.xml"))})},
      // Character references in the cells' and rows' names, the sheet's relationship and its
      // target.
      {"CharacterReferencesInNames",
       workbook_of(referenced_names(sheet_rows(csv,
                                               [](const std::string& value, int column, int row) {
                                                 return "<c r=\"&#" +
                                                        std::to_string(column_letters(column)[0]) +
                                                        ";" + column_letters(column).substr(1) +
                                                        std::to_string(row) + "\"><v>" + value +
                                                        "</v></c>";
                                               })))},
      {"CharacterReferencesInRelationships",
       workbook_of(sheet_rows(csv, plain), "", "",
                   {package_rels_xml,
                    workbook_part("<sheet name=\"picture\" sheetId=\"2\" r:id=\"rId&#50;\"/>"),
                    relationships_part(
                        relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                        relationship("rI&#x64;2", "worksheet", "worksheets/sheet&#50;.xml"))})},
      // Attributes of other namespaces, which are not the cell's type and name nor the
      // sheet's relationship; and that relationship's namespace under other prefixes.
      {"AttributesOfOtherNamespaces",
       workbook_of(sheet_rows(csv,
                              [](const std::string& value, int, int) {
                                return "<c xmlns:x=\"urn:other\" x:t=\"s\" x:r=\"ZZ9\"><v>" +
                                       value + "</v></c>";
                              }),
                   "", "",
                   {package_rels_xml,
                    workbook_part("<sheet name=\"picture\" sheetId=\"2\" xmlns:o=\"urn:other\" "
                                  "o:id=\"rId1\" r:id=\"rId2\"/>")})},
      {"RelationshipUnderAnotherPrefix",
       workbook_of(sheet_rows(csv, plain), "", "",
                   {package_rels_xml,
                    workbook_part("<sheet name=\"notes\" xmlns:rel=\"http://"
                                  "schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                                  "rel:id=\"rId2\"/>")})},
      {"RelationshipOfTheStrictNamespace",
       workbook_of(sheet_rows(csv, plain), "", "",
                   {package_rels_xml,
                    workbook_part("<sheet name=\"notes\" xmlns:p=\"http://purl.oclc.org/ooxml/"
                                  "officeDocument/relationships\" p:id=\"rId2\"/>")})},
      {"PaddedWithEmptyInlineText", padded_with(" t=\"inlineStr\"></c>")},
      {"PaddedWithInlineTextOfNothing", padded_with(" t=\"inlineStr\"><is><t></t></is></c>")},
      {"PaddedWithEmptyInlineTextElement", padded_with(" t=\"inlineStr\"><is/></c>")},
      {"PaddedWithEmptyInlineTextCell", padded_with(" t=\"inlineStr\"/>")},
      {"PaddedWithEmptySharedElement", padded_with(" t=\"s\"><v>5</v></c>")},
      {"PaddedWithSharedTextOfNothing", padded_with(" t=\"s\"><v>6</v></c>")},
      {"PaddedWithSharedTextOfOnlyAReading", padded_with(" t=\"s\"><v>7</v></c>")},
  };
}

class WorkbookForms : public ::testing::TestWithParam<WorkbookForm> {};

// The expected values are those of the CSV forms with another source name: the workbook is a
// further way to save the same picture, and the console does not mention the difference.
TEST_P(WorkbookForms, GiveTheSameBitmap) {
  TempDir dir;
  write_file(dir.file("in.xlsx"), GetParam().workbook);
  const RunResult result = run_gridpal(dir.path(), {"in.xlsx", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.xlsx", "out.bmp") + gridpal_size_line(3, 2) +
                               progress_rows(2) + "\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(small_picture()));
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.xlsx", "out.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Workbooks, WorkbookForms, ::testing::ValuesIn(workbook_forms()),
                         case_name);

// The small picture's workbook, with the pixel cell at row 6 (the second pixel row), column B
// (or the cell at `at_column` and `at_row`) written as `cell`.
std::string workbook_with_pixel(const std::string& cell, int at_column = 2, int at_row = 6,
                                const BookParts& parts = {}) {
  const std::string csv = csv_of(small_picture());
  return workbook_of(sheet_rows(csv,
                                [&](const std::string& value, int column, int row) {
                                  // The whole cell is replaced, its name included, so a case can
                                  // also misname it, change its type or, with an empty string,
                                  // leave it out. The other cells carry names, which is why a
                                  // missing B6 is seen as a gap and does not shift C6 to the left.
                                  if (row == at_row && column == at_column) return cell;
                                  return "<c r=\"" + cell_ref(column, row) + "\"><v>" + value +
                                         "</v></c>";
                                }),
                     "", "", parts);
}

struct WorkbookRefusal {
  // The place, when there is one, names line and column as for a CSV, because row and column of
  // the sheet are the same as line and field.
  std::string name;
  std::string workbook;
  std::string where;   // as in RefusalCase; empty: a problem of the workbook, not of a cell
  std::string reason;  // UTF-8
  int status = 0;
  // For a workbook that turns out to be broken only in the middle of its rows: it names no cell,
  // but the size line and the counter are already on the console.
  bool rows_shown = false;   // the size line and the row counter come first
  // Needed because a filled `where` otherwise implies that the size line was shown.
  bool on_line_one = false;  // a refusal of line 1, before the size line
};
NAMED_CASE(WorkbookRefusal)

std::vector<WorkbookRefusal> workbook_refusals() {
  const char* const not_workbook =
      "変換元のファイルはzipファイルで、ExcelやCalcのブック（.xlsx、.ods）ではありません。\n";
  const char* const broken = "変換元のブックは壊れていて読み取れません。\n";
  const char* const no_sheet = "変換元のブックにはワークシートがありません。\n";
  const std::string good = workbook_with_pixel("<c r=\"B6\"><v>9</v></c>");
  // The sheet's data with one byte changed: it inflates to other bytes or not at all.
  std::string damaged = good;
  const std::size_t sheet_data = damaged.find("xl/worksheets/sheet2.xml") + 24 + 200;
  damaged[sheet_data] = static_cast<char>(damaged[sheet_data] ^ 0x5A);
  std::string encrypted = good;
  for (std::size_t at = 0; (at = encrypted.find("PK\x01\x02", at)) != std::string::npos; ++at) {
    encrypted[at + 8] = '\x01';  // every member flagged as encrypted in the directory
  }
  const std::string empty_workbook =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheets/></workbook>";
  return {
      {"SharedText", workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>0</v></c>"), "6,2,B,abc",
       text_reason, 5},
      {"SharedRichTextWithoutItsReading", workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>1</v></c>"),
       "6,2,B,rich ", text_reason, 5},
      {"SharedJapanese", workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>3</v></c>"), "6,2,B,U+8272",
       text_reason, 5},
      {"SharedEscapes", workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>4</v></c>"), "6,2,B,<a&b>",
       text_reason, 5},
      {"InlineText", workbook_with_pixel("<c r=\"B6\" t=\"inlineStr\"><is><t>7x</t></is></c>"),
       "6,2,B,7x", text_reason, 5},
      {"TruthValue", workbook_with_pixel("<c r=\"B6\" t=\"b\"><v>1</v></c>"), "6,2,B,TRUE",
       value_reason, 5},
      {"Error", workbook_with_pixel("<c r=\"B6\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"),
       "6,2,B,#DIV/0!", value_reason, 5},
      {"FormulaText", workbook_with_pixel("<c r=\"B6\" t=\"str\"><f>\"a\"</f><v>a</v></c>"),
       "6,2,B,a", text_reason, 5},
      {"FormulaWithoutValue", workbook_with_pixel("<c r=\"B6\"><f>A6+1</f></c>"), "6,2,B,=A6+1",
       value_reason, 5},
      {"FormulaOf256", workbook_with_pixel("<c r=\"B6\"><f>A6+255</f><v>256</v></c>"), "6,2,B,256",
       value_reason, 5},
      {"Fraction", workbook_with_pixel("<c r=\"B6\"><v>12.5</v></c>"), "6,2,B,12.5", value_reason,
       5},
      {"Negative", workbook_with_pixel("<c r=\"B6\"><v>-1</v></c>"), "6,2,B,-1", value_reason, 5},
      // A number cell with a character that is no part of a number: its text, as a text
      // cell's is shown.
      {"FullWidthDigit", workbook_with_pixel("<c r=\"B6\"><v>\xEF\xBC\x99</v></c>"), "6,2,B,U+FF19",
       value_reason, 5},
      {"ByteOrderMarkBeforeADigit", workbook_with_pixel("<c r=\"B6\"><v>&#xFEFF;3</v></c>"),
       "6,2,B,U+FEFF3", value_reason, 5},
      // Formulas whose saved values the workbook itself asks to compute again.
      {"FormulaToComputeAgain",
       workbook_with_pixel("<c r=\"B6\"><f>A6+1</f><v>0</v></c>", 2, 6, computed_on_load("1")),
       "6,2,B,=A6+1", stale_formula, 5},
      {"FormulaToComputeAgainTrue",
       workbook_with_pixel("<c r=\"B6\"><f>A6+1</f><v>0</v></c>", 2, 6, computed_on_load("true")),
       "6,2,B,=A6+1", stale_formula, 5},
      {"WidthFormulaToComputeAgain",
       workbook_with_pixel("<c r=\"A1\"><f>1+2</f><v>3</v></c>", 1, 1, computed_on_load("1")),
       "1,1,A,=1+2", stale_formula, 4, false, true},
      {"TextOfAFormulaToComputeAgain",
       workbook_with_pixel("<c r=\"B6\" t=\"str\"><f>\"a\"</f><v>a</v></c>", 2, 6,
                           computed_on_load("1")),
       "6,2,B,=\"a\"", stale_formula, 5},
      {"ByteOrderMarkBeforeTheWidth", workbook_with_pixel("<c r=\"A1\"><v>&#xFEFF;3</v></c>", 1, 1),
       "1,1,A,U+FEFF3", size_reason, 4, false, true},
      {"ControlCharacterAfterADigit", workbook_with_pixel("<c r=\"B6\"><v>3&#x1;</v></c>"),
       "6,2,B,3\\x01", value_reason, 5},
      {"MissingCell", workbook_with_pixel(""), "6,2,B,", value_reason, 5},
      {"SharedTextWithoutAnIndex", workbook_with_pixel("<c r=\"B6\" t=\"s\"><v></v></c>"), "6,2,B,",
       text_reason, 5},
      {"SharedTextAfterEmptyOnes", workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>8</v></c>"),
       "6,2,B,after", text_reason, 5},
      // An empty text cell is an empty cell: before a value, a missing value; at the end of a
      // row, a row short of values.
      {"EmptyInlineTextBeforeAValue", workbook_with_pixel("<c r=\"B6\" t=\"inlineStr\"><is/></c>"),
       "6,2,B,", value_reason, 5},
      {"EmptyInlineTextEndingARow", workbook_with_pixel("<c r=\"C6\" t=\"inlineStr\"></c>", 3),
       "6,3,C,", row_reason, 6},
      {"EmptySharedTextEndingARow", workbook_with_pixel("<c r=\"C6\" t=\"s\"><v>6</v></c>", 3),
       "6,3,C,", row_reason, 6},
      {"SharedTextOfAHugeIndex",
       workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>99999999999999999999</v></c>"),
       "6,2,B,99999999999999999999", text_reason, 5},
      // A value longer than what is kept of it: no number, whatever its digits say.
      {"ValueOfOver1000Digits",
       workbook_with_pixel("<c r=\"B6\"><v>" + std::string(1100, '0') + "7</v></c>"),
       "6,2,B," + std::string(40, '0') + "...", value_reason, 5},
      {"CellOutOfOrder", workbook_with_pixel("<c r=\"A6\"><v>9</v></c>"), "", broken, 11, true},
      {"CellOfAnotherRow", workbook_with_pixel("<c r=\"B7\"><v>9</v></c>"), "", broken, 11, true},
      {"UnclosedRow", workbook_with_pixel("<c r=\"B6\"><v>9</v></c></row><row r=\"9\">"), "",
       broken, 11, true},
      {"DocumentType", workbook_of("", "<!DOCTYPE x [<!ENTITY a \"1\">]>"), "", broken, 11},
      {"DamagedData", damaged, "", broken, 11},
      {"CutShort", good.substr(0, good.size() - 30), "", broken, 11},
      {"ZipOfFourBytes", std::string("PK\x03\x04", 4), "", broken, 11},
      {"Encrypted", encrypted, "",
       "変換元のブックはパスワードで保護されています。表計算ソフトでパスワードを外して"
       "保存してください。\n",
       11},
      {"ZipOfText", zip_of({{"notes.txt", "3,2\n"}}), "", not_workbook, 10},
      // An OpenDocument file of another kind is no workbook; a spreadsheet's content.xml must
      // be XML that ends.
      {"OpenDocumentText",
       zip_of({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}}),
       "", not_workbook, 10},
      {"OpenDocumentWithoutContent",
       zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}), "", no_sheet, 11},
      {"OpenDocumentWithoutATable",
       zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml", "<x/>"}}),
       "", broken, 11},
      {"NoSheet", zip_of({{"_rels/.rels", package_rels_xml}, {"xl/workbook.xml", empty_workbook}}),
       "", no_sheet, 11},
      {"OnlyAChartSheetAndADialogSheet",
       workbook_of("<row><c><v>3</v></c></row>", "", "",
                   {package_rels_xml,
                    workbook_part("<sheet name=\"chart\" sheetId=\"3\" r:id=\"rId5\"/>"
                                  "<sheet name=\"dialog\" sheetId=\"4\" r:id=\"rId6\"/>"),
                    relationships_part(book_relationships())}),
       "", no_sheet, 11},
      {"SheetPartMissing",
       zip_of({{"_rels/.rels", package_rels_xml},
               {"xl/workbook.xml", workbook_xml},
               {"xl/_rels/workbook.xml.rels", workbook_rels_xml}}),
       "", no_sheet, 11},
  };
}

class WorkbookRefusals : public ::testing::TestWithParam<WorkbookRefusal> {};

TEST_P(WorkbookRefusals, SayWhatIsWrongAndLeaveTheOldBitmap) {
  const WorkbookRefusal& c = GetParam();
  std::string expected = gridpal_name_lines("in.xlsx", "out.bmp");
  if ((!c.where.empty() || c.rows_shown) && !c.on_line_one)
    expected += gridpal_size_line(3, 2) + progress_rows(2) + "\r";
  if (!c.where.empty()) expected += where_line(c.where);
  // The reason and the closing line end every one of these outputs; the check then compares
  // status, old bitmap and folder as it does for a CSV.
  expect_refused_leaving_nothing("in.xlsx", c.workbook, expected + shown(c.reason) + run_stopped(),
                                 c.status);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, WorkbookRefusals, ::testing::ValuesIn(workbook_refusals()),
                         case_name);

// ---- What a workbook may make gridpal read besides its cells. ----

// The sheet's XML outside its cells, and the shared strings, past their limit: a small zip
// that inflates to more than any spreadsheet writes is refused as broken, and one just under
// the limit reads. The workbooks are made here, not with the other cases, as they are large.
TEST(WorkbookLimits, XmlPastTheLimitIsBrokenAndJustUnderItReads) {
  constexpr std::size_t mib = std::size_t{1024} * 1024;
  const std::string csv = csv_of(small_picture());
  const std::string rows = sheet_rows(
      csv, [](const std::string& value, int, int) { return "<c><v>" + value + "</v></c>"; });
  const std::string extension = "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"/>";
  const std::string strings_start = "<sst><si><t>abc</t></si>";
  const std::string size_line = gridpal_size_line(3, 2);
  const std::string rows_console = size_line + progress_rows(2) + "\r";
  struct LimitCase {
    const char* name;
    std::string workbook;
    bool read;            // else refused as broken
    std::string console;  // before the refusal's line, after the name lines
  };
  const LimitCase cases[] = {
      {"UnknownElementsBeforeTheCells",
       workbook_of(
           rows, "<extLst>" + repeated(extension, int(65 * mib / extension.size())) + "</extLst>"),
       false, ""},
      {"BlanksAfterTheCells", workbook_of(rows, "", std::string(65 * mib, ' ')), false,
       rows_console},
      // After line 1, which is read before the rows are counted.
      {"BlanksBetweenTheRows",
       workbook_of(rows.substr(0, rows.size() / 2) + std::string(65 * mib, '\n') +
                   rows.substr(rows.size() / 2)),
       false, size_line},
      {"BlanksJustUnderTheLimit", workbook_of(rows, std::string(63 * mib, ' ')), true,
       rows_console},
      {"SharedStringsPastTheLimit",
       workbook_of(rows, "", "",
                   {package_rels_xml, workbook_xml, workbook_rels_xml,
                    strings_start + std::string(65 * mib, ' ') + "</sst>"}),
       false, ""},
      {"SharedStringsJustUnderTheLimit",
       workbook_of(rows, "", "",
                   {package_rels_xml, workbook_xml, workbook_rels_xml,
                    strings_start + std::string(63 * mib, ' ') + "</sst>"}),
       true, rows_console},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.workbook.size(), 2 * mib);
    const std::string names = gridpal_name_lines("in.xlsx", "out.bmp");
    if (c.read) {
      TempDir dir;
      write_file(dir.file("in.xlsx"), c.workbook);
      const RunResult result = run_gridpal(dir.path(), {"in.xlsx", "out.bmp"});
      EXPECT_EQ(result.output, names + c.console);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(small_picture()));
      continue;
    }
    expect_refused_leaving_nothing(
        "in.xlsx", c.workbook,
        names + c.console + shown("変換元のブックは壊れていて読み取れません。\n") + run_stopped(),
        11);
  }
}

// ---- Workbooks through a pipe, which gridpal reads from a copy beside the bitmap. ----

// How a workbook comes to gridpal without a file that it can seek in.
enum class Pipe { fifo, standard_input };

std::string piped_source_name(Pipe pipe) { return pipe == Pipe::fifo ? "in.xlsx" : "/dev/stdin"; }

// Runs gridpal in `dir` on `workbook` through `pipe` (the FIFO in.xlsx, filled by a child),
// onto `target`.
RunResult run_through_pipe(const TempDir& dir, Pipe pipe, const std::string& workbook,
                           const std::string& target, std::vector<std::string> environment = {}) {
  RunOptions options;
  options.command = gridpal_command();
  options.directory = dir.path();
  options.operands = {piped_source_name(pipe), target};
  options.environment = std::move(environment);
  if (pipe == Pipe::standard_input) {
    options.input = workbook;
    options.input_through_pipe = true;
    return run_palgrid(options);
  }
  const std::string fifo = dir.file("in.xlsx");
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int end = open(fifo.c_str(), O_WRONLY);
    for (std::size_t at = 0; end >= 0 && at < workbook.size();) {
      const ssize_t put = write(end, workbook.data() + at, workbook.size() - at);
      if (put <= 0) _exit(1);
      at += static_cast<std::size_t>(put);
    }
    _exit(0);
  }
  RunResult result = run_palgrid(options);
  int status = 0;
  waitpid(writer, &status, 0);
  return result;
}

struct PipedCase {
  std::string name;
  std::string workbook;
  std::string target;
  std::string console;  // after the name lines
  int status = 0;
  bool written = false;    // out.bmp is the small picture's bitmap; else the old one stays
  bool as_by_name = true;  // the same console as the workbook read by its name
};
NAMED_CASE(PipedCase)

// An .ods of the small picture with cell (`at_column`, `at_row`) given: in the section of the
// OpenDocument spreadsheets below.
std::string ods_with_pixel(const std::string& cell, int at_column = 2, int at_row = 6);

std::vector<PipedCase> piped_cases() {
  const std::string good = workbook_with_pixel("<c r=\"B6\"><v>7</v></c>");
  const std::string rows = gridpal_size_line(3, 2) + progress_rows(2) + "\r";
  return {
      {"Workbook", good, "out.bmp", rows, 0, true},
      {"OpenDocument",
       ods_with_pixel("<table:table-cell office:value-type=\"float\" office:value=\"7\"/>"),
       "out.bmp", rows, 0, true},
      // The shared strings are read from the copy too, after the sheet.
      {"SharedText", workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>0</v></c>"), "out.bmp",
       rows + where_line("6,2,B,abc") + shown(text_reason) + run_stopped(), 5},
      {"CutShort", good.substr(0, good.size() - 30), "out.bmp",
       shown("変換元のブックは壊れていて読み取れません。\n") + run_stopped(), 11},
      // The copy cannot be made where the bitmap cannot: told before the sheet is read.
      {"BitmapInAMissingFolder", good, "no/out.bmp",
       open_failed("no/out.bmp") + shown(no_folder_reason) + run_stopped(), 3, false, false},
  };
}

class PipedWorkbooks : public ::testing::TestWithParam<PipedCase> {};

TEST_P(PipedWorkbooks, AreReadAsByNameAndLeaveNoCopy) {
  if (testing_windows_build()) GTEST_SKIP() << "made with the Linux calls";
  const PipedCase& c = GetParam();
  TempDir by_name;
  write_file(by_name.file("in.xlsx"), c.workbook);
  const RunResult named = run_gridpal(by_name.path(), {"in.xlsx", c.target});
  for (const Pipe pipe : {Pipe::fifo, Pipe::standard_input}) {
    const std::string source = piped_source_name(pipe);
    SCOPED_TRACE(source);
    TempDir dir;
    write_file(dir.file("out.bmp"), old_bitmap);
    const RunResult result = run_through_pipe(dir, pipe, c.workbook, c.target);
    const std::string names = gridpal_name_lines(source, c.target);
    EXPECT_EQ(result.output, names + c.console);
    EXPECT_EQ(result.status, c.status);
    if (c.as_by_name) {
      EXPECT_EQ(result.output.substr(names.size()),
                named.output.substr(gridpal_name_lines("in.xlsx", c.target).size()));
      EXPECT_EQ(result.status, named.status);
    }
    EXPECT_EQ(read_file(dir.file("out.bmp")), c.written ? bitmap_of(small_picture()) : old_bitmap);
    std::set<std::string> left = {"out.bmp"};
    if (pipe == Pipe::fifo) left.insert("in.xlsx");
    EXPECT_EQ(folder_names(dir.path()), left);
  }
}

INSTANTIATE_TEST_SUITE_P(Workbooks, PipedWorkbooks, ::testing::ValuesIn(piped_cases()), case_name);

// A full disk while the workbook is copied: told as every other failed write of the bitmap,
// by the write-failure line alone.
TEST(PipedWorkbooks, AFailedCopyIsAFailedWriteAndLeavesTheOldBitmap) {
  if (testing_windows_build()) GTEST_SKIP() << "the shim replaces fwrite of the Linux C library";
  TempDir dir;
  write_file(dir.file("out.bmp"), old_bitmap);
  const RunResult result =
      run_through_pipe(dir, Pipe::fifo, workbook_with_pixel("<c r=\"B6\"><v>7</v></c>"), "out.bmp",
                       {std::string("LD_PRELOAD=") + FAULT_SHIM, "PALGRID_FAIL_FWRITE_AT=1",
                        "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.xlsx", "out.bmp") + write_failed("out.bmp"));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.xlsx", "out.bmp"}));
}

// Ended while it copies a workbook that comes through a FIFO, half of it written.
TEST(PipedWorkbooks, AnInterruptedCopyIsRemoved) {
  if (testing_windows_build()) GTEST_SKIP() << "Windows cannot remove a file that is open";
#ifdef PALGRID_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer holds a signal back while the program waits in a read";
#endif
  TempDir dir;
  write_file(dir.file("out.bmp"), old_bitmap);
  ASSERT_EQ(mkfifo(dir.file("in.xlsx").c_str(), 0600), 0);
  std::vector<std::string> words = gridpal_command();
  words.insert(words.end(), {"in.xlsx", "out.bmp"});
  const pid_t child = start_quietly(dir.path(), words);
  ASSERT_GE(child, 0);
  const int pipe_end = open(dir.file("in.xlsx").c_str(), O_WRONLY);
  ASSERT_GE(pipe_end, 0);
  const std::string workbook = workbook_with_pixel("<c r=\"B6\"><v>7</v></c>");
  const std::size_t half = workbook.size() / 2;
  ASSERT_EQ(write(pipe_end, workbook.data(), half), static_cast<ssize_t>(half));
  ASSERT_TRUE(eventually([&] { return folder_names(dir.path()).size() == 3; }));
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipe_end);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.xlsx", "out.bmp"}));
  EXPECT_EQ(read_file(dir.file("out.bmp")), old_bitmap);
}

}  // namespace

// ---- OpenDocument spreadsheets ----

namespace {

// An .ods of one table whose rows are `rows` (the XML of its table:table-row elements).
std::string ods_of(const std::string& rows) {
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
      "<office:body><office:spreadsheet><table:table table:name=\"palgrid\"><table:table-column "
      "table:number-columns-repeated=\"256\"/>" +
      rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
  return zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                 {"content.xml", content},
                 {"META-INF/manifest.xml", "<manifest:manifest/>"}});
}

// A cell as Calc writes a number: its value, its type twice, and the text it shows.
std::string calc_number(const std::string& value, int repeated = 1) {
  return "<table:table-cell" +
         (repeated > 1 ? " table:number-columns-repeated=\"" + std::to_string(repeated) + "\""
                       : std::string()) +
         " office:value-type=\"float\" office:value=\"" + value +
         "\" calcext:value-type=\"float\"><text:p>" + value + "</text:p></table:table-cell>";
}

// The table rows of `csv` as Calc writes them: a run of equal cells as one, a run of equal
// rows as one, and the sheet's empty rest; cell (`at_column`, `at_row`) is `cell` instead.
std::string calc_rows(const std::string& csv, const std::string& cell = "", int at_column = 0,
                      int at_row = 0) {
  std::vector<std::string> rows;
  int row = 0;
  for (std::size_t start = 0; start < csv.size();) {
    const std::size_t end = csv.find('\n', start);
    const std::string line = csv.substr(start, end - start);
    start = end + 1;
    ++row;
    std::vector<std::string> values;
    for (std::size_t from = 0; from <= line.size();) {
      const std::size_t comma = std::min(line.find(',', from), line.size());
      values.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    std::string xml = "<table:table-row table:style-name=\"ro1\">";
    for (std::size_t i = 0; i < values.size();) {
      std::size_t run = 1;
      while (i + run < values.size() && values[i + run] == values[i]) ++run;
      const int column = static_cast<int>(i) + 1;
      if (row == at_row && column <= at_column && at_column < column + static_cast<int>(run)) {
        for (std::size_t k = 0; k < run; ++k) {
          xml += column + static_cast<int>(k) == at_column ? cell : calc_number(values[i]);
        }
      } else if (!values[i].empty()) {
        xml += calc_number(values[i], static_cast<int>(run));
      }
      i += run;
    }
    xml += "<table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row>";
    if (!rows.empty() && rows.back().find(xml) != std::string::npos) {
      rows.back() = "<table:table-row table:number-rows-repeated=\"2\"" +
                    xml.substr(std::string("<table:table-row").size());
    } else {
      rows.push_back(xml);
    }
  }
  std::string all;
  for (const std::string& xml : rows) all += xml;
  return all +
         "<table:table-row table:number-rows-repeated=\"1048500\"><table:table-cell "
         "table:number-columns-repeated=\"16384\"/></table:table-row>";
}

struct OdsForm {
  std::string name;
  std::string workbook;
};
NAMED_CASE(OdsForm)

std::vector<OdsForm> ods_forms() {
  Picture picture = small_picture();
  picture.rows = {{7, 7, 200}, {7, 7, 200}};  // equal rows and equal cells
  const std::string csv = csv_of(picture);
  Picture upright = small_picture();
  std::reverse(upright.rows.begin(), upright.rows.end());
  std::string upright_csv = csv_of(upright);
  const std::string marker =
      "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>"
      "top-down</text:p></table:table-cell>";
  upright_csv.replace(0, upright_csv.find('\n'), "3,2,M");
  const std::string formula =
      "<table:table-cell table:formula=\"of:=[.B6]*0+7\" office:value-type=\"float\" "
      "office:value=\"7\" calcext:value-type=\"float\"><text:p>7</text:p></table:table-cell>";
  const std::string covered =
      "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"float\" "
      "office:value=\"200\"><text:p>200</text:p></table:table-cell>"
      "<table:covered-table-cell/>";
  std::string covered_csv = csv;
  covered_csv.replace(covered_csv.rfind("200"), 3, "C");
  return {
      {"AsCalcWritesIt", ods_of(calc_rows(csv))},
      {"UprightWithTheMarker", ods_of(calc_rows(upright_csv, marker, 3, 1))},
      {"AFormulaByItsValue", ods_of(calc_rows(csv, formula, 1, 6))},
      {"ACoveredCellAfterTheRow", ods_of(calc_rows(covered_csv, covered, 3, 6))},
  };
}

class OdsForms : public ::testing::TestWithParam<OdsForm> {};

TEST_P(OdsForms, GiveTheSameBitmap) {
  Picture picture = small_picture();
  picture.rows = {{7, 7, 200}, {7, 7, 200}};
  if (GetParam().name == "UprightWithTheMarker") picture = small_picture();
  TempDir dir;
  write_file(dir.file("in.ods"), GetParam().workbook);
  const RunResult result = run_gridpal(dir.path(), {"in.ods", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.ods", "out.bmp") + gridpal_size_line(3, 2) +
                               progress_rows(2) + "\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.ods", "out.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Workbooks, OdsForms, ::testing::ValuesIn(ods_forms()), case_name);

std::string ods_with_pixel(const std::string& cell, int at_column, int at_row) {
  return ods_of(calc_rows(csv_of(small_picture()), cell, at_column, at_row));
}

std::string ods_cell(const std::string& type, const std::string& value_attributes,
                     const std::string& shown) {
  return "<table:table-cell office:value-type=\"" + type + "\" " + value_attributes + "><text:p>" +
         shown + "</text:p></table:table-cell>";
}

std::vector<WorkbookRefusal> ods_refusals() {
  const char* const broken = "変換元のブックは壊れていて読み取れません。\n";
  return {
      {"Text", ods_with_pixel(ods_cell("string", "", "abc")), "6,2,B,abc", text_reason, 5},
      {"TextOutsideAscii", ods_with_pixel(ods_cell("string", "", "色")), "6,2,B,U+8272",
       text_reason, 5},
      // A number stored as text is that number: 256 is out of range, shown as the CSV's field.
      {"NumberAsText", ods_with_pixel(ods_cell("string", "", "256")), "6,2,B,256", value_reason, 5},
      {"Date", ods_with_pixel(ods_cell("date", "office:date-value=\"2024-01-31\"", "01/31/24")),
       "6,2,B,01/31/24", value_reason, 5},
      {"Time", ods_with_pixel(ods_cell("time", "office:time-value=\"PT07H00M00S\"", "07:00")),
       "6,2,B,07:00", value_reason, 5},
      {"Percentage", ods_with_pixel(ods_cell("percentage", "office:value=\"0.07\"", "7%")),
       "6,2,B,7%", value_reason, 5},
      {"Currency",
       ods_with_pixel(ods_cell("currency", "office:value=\"7\" office:currency=\"JPY\"", "¥7")),
       "6,2,B,U+00A57", value_reason, 5},
      {"TruthValue", ods_with_pixel(ods_cell("boolean", "office:boolean-value=\"true\"", "TRUE")),
       "6,2,B,TRUE", value_reason, 5},
      {"Fraction", ods_with_pixel(ods_cell("float", "office:value=\"12.5\"", "12.5")), "6,2,B,12.5",
       value_reason, 5},
      {"Above255", ods_with_pixel(ods_cell("float", "office:value=\"256\"", "256")), "6,2,B,256",
       value_reason, 5},
      {"HeightAsText", ods_with_pixel(ods_cell("string", "", "two"), 2, 1), "1,2,B,two",
       size_reason, 4, false, true},
      {"RowMissing", ods_of(calc_rows(with_rows("0,200,255\n"))), "6,1,A,", rows_reason, 7},
      {"BrokenTable",
       zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml", "<office:document-content><table:table>"}}),
       "", broken, 11, false, true},
  };
}

class OdsRefusals : public ::testing::TestWithParam<WorkbookRefusal> {};

TEST_P(OdsRefusals, SayWhatIsWrongAndLeaveTheOldBitmap) {
  const WorkbookRefusal& c = GetParam();
  std::string expected = gridpal_name_lines("in.ods", "out.bmp");
  if ((!c.where.empty() || c.rows_shown) && !c.on_line_one) {
    expected += gridpal_size_line(3, 2) + progress_rows(2) + "\r";
  }
  if (!c.where.empty()) expected += where_line(c.where);
  expect_refused_leaving_nothing("in.ods", c.workbook, expected + shown(c.reason) + run_stopped(),
                                 c.status);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, OdsRefusals, ::testing::ValuesIn(ods_refusals()), case_name);

}  // namespace

// ---- How much XML a workbook may make gridpal read: its picture's cells decide. ----

namespace {

// A zip of one member made as it is deflated: `head`, then `unit` `count` times, then
// `tail`, after the members `before` (small ones, whole).
std::string zip_with_large_member(const std::vector<Member>& before, const std::string& name,
                                  const std::string& head,
                                  const std::function<std::string(int)>& unit, int count,
                                  const std::string& tail) {
  MemorySink sink;
  ZipWriter zip(sink);
  for (const Member& member : before) {
    zip.begin_member(member.name);
    zip.write(member.data.data(), member.data.size());
    zip.end_member();
  }
  zip.begin_member(name);
  zip.write(head.data(), head.size());
  for (int i = 0; i < count; ++i) {
    const std::string piece = unit(i);
    zip.write(piece.data(), piece.size());
  }
  zip.write(tail.data(), tail.size());
  zip.end_member();
  zip.finish();
  return sink.bytes();
}

const std::vector<Member> xlsx_parts = {{"[Content_Types].xml", content_types_xml},
                                        {"_rels/.rels", package_rels_xml},
                                        {"xl/workbook.xml", workbook_xml},
                                        {"xl/_rels/workbook.xml.rels", workbook_rels_xml},
                                        {"xl/sharedStrings.xml", shared_strings_xml}};
const std::vector<Member> ods_parts = {
    {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}};
constexpr int mib = 1024 * 1024;

const char* const ods_content_start =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
const char* const ods_content_end =
    "</table:table></office:spreadsheet></office:body></office:document-content>";

// Empty cells padded with 1 MiB of blanks each after a size line of 1 x 1, 66 MiB in all:
// past what a 1 x 1 picture's sheet may hold, broken, where the cells' XML once went
// unbounded; and an .ods whose cells hold 4,000 attributes named "value" under 250
// namespaces, which each cell's look-ups pass through, broken before its size line.
TEST(WorkbookBudget, PaddedCellsAndManyLookupsAreBroken) {
  const std::string blanks(mib - 40, ' ');
  std::string declarations;
  std::string attributes;
  for (int i = 0; i < 250; ++i) {
    declarations += " xmlns:p" + std::to_string(i) + "=\"urn:x:" + std::to_string(i) + "\"";
  }
  for (int i = 0; i < 4000; ++i) attributes += " p" + std::to_string(i % 250) + ":value=\"\"";
  const std::string ods_rows_start =
      std::string(ods_content_start) + "><office:body><office:spreadsheet><table:table>";
  const std::string ods_size_row =
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
      "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>";
  const std::string size_line = gridpal_size_line(1, 1);
  struct Case {
    const char* name;
    const char* file;
    std::string workbook;
    std::string console;  // after the name lines, before the refusal's line
  };
  const Case cases[] = {
      {"PaddedCellsOfAnExcelWorkbook", "in.xlsx",
       zip_with_large_member(
           xlsx_parts, "xl/worksheets/sheet2.xml",
           "<worksheet><sheetData><row><c><v>1</v></c><c><v>1</v></c></row><row>",
           [&](int) { return "<c>" + blanks + "</c>"; }, 66, "</row></sheetData></worksheet>"),
       size_line},
      {"PaddedCellsOfAnOpenDocument", "in.ods",
       zip_with_large_member(
           ods_parts, "content.xml", ods_rows_start + ods_size_row + "<table:table-row>",
           [&](int) { return "<table:table-cell>" + blanks + "</table:table-cell>"; }, 66,
           "</table:table-row>" + std::string(ods_content_end)),
       size_line},
      {"ManyNamespacedAttributesInEachCell", "in.ods",
       zip_with_large_member(
           ods_parts, "content.xml",
           std::string(ods_content_start) + declarations +
               "><office:body><office:spreadsheet><table:table><table:table-row>",
           [&](int) { return "<table:table-cell" + attributes + "/>"; }, 1000,
           "</table:table-row>" + std::string(ods_content_end)),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.workbook.size(), std::size_t{2} * mib);
    expect_refused_leaving_nothing(c.file, c.workbook,
                                   gridpal_name_lines(c.file, "out.bmp") + c.console +
                                       shown("変換元のブックは壊れていて読み取れません。\n") +
                                       run_stopped(),
                                   11);
  }
}

// An .ods as Gnumeric saves one: a style and a validation for each cell, before the table,
// some 2 KB a cell, 77 MB for a picture of 200 x 200; past what any sheet may hold before its
// size line once, within what a picture of that size may hold.
TEST(WorkbookBudget, AStyleAndAValidationForEachCellBeforeTheTableRead) {
  Picture picture = small_picture();
  picture.width = 200;
  picture.height = 200;
  picture.rows.assign(200, std::vector<std::uint8_t>(200));
  for (std::size_t y = 0; y < 200; ++y) {
    for (std::size_t x = 0; x < 200; ++x) picture.rows[y][x] = static_cast<std::uint8_t>(x * 7 + y);
  }
  std::vector<std::vector<std::string>> lines;
  const std::string csv = csv_of(picture);
  for (std::size_t start = 0; start < csv.size();) {
    const std::size_t end = csv.find('\n', start);
    std::vector<std::string> values;
    const std::string line = csv.substr(start, end - start);
    for (std::size_t from = 0; from <= line.size();) {
      const std::size_t comma = std::min(line.find(',', from), line.size());
      values.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    lines.push_back(values);
    start = end + 1;
  }
  int cells = 0;
  for (const auto& values : lines) cells += static_cast<int>(values.size());
  ASSERT_EQ(cells, 200 * 200 + 3 * 256 + 2);
  const auto style = [](int k) {
    const std::string name = std::to_string(k);
    return "<style:style style:name=\"ce" + name +
           "\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
           "<style:table-cell-properties fo:background-color=\"#" +
           std::string(6, static_cast<char>('a' + k % 6)) +
           "\" style:vertical-align=\"bottom\" style:text-align-source=\"value-type\" "
           "style:repeat-content=\"false\" fo:wrap-option=\"no-wrap\" "
           "style:direction=\"ltr\" style:rotation-angle=\"0\" "
           "style:rotation-align=\"none\" style:shrink-to-fit=\"false\" "
           "fo:border-bottom=\"none\" fo:border-left=\"none\" fo:border-right=\"none\" "
           "fo:border-top=\"none\" style:cell-protect=\"protected\" "
           "style:print-content=\"true\" style:decimal-places=\"0\"/>"
           "<style:paragraph-properties fo:margin-left=\"0pt\" fo:text-align=\"start\"/>"
           "<style:text-properties fo:color=\"#000000\" style:text-line-through-style=\"none\" "
           "style:font-name=\"Sans\" fo:font-size=\"10pt\" fo:font-style=\"normal\" "
           "style:text-underline-style=\"none\" fo:font-weight=\"normal\"/>" +
           repeated("<style:map style:condition=\"cell-content()=" + name +
                        "\" style:apply-style-name=\"Palette" + name +
                        "\" style:base-cell-address=\"Sheet1.A1\"/>",
                    4) +
           "</style:style>";
  };
  const auto validation = [](int k) {
    return "<table:content-validation table:name=\"VAL" + std::to_string(k) +
           "\" table:condition=\"of:cell-content-is-whole-number() and "
           "of:cell-content-is-between(0;255)\" table:allow-empty-cell=\"true\" "
           "table:display-list=\"none\" table:base-cell-address=\"Sheet1.A1\">"
           "<table:help-message table:title=\"Palette number\" table:display=\"false\">"
           "<text:p>A palette number from 0 to 255: a pixel's colour in the rows, a component "
           "of an entry in the palette lines.</text:p></table:help-message>"
           "<table:error-message table:message-type=\"stop\" table:title=\"Gnumeric\" "
           "table:display=\"true\"><text:p>The value must be a palette number from 0 to 255, "
           "a whole number; the palette lines hold the blue, green and red of each "
           "entry.</text:p></table:error-message></table:content-validation>";
  };
  std::string table = "<table:table table:name=\"Sheet1\">";
  int k = 0;
  for (const auto& values : lines) {
    table += "<table:table-row>";
    for (const std::string& value : values) {
      const std::string name = std::to_string(k++);
      table += "<table:table-cell table:style-name=\"ce" + name +
               "\" table:content-validation-name=\"VAL" + name +
               "\" office:value-type=\"float\" office:value=\"" + value + "\"><text:p>" + value +
               "</text:p></table:table-cell>";
    }
    table += "</table:table-row>";
  }
  const std::string before_table = "</office:automatic-styles><office:body><office:spreadsheet>";
  const std::size_t per_cell = style(99999).size() + validation(99999).size();
  ASSERT_GT(per_cell * static_cast<std::size_t>(cells), std::size_t{64} * mib);
  const std::string workbook = zip_with_large_member(
      ods_parts, "content.xml", std::string(ods_content_start) + "><office:automatic-styles>",
      [&](int i) {
        return i < cells ? style(i)
                         : (i == cells ? before_table + "<table:content-validations>" : "") +
                               validation(i - cells);
      },
      2 * cells, "</table:content-validations>" + table + ods_content_end);
  TempDir dir;
  write_file(dir.file("in.ods"), workbook);
  const RunResult result = run_gridpal(dir.path(), {"in.ods", "out.bmp"});
  EXPECT_EQ(result.output, gridpal_name_lines("in.ods", "out.bmp") + gridpal_size_line(200, 200) +
                               progress_rows(200) + "\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
}

}  // namespace

namespace {

// ---- A workbook's name as the target: the sheet again, its colours fresh. ----

struct RefreshCase {
  std::string name;
  const char* workbook;  // the target's name
  bool xlsx;
};
NAMED_CASE(RefreshCase)
const RefreshCase refresh_cases[] = {{"Xlsx", "fresh.xlsx", true}, {"Ods", "fresh.ods", false}};

class Refresh : public ::testing::TestWithParam<RefreshCase> {};

RunResult palgrid_in(const std::string& directory, std::vector<std::string> operands) {
  RunOptions options;
  options.directory = directory;
  options.operands = std::move(operands);
  return run_palgrid(options);
}

// The palette edited in the sheet: the workbook gridpal writes is the one palgrid writes of
// the bitmap gridpal writes, byte for byte, whether the sheet came as a CSV or as a workbook
// of the other format.
TEST_P(Refresh, WritesTheWorkbookPalgridWritesOfTheBitmap) {
  const char* target = GetParam().workbook;
  Picture edited = small_picture();
  edited.palette[2][12] = 99;
  TempDir dir;
  write_file(dir.file("edited.csv"), csv_of(edited));
  ASSERT_EQ(run_gridpal(dir.path(), {"edited.csv", "edited.bmp"}).status, 0);
  const std::string expected_name = std::string("expected") + (GetParam().xlsx ? ".xlsx" : ".ods");
  ASSERT_EQ(palgrid_in(dir.path(), {"edited.bmp", expected_name}).status, 0);
  const std::string other = GetParam().xlsx ? "edited.ods" : "edited.xlsx";
  ASSERT_EQ(palgrid_in(dir.path(), {"edited.bmp", other}).status, 0);
  for (const std::string& source : {std::string("edited.csv"), other}) {
    const RunResult result = run_gridpal(dir.path(), {source, target});
    EXPECT_EQ(result.status, 0) << source;
    EXPECT_EQ(result.output, gridpal_name_lines(source, target) + gridpal_size_line(3, 2) +
                                 progress_rows(2) + "\r");
    EXPECT_EQ(read_file(dir.file(target)), read_file(dir.file(expected_name))) << source;
  }
}

// An existing workbook of the other format is kept.
TEST_P(Refresh, KeepsAWorkbookOfTheOtherFormat) {
  const char* target = GetParam().workbook;
  TempDir dir;
  write_file(dir.file("in.csv"), csv_of(small_picture()));
  write_file(dir.file("in.bmp"), bitmap_of(small_picture()));
  const bool xlsx = GetParam().xlsx;
  ASSERT_EQ(palgrid_in(dir.path(), {"in.bmp", xlsx ? "made.ods" : "made.xlsx"}).status, 0);
  const std::string other = read_file(dir.file(xlsx ? "made.ods" : "made.xlsx"));
  write_file(dir.file(target), other);
  const RunResult result = run_gridpal(dir.path(), {"in.csv", target});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.output, gridpal_name_lines("in.csv", target) + gridpal_size_line(3, 2) +
                               target_kept(target, xlsx ? "OpenDocumentの表計算ファイル（.ods）"
                                                        : "Excelのブック（.xlsx）"));
  EXPECT_EQ(read_file(dir.file(target)), other);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, Refresh, ::testing::ValuesIn(refresh_cases), case_name);

}  // namespace

// ---- A number stored as text: a text cell is read as the CSV reads the same field. ----

namespace {

// Where a workbook keeps the text of a cell.
enum class TextKind { inline_text, shared, formula_text, ods };

struct TextKindCase {
  const char* name;
  TextKind kind;
};
const TextKindCase text_kinds[] = {{"Inline", TextKind::inline_text},
                                   {"Shared", TextKind::shared},
                                   {"FormulaText", TextKind::formula_text},
                                   {"Ods", TextKind::ods}};

// A shared strings part of `texts` (as XML holds them), in order.
std::string shared_strings_of(const std::vector<std::string>& texts) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const std::string& text : texts)
    xml += "<si><t xml:space=\"preserve\">" + text + "</t></si>";
  return xml + "</sst>";
}

// A workbook of the small picture whose B6 is a text cell of `text` (UTF-8), kept as `kind`
// keeps it: inline, shared (after another string), a formula's text, or an .ods string cell
// with each blank as Calc writes it (<text:s/>).
std::string workbook_with_text(TextKind kind, const std::string& text) {
  switch (kind) {
    case TextKind::inline_text:
      return workbook_with_pixel("<c r=\"B6\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                                 text + "</t></is></c>");
    case TextKind::shared: {
      BookParts parts;
      parts.shared_strings = shared_strings_of({"abc", text});
      return workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>1</v></c>", 2, 6, parts);
    }
    case TextKind::formula_text:
      return workbook_with_pixel("<c r=\"B6\" t=\"str\"><f>TRIM(A6)</f><v>" + text + "</v></c>");
    case TextKind::ods:
      break;
  }
  std::string shown;
  for (const char c : text) shown += c == ' ' ? std::string("<text:s/>") : std::string(1, c);
  return ods_with_pixel(ods_cell("string", "", shown));
}

std::string workbook_name(TextKind kind) { return kind == TextKind::ods ? "in.ods" : "in.xlsx"; }

// B6 as a text cell of `text` (UTF-8), in each place a workbook keeps text, is refused with
// `reason`, showing `found`, status 5, and no bitmap is written.
void expect_text_in_b6_refused(const std::string& text, const std::string& found,
                               const char* reason) {
  for (const TextKindCase& kind : text_kinds) {
    SCOPED_TRACE(kind.name);
    const std::string name = workbook_name(kind.kind);
    expect_refused_leaving_nothing(name, workbook_with_text(kind.kind, text),
                                   gridpal_name_lines(name, "out.bmp") + gridpal_size_line(3, 2) +
                                       progress_rows(2) + "\r" + where_line("6,2,B," + found) +
                                       shown(reason) + run_stopped(),
                                   5);
  }
}

struct TakenText {
  const char* name;
  std::string text;
  int value;  // what B6 is read as
};

const TakenText taken_texts[] = {
    {"Digit", "5", 5},
    {"BlankBefore", " 7", 7},
    {"BlanksAround", "  12  ", 12},
    {"LeadingZeros", "007", 7},
    {"ZerosAfterThePoint", "200.00", 200},
    {"DecimalComma", "38,00", 38},
    {"Zero", "0", 0},
    {"Largest", "255", 255},
    {"SixtyFourCharacters", std::string(63, ' ') + "9", 9},
};

}  // namespace

// Each number stored as text, in each place a workbook keeps text, gives the bitmap of the
// picture with that value in B6, as the CSV with that field (in quotes where it holds a comma)
// does.
TEST(NumbersStoredAsText, AreTakenAsTheCsvTakesTheirField) {
  for (const TextKindCase& kind : text_kinds) {
    for (const TakenText& c : taken_texts) {
      SCOPED_TRACE(std::string(kind.name) + " " + c.name);
      Picture picture = small_picture();
      picture.rows[1][1] = static_cast<std::uint8_t>(c.value);
      const std::string name = workbook_name(kind.kind);
      TempDir dir;
      write_file(dir.file(name), workbook_with_text(kind.kind, c.text));
      const RunResult result = run_gridpal(dir.path(), {name, "out.bmp"});
      EXPECT_EQ(result.output, gridpal_name_lines(name, "out.bmp") + gridpal_size_line(3, 2) +
                                   progress_rows(2) + "\r");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
      EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{name, "out.bmp"}));
    }
  }
}

// The CSV of the same sheet, B6's field the text as a CSV file holds it, gives that bitmap too:
// the texts above are what the CSV reader takes.
TEST(NumbersStoredAsText, AreFieldsTheCsvTakes) {
  for (const TakenText& c : taken_texts) {
    SCOPED_TRACE(c.name);
    Picture picture = small_picture();
    picture.rows[1][1] = static_cast<std::uint8_t>(c.value);
    const std::string field = c.text.find(',') != std::string::npos ? "\"" + c.text + "\"" : c.text;
    std::string csv = csv_of(small_picture());
    const std::size_t last_line = csv.rfind('\n', csv.size() - 2) + 1;
    csv.replace(csv.find(',', last_line) + 1, 1, field);  // B6, the 7
    TempDir dir;
    write_file(dir.file("in.csv"), csv);
    EXPECT_EQ(run_gridpal(dir.path(), {"in.csv", "out.bmp"}).status, 0);
    EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
  }
}

// A number stored as text that is no palette number is refused as the CSV refuses its field:
// the value line, the field as the CSV reader found it, status 5.
TEST(NumbersStoredAsText, OutOfRangeAreRefusedAsTheCsvRefusesThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string found;
  };
  const Case cases[] = {
      {"Above255", "256", "256"},
      {"Negative", "-1", "-1"},
      {"NegativeZero", " -0", " -0"},
      {"LeadingZeroAbove255", "0300", "0300"},
      {"Huge", "99999999999999999999", "99999999999999999999"},
      {"NegativeWithADecimalComma", "-5,00", "\"-5,00\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_text_in_b6_refused(c.text, c.found, value_reason);
  }
}

// A text that is no number as the CSV reads a field is refused with the line that says it
// is text, showing the text, status 5, and no bitmap is written.
TEST(TextsThatAreNoNumber, AreRefusedAsText) {
  struct Case {
    const char* name;
    std::string text;  // UTF-8
    std::string shown;
  };
  const Case cases[] = {
      {"Letters", "abc", "abc"},
      {"DigitThenALetter", "5x", "5x"},
      {"FullWidthDigit", "\xEF\xBC\x92", "U+FF12"},
      {"SingleBlank", " ", " "},
      {"Fraction", "7.5", "7.5"},
      {"PlusSign", "+7", "+7"},
      {"Exponent", "1e2", "1e2"},
      {"ThousandsGrouped", "7,000", "7,000"},
      {"PointWithoutZeros", "7.", "7."},
      {"SixtyFiveCharacters", std::string(64, ' ') + "9", std::string(40, ' ') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_text_in_b6_refused(c.text, c.shown, text_reason);
  }
}

// Every cell of the sheet typed as text, its size line among them: the same bitmap as the
// numbers give.
TEST(NumbersStoredAsText, AWholeSheetOfThemIsThePicture) {
  const std::string csv = csv_of(small_picture());
  std::vector<std::string> texts;
  const std::string shared_rows = sheet_rows(csv, [&texts](const std::string& value, int, int) {
    const auto found = std::find(texts.begin(), texts.end(), value);
    const auto index = found - texts.begin();
    if (found == texts.end()) texts.push_back(value);
    return "<c t=\"s\"><v>" + std::to_string(index) + "</v></c>";
  });
  BookParts parts;
  parts.shared_strings = shared_strings_of(texts);
  const std::string inline_rows = sheet_rows(csv, [](const std::string& value, int, int) {
    return "<c t=\"inlineStr\"><is><t>0" + value + "</t></is></c>";
  });
  const std::pair<const char*, std::string> workbooks[] = {
      {"Shared", workbook_of(shared_rows, "", "", parts)},
      {"InlineWithALeadingZero", workbook_of(inline_rows)}};
  for (const auto& [name, workbook] : workbooks) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir.file("in.xlsx"), workbook);
    const RunResult result = run_gridpal(dir.path(), {"in.xlsx", "out.bmp"});
    EXPECT_EQ(result.output, gridpal_name_lines("in.xlsx", "out.bmp") + gridpal_size_line(3, 2) +
                                 progress_rows(2) + "\r");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(small_picture()));
  }
}

// The shared strings that are numbers are kept up to WorkbookReader's cap, 65536 of them:
// the last one kept is read as its number, and a number string past the cap as text.
TEST(NumbersStoredAsText, SharedOnesPastTheCapAreText) {
  constexpr int cap = 65536;
  std::vector<std::string> texts;
  texts.reserve(cap + 1);
  for (int i = 0; i < cap - 1; ++i) texts.push_back(std::to_string(1000 + i));
  texts.emplace_back("007");  // the last one kept
  texts.emplace_back("7");    // past the cap
  BookParts parts;
  parts.shared_strings = shared_strings_of(texts);
  const std::string last_kept = std::to_string(cap - 1);
  const std::string past_the_cap = std::to_string(cap);
  {
    TempDir dir;
    write_file(
        dir.file("in.xlsx"),
        workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>" + last_kept + "</v></c>", 2, 6, parts));
    const RunResult result = run_gridpal(dir.path(), {"in.xlsx", "out.bmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(small_picture()));
  }
  expect_refused_leaving_nothing(
      "in.xlsx",
      workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>" + past_the_cap + "</v></c>", 2, 6, parts),
      gridpal_name_lines("in.xlsx", "out.bmp") + gridpal_size_line(3, 2) + progress_rows(2) + "\r" +
          where_line("6,2,B,7") + shown(text_reason) + run_stopped(),
      5);
}

// The shared digits of the usual shared strings part ("17", its third string) and an inline
// "7", which were refused as text before numbers stored as text were read: values now.
TEST(NumbersStoredAsText, SharedDigitsAndInlineDigitsAreValues) {
  Picture seventeen = small_picture();
  seventeen.rows[1][1] = 17;
  const std::pair<std::string, Picture> cases[] = {
      {workbook_with_pixel("<c r=\"B6\" t=\"s\"><v>2</v></c>"), seventeen},
      {workbook_with_pixel("<c r=\"B6\" t=\"inlineStr\"><is><t>7</t></is></c>"), small_picture()},
      {ods_with_pixel(ods_cell("string", "", "7")), small_picture()}};
  int k = 0;
  for (const auto& [workbook, picture] : cases) {
    SCOPED_TRACE(k);
    const std::string name = k++ == 2 ? "in.ods" : "in.xlsx";
    TempDir dir;
    write_file(dir.file(name), workbook);
    EXPECT_EQ(run_gridpal(dir.path(), {name, "out.bmp"}).status, 0);
    EXPECT_EQ(read_file(dir.file("out.bmp")), bitmap_of(picture));
  }
}

// ---- Every refused cell in one run ----

namespace {

// A refusal's lines for each place, "line,column,letters,found" and its reason.
struct Told {
  std::string where;
  const char* reason;
};

std::string told_lines(const std::vector<Told>& lines) {
  std::string out;
  for (const Told& line : lines) out += where_line(line.where) + shown(line.reason);
  return out;
}

std::string more_cells_line(int count) {
  return shown_format(Shown::shift_jis, "このほかに%s個のセルも受け付けられません。\n",
                      std::to_string(count).c_str());
}

// The small picture with three rows, its rows replaced by `rows` and its size line by `size`.
std::string three_rows(const std::string& rows, const std::string& size = "3,3") {
  return with_rows(rows, size);
}

// An .xlsx of `csv`: a field that is no number becomes a text cell, a shared string where it
// starts with "s:" (without those two characters), else an inline one.
std::string xlsx_with_texts(const std::string& csv) {
  std::vector<std::string> shared;
  const std::string rows = sheet_rows(csv, [&](const std::string& value, int column, int row) {
    const std::string ref = cell_ref(column, row);
    if (value.empty()) return std::string();
    if (value.find_first_not_of("0123456789") == std::string::npos || (row == 1 && column < 3)) {
      return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
    }
    if (value.rfind("s:", 0) == 0) {
      shared.push_back(value.substr(2));
      return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared.size() - 1) + "</v></c>";
    }
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
  });
  BookParts parts;
  parts.shared_strings = shared_strings_of(shared);
  return workbook_of(rows, "", "", parts);
}

// An .ods of `csv` as Calc writes it (equal cells and equal rows as one, repeated), a field
// that is no number as a string cell.
std::string ods_with_texts(const std::string& csv) {
  std::string rows = calc_rows(csv);
  const std::string number_start = "office:value-type=\"float\" office:value=\"";
  for (std::size_t at = 0; (at = rows.find(number_start, at)) != std::string::npos;) {
    const std::size_t value_end = rows.find('"', at + number_start.size());
    const std::string value =
        rows.substr(at + number_start.size(), value_end - at - number_start.size());
    const std::size_t end = rows.find("calcext:value-type=\"float\"", value_end);
    if (value.find_first_not_of("0123456789") != std::string::npos) {
      rows.replace(at, end + 26 - at, "office:value-type=\"string\" calcext:value-type=\"string\"");
    }
    at = value_end;
  }
  return ods_of(rows);
}

struct ManyRefusals {
  std::string name;
  std::string source_name;
  std::string source;
  std::string size_line;  // the image size's line, where line 1 is read
  int counted;            // the rows the counter shows
  std::string lines;      // what is told after the counter
  int status;
};
NAMED_CASE(ManyRefusals)

std::vector<ManyRefusals> many_refusals() {
  const std::string palette = palette_line_of(256);
  const std::string three = gridpal_size_line(3, 3);
  // Twenty-five values past 255 on rows of 5, five to a row.
  std::string past_255;
  for (int i = 0; i < 5; ++i) past_255 += "256,300,999,1000,257\n";
  std::vector<Told> first_twenty;
  for (int row = 5; row < 9; ++row) {
    for (const auto& [column, letters, value] :
         {std::tuple{1, "A", "256"}, std::tuple{2, "B", "300"}, std::tuple{3, "C", "999"},
          std::tuple{4, "D", "1000"}, std::tuple{5, "E", "257"}}) {
      first_twenty.push_back(
          {std::to_string(row) + "," + std::to_string(column) + "," + letters + "," + value,
           value_reason});
    }
  }
  std::string palette_typo = palette;
  palette_typo.replace(palette_typo.find(",4,"), 3, ",4x,");
  std::string csv_rows = "0,1,2\n12,7,1\n1,1,1\n";
  return {
      {"ThreeTyposOnThePaletteAndTheRows", "in.csv",
       "3,3\n" + palette_typo + palette + palette + "0,256,2\n,7,1\n1,1,1\n", three, 3,
       told_lines(
           {{"2,5,E,4x", value_reason}, {"5,2,B,256", value_reason}, {"6,1,A,", value_reason}}),
       5},
      {"TheMarkersWordThenAValue", "in.csv", three_rows("0,1,2\n12,-7,1\n1,1,1\n", "3,3,Top-Dwn"),
       three, 3, told_lines({{"1,3,C,Top-Dwn", marker_reason}, {"6,2,B,-7", value_reason}}), 4},
      {"ARunOfEmptyCellsEachTold", "in.csv", with_rows("1,,,,5\n1,2,3,4,5\n", "5,2"),
       gridpal_size_line(5, 2), 2,
       told_lines({{"5,2,B,", value_reason}, {"5,3,C,", value_reason}, {"5,4,D,", value_reason}}),
       5},
      // A value past the row's end after empty cells: the empty cells, then the long row.
      {"EmptyCellsThenAValueTooMany", "in.csv", three_rows("1,,,4\n1,2,3\n1,1,1\n"), three, 1,
       told_lines({{"5,2,B,", value_reason}, {"5,3,C,", value_reason}, {"5,4,D,4", row_reason}}),
       5},
      {"AValueThenARowTooShort", "in.csv", three_rows("1,x,3\n1,2\n1,1,1\n"), three, 2,
       told_lines({{"5,2,B,x", value_reason}, {"6,3,C,", row_reason}}), 5},
      {"AValueThenRowsMissing", "in.csv", three_rows("1,x,3\n"), three, 2,
       told_lines({{"5,2,B,x", value_reason}}) + where_line("6,1,A,") +
           shown("画素の行が足りません。高さから3行が必要です。\n"),
       5},
      {"AValueThenAnotherAfterTheLastRow", "in.csv", three_rows("1,x,3\n1,2,3\n1,1,1\n\n,7\n"),
       three, 3, told_lines({{"5,2,B,x", value_reason}, {"9,2,B,7", after_reason}}), 5},
      {"TwentyListedThenHowManyMore", "in.csv", with_rows(past_255, "5,5"), gridpal_size_line(5, 5),
       5, told_lines(first_twenty) + more_cells_line(5), 5},
      {"TwentyListedHowManyMoreThenARowTooLong", "in.csv",
       with_rows(past_255 + "1,2,3,4,5,6\n", "5,6"), gridpal_size_line(5, 6), 6,
       told_lines(first_twenty) + more_cells_line(5) + where_line("10,6,F,6") +
           shown("画素の行には横幅と同じ5個の値が必要です。\n"),
       5},
      // Workbooks: each text cell shows its own text, inline and shared alike.
      {"TextCellsOfAnXlsx", "in.xlsx",
       xlsx_with_texts(three_rows("0,s:abc,2\n12,7,s:5x\nfoo,256,s:abc\n")), three, 3,
       told_lines({{"5,2,B,abc", text_reason},
                   {"6,3,C,5x", text_reason},
                   {"7,1,A,foo", text_reason},
                   {"7,2,B,256", value_reason},
                   {"7,3,C,abc", text_reason}}),
       5},
      // Calc's .ods keeps equal cells and equal rows as one, repeated: each is told.
      {"RepeatedTextCellsOfAnOds", "in.ods",
       ods_with_texts(three_rows("0,ab,ab\nab,ab,ab\nab,ab,ab\n")), three, 3,
       told_lines({{"5,2,B,ab", text_reason},
                   {"5,3,C,ab", text_reason},
                   {"6,1,A,ab", text_reason},
                   {"6,2,B,ab", text_reason},
                   {"6,3,C,ab", text_reason},
                   {"7,1,A,ab", text_reason},
                   {"7,2,B,ab", text_reason},
                   {"7,3,C,ab", text_reason}}),
       5},
  };
}

class ManyRefusalsTold : public ::testing::TestWithParam<ManyRefusals> {};

TEST_P(ManyRefusalsTold, InOrderWithTheFirstsStatusAndNothingWritten) {
  const ManyRefusals& c = GetParam();
  expect_refused_leaving_nothing(c.source_name, c.source,
                                 gridpal_name_lines(c.source_name, "out.bmp") + c.size_line +
                                     progress_rows(c.counted) + "\r" + c.lines + run_stopped(),
                                 c.status);
}

INSTANTIATE_TEST_SUITE_P(Sheets, ManyRefusalsTold, ::testing::ValuesIn(many_refusals()), case_name);

}  // namespace

// Refused cells side by side across the end of the first read block (256 KiB), and a row
// later, in each form of the window loops: all told, in order, whatever form read the rows.
TEST(ManyRefusalsTold, AcrossTheFirstBlockEndInEveryFormOfTheLoops) {
  constexpr int width = 16384;
  constexpr int height = 12;
  const std::string head = "16384," + std::to_string(height) + "\n" + palette_line_of(256) +
                           palette_line_of(256) + palette_line_of(256);
  std::string row;
  for (int x = 0; x < width; ++x) row += x + 1 < width ? "7," : "7\n";
  std::string rows;
  for (int y = 0; y < height; ++y) rows += row;
  // Each field takes two bytes: the fields at these bytes of the rows become "x".
  const std::size_t block_end = 256 * 1024 - head.size();
  std::vector<Told> told;
  for (const std::size_t at :
       {block_end - 3, block_end - 1, block_end, block_end + 2, block_end + 2 * width + 1}) {
    const std::size_t field = at / 2;
    if (rows[field * 2] == 'x') continue;  // two of the bytes in one field
    rows[field * 2] = 'x';
    const int line = 5 + static_cast<int>(field / width);
    const int column = 1 + static_cast<int>(field % width);
    told.push_back(
        {std::to_string(line) + "," + std::to_string(column) + "," + column_letters(column) + ",x",
         value_reason});
  }
  for (const char* form : {"avx512", "avx2", "sse2", "portable"}) {
    SCOPED_TRACE(form);
    expect_refused_leaving_nothing("in.csv", head + rows,
                                   gridpal_name_lines("in.csv", "out.bmp") +
                                       gridpal_size_line(width, height) + progress_rows(height) +
                                       "\r" + told_lines(told) + run_stopped(),
                                   5, {std::string("PALGRID_KERNEL=") + form});
  }
}

// A wrong word in C1 is told before a problem that stops the run once line 1 is read, and
// its status is the run's.
TEST(ManyRefusalsTold, AWrongWordInC1IsToldBeforeAProblemThatStopsTheRunAfterLineOne) {
  struct Case {
    const char* name;
    std::string csv;
    std::string target;
    std::string lines;  // after the names, up to the run-stopped line
  };
  const std::string c1 = where_line("1,3,C,top-up") + shown(marker_reason);
  const Case cases[] = {
      {"ABitmapPast4GiB", with_rows("", "16384,262144,top-up"), "out.bmp",
       c1 + where_line("1,2,B,262144") +
           shown("画像が大きすぎて、bmpファイルの大きさが4GiBを超えます。\n")},
      {"TooTallForASheet", with_rows("", "3,1048573,top-up"), "out.xlsx",
       c1 + shown("画像の高さが1048572ピクセルを超えていてExcelのシートに収まりません。csvファイ"
                  "ルに変換してください。\n")},
      {"APngOfNoPixel", with_rows("", "0,2,top-up"), "out.png",
       c1 + where_line("1,1,A,0") +
           shown("pngファイルの画像には横にも縦にも1ピクセル以上が必要です。\n")},
      {"ATargetInAMissingFolder", with_rows("0,1,2\n12,7,1\n", "3,2,top-up"), "no/out.bmp",
       gridpal_size_line(3, 2) + c1 + open_failed("no/out.bmp") + shown(no_folder_reason)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("in.csv"), c.csv);
    const RunResult result = run_gridpal(dir.path(), {"in.csv", c.target});
    EXPECT_EQ(result.output, gridpal_name_lines("in.csv", c.target) + c.lines + run_stopped());
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv"}));
  }
}

// In a workbook, the text cell that ends the reading shows its text however many text cells
// were refused before it; so do the last of a run of them.
TEST(ManyRefusalsTold, TheTextCellThatEndsTheReadingShowsItsTextAfterManyTextCells) {
  // 30 text cells on row 5 of a picture 30 wide, then a text after the last row.
  std::string rows;
  for (int x = 0; x < 30; ++x) rows += (x > 0 ? "," : "") + std::string("t") + std::to_string(x);
  rows += "\n\nlast\n";
  const std::string csv = with_rows(rows, "30,1");
  std::vector<Told> told;
  for (int x = 0; x < 20; ++x) {
    told.push_back(
        {"5," + std::to_string(x + 1) + "," + column_letters(x + 1) + ",t" + std::to_string(x),
         text_reason});
  }
  const std::string lines =
      told_lines(told) + more_cells_line(10) + where_line("7,1,A,last") + shown(after_reason);
  for (const auto& [name, workbook] : {std::pair{std::string("in.xlsx"), xlsx_with_texts(csv)},
                                       std::pair{std::string("in.ods"), ods_with_texts(csv)}}) {
    SCOPED_TRACE(name);
    expect_refused_leaving_nothing(name, workbook,
                                   gridpal_name_lines(name, "out.bmp") + gridpal_size_line(30, 1) +
                                       progress_rows(1) + "\r" + lines + run_stopped(),
                                   5);
  }
}
