// The Excel workbook palgrid writes, read back from memory: the sheet's XML byte for byte, for
// small pictures and for rows of the longest cells across the end of the writer's buffer at every
// offset; the conditional formats' priorities; where the sheet takes Zip64 sizes; and which
// names ask for a workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/case_names.h"
#include "tests/memory_io.h"
#include "workbook/xlsx_writer.h"
#include "workbook/zip_reader.h"

namespace {

// The palette of every picture here: entry n is blue n, green 255 - n, red n / 2.
std::array<std::vector<std::uint8_t>, 3> palette_lines() {
  std::array<std::vector<std::uint8_t>, 3> lines;
  for (int n = 0; n < 256; ++n) {
    lines[0].push_back(static_cast<std::uint8_t>(n));
    lines[1].push_back(static_cast<std::uint8_t>(255 - n));
    lines[2].push_back(static_cast<std::uint8_t>(n / 2));
  }
  return lines;
}

// The workbook of a picture `width` wide, `height` tall (negative: top-down), whose pixel rows
// are `pixels`, `width` values each, written into memory as palgrid's run hands them over.
std::string workbook_of(std::int32_t width, std::int32_t height,
                        const std::vector<std::uint8_t>& pixels) {
  test::MemorySink sink;
  XlsxWriter writer(sink);
  writer.write_size_line(width, height, {});
  for (const std::vector<std::uint8_t>& line : palette_lines()) {
    writer.write_values_line(line.data(), line.size());
  }
  const auto count = static_cast<std::size_t>(width);
  const std::size_t rows = height < 0 ? static_cast<std::size_t>(-std::int64_t{height})
                                      : static_cast<std::size_t>(height);
  writer.write_values_lines(pixels.data(), count, count, rows);
  EXPECT_TRUE(writer.finish());
  return sink.bytes();
}

// A member's XML, inflated by the project's zip reader.
std::string member_of(const std::string& workbook, const char* name) {
  const test::File file = test::file_of(workbook);
  ZipReader zip(file.get());
  if (!zip.read_directory()) return "(no zip)";
  const ZipMember* member = zip.find(name);
  if (member == nullptr) return "(no member)";
  std::string xml;
  ZipProblem problem = ZipProblem::none;
  if (!zip.read_whole(*member, std::size_t{1} << 30, xml, problem)) return "(broken member)";
  return xml;
}

std::string sheet_of(const std::string& workbook) {
  return member_of(workbook, "xl/worksheets/sheet1.xml");
}

// The sheet's rows, as the sheet holds them.
std::string row_xml(std::int64_t row, const std::string& cells) {
  return "<row r=\"" + std::to_string(row) + "\" ht=\"18.75\" customHeight=\"1\">" + cells +
         "</row>";
}

std::string cells_xml(const std::uint8_t* values, std::size_t count) {
  std::string xml;
  for (std::size_t i = 0; i < count; ++i) xml += "<c><v>" + std::to_string(values[i]) + "</v></c>";
  return xml;
}

std::string size_row_xml(std::int32_t width, std::int32_t height) {
  return row_xml(1, "<c><v>" + std::to_string(width) + "</v></c><c><v>" + std::to_string(height) +
                        "</v></c><c t=\"inlineStr\"><is><t>top-down</t></is></c>");
}

// Everything between <sheetData> and </sheetData> for a top-down or one-row picture.
std::string sheet_data_xml(std::int32_t width, std::int32_t height,
                           const std::vector<std::uint8_t>& pixels) {
  std::string xml = size_row_xml(width, height);
  std::int64_t row = 1;
  for (const std::vector<std::uint8_t>& line : palette_lines()) {
    xml += row_xml(++row, cells_xml(line.data(), line.size()));
  }
  const auto count = static_cast<std::size_t>(width);
  for (std::size_t at = 0; row < 4 + std::abs(std::int64_t{height}); at += count) {
    xml += row_xml(++row, cells_xml(pixels.data() + at, count));
  }
  return xml;
}

std::string between(const std::string& xml, const std::string& start, const std::string& end) {
  const std::size_t from = xml.find(start);
  const std::size_t to = xml.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return "(not found)";
  return xml.substr(from + start.size(), to - from - start.size());
}

struct SmallPicture {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint8_t> pixels;
  const char* pixel_cells;  // the range the pixel rules cover, or ""
};
NAMED_CASE(SmallPicture)

class SmallSheet : public ::testing::TestWithParam<SmallPicture> {};

TEST_P(SmallSheet, IsTheExactXml) {
  const SmallPicture& c = GetParam();
  const std::string sheet = sheet_of(workbook_of(c.width, c.height, c.pixels));
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:IV" +
      std::to_string(4 + std::abs(c.height)) +
      "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"4\" topLeftCell=\"A5\" "
      "activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" "
      "activeCell=\"A5\" sqref=\"A5\"/></sheetView></sheetViews><sheetFormatPr "
      "defaultRowHeight=\"18.75\" customHeight=\"1\"/><cols><col min=\"1\" max=\"256\" "
      "width=\"3.83203125\" customWidth=\"1\"/></cols><sheetData>";
  const std::string rules_start =
      *c.pixel_cells != '\0'
          ? std::string("<conditionalFormatting sqref=\"") + c.pixel_cells + "\"><cfRule "
          : "<conditionalFormatting sqref=\"A2:A4\"><cfRule ";
  const std::string data_end = "</sheetData>";
  const std::size_t end = sheet.find(data_end);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(sheet.substr(0, end + data_end.size()),
            head + sheet_data_xml(c.width, c.height, c.pixels) + data_end);
  EXPECT_EQ(sheet.substr(end + data_end.size(), rules_start.size()), rules_start);
  const std::string tail = "</dataValidations></worksheet>";
  EXPECT_EQ(sheet.substr(sheet.size() - std::min(tail.size(), sheet.size())), tail);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SmallSheet,
    ::testing::Values(SmallPicture{"TopDown", 3, -2, {0, 9, 255, 17, 100, 254}, "A5:C6"},
                      SmallPicture{"OneRow", 1, 1, {7}, "A5:A5"},
                      SmallPicture{"WidthZero", 0, -2, {}, ""}),
    test::case_name);

// Each rule has a priority of its own: those of the pixel cells, then those of the palette.
TEST(WorkbookSheet, TheRulesPrioritiesAreOneTo512EachOnce) {
  const std::string sheet = sheet_of(workbook_of(3, -2, {0, 9, 255, 17, 100, 254}));
  std::vector<int> priorities;
  const std::string key = " priority=\"";
  for (std::size_t at = 0; (at = sheet.find(key, at)) != std::string::npos;) {
    at += key.size();
    priorities.push_back(std::stoi(sheet.substr(at, sheet.find('"', at) - at)));
  }
  std::sort(priorities.begin(), priorities.end());
  std::vector<int> expected(512);
  for (int i = 0; i < 512; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(priorities, expected);
}

// Rows of "<c><v>255</v></c>", the longest cell, cross the end of the writer's 256 KiB buffer;
// the first pixel row's first `shift` cells are 0, four bytes shorter, so that over the
// shifts from 0 to 16 the buffer's end falls at every offset within a cell.
TEST(WorkbookSheet, RowsOfTheLongestCellsCrossTheBuffersEndAtEveryOffset) {
  struct Shape {
    std::int32_t width;
    std::int32_t rows;
  };
  // 300 cells a row: the end falls within a row; 64: a row's cells all checked for room at
  // once; 16384: a row longer than the buffer.
  for (const Shape shape : {Shape{300, 160}, Shape{64, 600}, Shape{16384, 12}}) {
    for (std::size_t shift = 0; shift <= 16; ++shift) {
      std::vector<std::uint8_t> pixels(
          static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.rows), 255);
      std::fill(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(shift), 0);
      const std::string sheet = sheet_of(workbook_of(shape.width, -shape.rows, pixels));
      ASSERT_TRUE(between(sheet, "<sheetData>", "</sheetData>") ==
                  sheet_data_xml(shape.width, -shape.rows, pixels))
          << shape.width << " wide, shifted by " << shift;
    }
  }
}

struct Zip64Case {
  std::int32_t width;
  std::int64_t pixel_rows;
  bool zip64;
};

// The edges: at the widest, the tallest picture without Zip64 and the shortest with it; at
// the tallest, the widest without and the narrowest with; and at 1000 wide, where a row is
// short enough for the XML around the pixel rows to move the edge.
const std::vector<Zip64Case> zip64_cases = {{16384, 15179, false},
                                            {16384, 15180, true},
                                            {1000, 247820, false},
                                            {1000, 247821, true},
                                            {233, max_workbook_rows, false},
                                            {234, max_workbook_rows, true},
                                            {16384, max_workbook_rows, true},
                                            {0, max_workbook_rows, false},
                                            {16384, 0, false},
                                            {1, 1, false}};

TEST(WorkbookSheet, TakesZip64SizesFromTheSizeWhereItsXmlMayReach4GiB) {
  for (const Zip64Case& c : zip64_cases) {
    EXPECT_EQ(sheet_needs_zip64(c.width, c.pixel_rows), c.zip64)
        << c.width << " x " << c.pixel_rows;
  }
}

// The sheet's local header: its sizes in the Zip64 form (0xFFFFFFFF, and a 20-byte extra
// field) or not, as the picture's size line says, before any pixel row is written.
TEST(WorkbookSheet, TheSheetsLocalHeaderTakesTheZip64FormWhereItsSizeNeedsIt) {
  for (const Zip64Case& c : zip64_cases) {
    test::MemorySink sink;
    XlsxWriter writer(sink);
    writer.write_size_line(c.width, static_cast<std::int32_t>(-c.pixel_rows), {});
    ASSERT_TRUE(writer.finish());
    const std::string& bytes = sink.bytes();
    const std::size_t name = bytes.find("xl/worksheets/sheet1.xml");
    ASSERT_NE(name, std::string::npos);
    ASSERT_GE(name, std::size_t{30});
    const std::string header = bytes.substr(name - 30, 30);
    ASSERT_EQ(header.substr(0, 4), "PK\x03\x04");
    // The version needed, the two sizes and the extra field's length.
    const std::string fields = header.substr(4, 2) + header.substr(18, 8) + header.substr(28, 2);
    EXPECT_EQ(fields, c.zip64 ? std::string("\x2D\0", 2) + std::string(8, '\xFF') + "\x14" + '\0'
                              : std::string("\x14\0", 2) + std::string(10, '\0'))
        << c.width << " x " << c.pixel_rows;
  }
}

struct NameCase {
  const char* name;
  const char* file_name;
  WorkbookKind kind;
};
NAMED_CASE(NameCase)

class WorkbookName : public ::testing::TestWithParam<NameCase> {};

TEST_P(WorkbookName, EndsInXlsxOrOdsInAnyCase) {
  EXPECT_EQ(workbook_kind(GetParam().file_name), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WorkbookName,
    ::testing::Values(NameCase{"Plain", "out.xlsx", WorkbookKind::xlsx},
                      NameCase{"OnlyTheSuffix", ".xlsx", WorkbookKind::xlsx},
                      NameCase{"UpperCase", "OUT.XLSX", WorkbookKind::xlsx},
                      NameCase{"MixedCase", "a.XlSx", WorkbookKind::xlsx},
                      NameCase{"InAFolder", "dir.csv/out.xlsx", WorkbookKind::xlsx},
                      NameCase{"SuffixWithoutTheDot", "xlsx", WorkbookKind::none},
                      NameCase{"ShorterThanTheSuffix", "lsx", WorkbookKind::none},
                      NameCase{"Empty", "", WorkbookKind::none},
                      NameCase{"Xls", "out.xls", WorkbookKind::none},
                      NameCase{"XlsxThenMore", "out.xlsx.csv", WorkbookKind::none},
                      NameCase{"XlsxWithoutDot", "outxlsx", WorkbookKind::none},
                      NameCase{"ALetterOff", "out.xlsy", WorkbookKind::none},
                      NameCase{"AByteThatFoldsToADot", "out\x0Exlsx", WorkbookKind::none},
                      NameCase{"Ods", "out.ods", WorkbookKind::ods},
                      NameCase{"OdsUpperCase", "OUT.ODS", WorkbookKind::ods},
                      NameCase{"OnlyTheOdsSuffix", ".ods", WorkbookKind::ods},
                      NameCase{"OdsThenMore", "out.ods.csv", WorkbookKind::none},
                      NameCase{"OdsWithoutDot", "outods", WorkbookKind::none},
                      NameCase{"Odt", "out.odt", WorkbookKind::none}),
    test::case_name);

}  // namespace

namespace {

// A picture given top row first, with an alpha line: the rows go to the sheet in the order
// given, row 5 holds the alpha values and D1 says so, the pixel rows start at row 6 (frozen
// above it), and an entry of alpha 0 has no fill.
TEST(WorkbookSheet, AnAlphaLineIsRowFiveAndATransparentEntryIsUnfilled) {
  test::MemorySink sink;
  XlsxWriter writer(sink);
  writer.write_size_line(2, 2, {true, true});
  for (const std::vector<std::uint8_t>& line : palette_lines()) {
    writer.write_values_line(line.data(), line.size());
  }
  std::vector<std::uint8_t> alpha(256, 255);
  alpha[1] = 0;
  alpha[2] = 128;
  writer.write_values_line(alpha.data(), alpha.size());
  const std::uint8_t rows[] = {1, 2, 3, 4};
  writer.write_values_lines(rows, 2, 2, 2);
  ASSERT_TRUE(writer.finish());
  const std::string sheet = sheet_of(sink.bytes());
  EXPECT_NE(sheet.find("<c t=\"inlineStr\"><is><t>top-down</t></is></c><c t=\"inlineStr\"><is>"
                       "<t>alpha</t></is></c></row>"),
            std::string::npos);
  EXPECT_NE(sheet.find(row_xml(5, cells_xml(alpha.data(), alpha.size()))), std::string::npos);
  EXPECT_NE(sheet.find(row_xml(6, cells_xml(rows, 2)) + row_xml(7, cells_xml(rows + 2, 2))),
            std::string::npos);
  EXPECT_NE(sheet.find("<pane ySplit=\"5\" topLeftCell=\"A6\""), std::string::npos);
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"A6:B7\">"), std::string::npos);
  EXPECT_NE(sheet.find("sqref=\"A2:IV5 A6:B7\""), std::string::npos);
  const std::string styles = member_of(sink.bytes(), "xl/styles.xml");
  const std::size_t first = styles.find("<dxf>");
  const std::size_t second = styles.find("<dxf>", first + 1);
  const std::size_t third = styles.find("<dxf>", second + 1);
  ASSERT_NE(third, std::string::npos);
  EXPECT_NE(styles.substr(first, second - first).find("<fill>"), std::string::npos);
  EXPECT_EQ(styles.substr(second, third - second).find("<fill>"), std::string::npos);
  EXPECT_NE(styles.substr(third, styles.find("<dxf>", third + 1) - third).find("<fill>"),
            std::string::npos);
}

}  // namespace
