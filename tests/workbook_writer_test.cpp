// The Excel workbook palgrid writes, read back from memory: the sheet's XML byte for byte, for
// small pictures and for rows of the longest cells across the end of the writer's buffer at every
// offset; the cells' names where a column's letters or a row's digits grow, across the buffer's
// end; the print area; the conditional formats' priorities; where the sheet takes Zip64 sizes;
// and which names ask for a workbook.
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

// A column's letters, made here the long way: 1 is A, 27 is AA.
std::string letters_of(std::int64_t column) {
  std::string letters;
  for (; column > 0; column = (column - 1) / 26) {
    letters = static_cast<char>('A' + (column - 1) % 26) + letters;
  }
  return letters;
}

// The cells of row `row`, from column A.
std::string cells_xml(std::int64_t row, const std::uint8_t* values, std::size_t count) {
  std::string xml;
  for (std::size_t i = 0; i < count; ++i) {
    xml += "<c r=\"" + letters_of(static_cast<std::int64_t>(i) + 1) + std::to_string(row) +
           "\"><v>" + std::to_string(values[i]) + "</v></c>";
  }
  return xml;
}

std::string size_row_xml(std::int32_t width, std::int32_t height) {
  return row_xml(1, "<c r=\"A1\" s=\"1\"><v>" + std::to_string(width) +
                        "</v></c><c r=\"B1\" s=\"1\"><v>" + std::to_string(height) +
                        "</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>top-down</t></is></c>");
}

// Everything between <sheetData> and </sheetData> for a top-down or one-row picture.
std::string sheet_data_xml(std::int32_t width, std::int32_t height,
                           const std::vector<std::uint8_t>& pixels) {
  std::string xml = size_row_xml(width, height);
  std::int64_t row = 1;
  for (const std::vector<std::uint8_t>& line : palette_lines()) {
    ++row;
    xml += row_xml(row, cells_xml(row, line.data(), line.size()));
  }
  const auto count = static_cast<std::size_t>(width);
  for (std::size_t at = 0; row < 4 + std::abs(std::int64_t{height}); at += count) {
    ++row;
    xml += row_xml(row, cells_xml(row, pixels.data() + at, count));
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
      "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension ref=\"A1:IV" +
      std::to_string(4 + std::abs(c.height)) +
      "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"4\" topLeftCell=\"A5\" "
      "activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" "
      "activeCell=\"A5\" sqref=\"A5\"/></sheetView></sheetViews><sheetFormatPr "
      "defaultRowHeight=\"18.75\" customHeight=\"1\"/><cols><col min=\"1\" max=\"256\" "
      "width=\"4.21875\" customWidth=\"1\"/></cols><sheetData>";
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
  const std::string tail =
      "</dataValidations><pageSetup fitToWidth=\"1\" fitToHeight=\"0\"/></worksheet>";
  EXPECT_EQ(sheet.substr(sheet.size() - std::min(tail.size(), sheet.size())), tail);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SmallSheet,
    ::testing::Values(SmallPicture{"TopDown", 3, -2, {0, 9, 255, 17, 100, 254}, "A5:C6"},
                      SmallPicture{"OneRow", 1, 1, {7}, "A5:A5"},
                      SmallPicture{"WidthZero", 0, -2, {}, ""}),
    test::case_name);

// A picture of the widest sheet, one row, each pixel its column's number modulo 256.
const std::string& widest_sheet() {
  static const std::string sheet = [] {
    std::vector<std::uint8_t> pixels(16384);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>((i + 1) % 256);
    }
    return sheet_of(workbook_of(16384, -1, pixels));
  }();
  return sheet;
}

struct NamedCells {
  const char* name;
  const char* xml;  // a run of cells as the sheet must hold it
};
NAMED_CASE(NamedCells)

class CellNameAtAColumnsEdge : public ::testing::TestWithParam<NamedCells> {};

TEST_P(CellNameAtAColumnsEdge, TakesTheColumnsLettersAndTheRowsNumber) {
  EXPECT_NE(widest_sheet().find(GetParam().xml), std::string::npos) << GetParam().xml;
}

// Where a column's letters change, in a pixel row and in a palette row (entry n is blue n).
INSTANTIATE_TEST_SUITE_P(
    Columns, CellNameAtAColumnsEdge,
    ::testing::Values(
        NamedCells{"FirstCell", "customHeight=\"1\"><c r=\"A5\"><v>1</v></c><c r=\"B5\">"},
        NamedCells{"ZThenAA", "<c r=\"Z5\"><v>26</v></c><c r=\"AA5\"><v>27</v></c>"},
        NamedCells{"AZThenBA", "<c r=\"AZ5\"><v>52</v></c><c r=\"BA5\"><v>53</v></c>"},
        NamedCells{"ZZThenAAA", "<c r=\"ZZ5\"><v>190</v></c><c r=\"AAA5\"><v>191</v></c>"},
        NamedCells{"XFDLast", "<c r=\"XFC5\"><v>255</v></c><c r=\"XFD5\"><v>0</v></c></row>"},
        NamedCells{"PaletteZThenAA", "<c r=\"Z2\"><v>25</v></c><c r=\"AA2\"><v>26</v></c>"},
        NamedCells{"PaletteIVLast", "<c r=\"IV2\"><v>255</v></c></row><row r=\"3\""}),
    test::case_name);

// 100,000 rows of three cells: the rows' numbers grow to six digits, and the sheet crosses the
// end of the writer's buffer some 35 times.
const std::string& tallest_sheet() {
  static const std::string sheet =
      sheet_of(workbook_of(3, -100000, std::vector<std::uint8_t>(300000, 7)));
  return sheet;
}

class CellNameAtARowsEdge : public ::testing::TestWithParam<NamedCells> {};

TEST_P(CellNameAtARowsEdge, TakesTheRowsNumber) {
  EXPECT_NE(tallest_sheet().find(GetParam().xml), std::string::npos) << GetParam().xml;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CellNameAtARowsEdge,
    ::testing::Values(NamedCells{"NineThenTen",
                                 "<c r=\"C9\"><v>7</v></c></row><row r=\"10\" ht=\"18.75\" "
                                 "customHeight=\"1\"><c r=\"A10\"><v>7</v></c>"},
                      NamedCells{"NinetyNineThenAHundred",
                                 "<c r=\"C99\"><v>7</v></c></row><row r=\"100\" ht=\"18.75\" "
                                 "customHeight=\"1\"><c r=\"A100\"><v>7</v></c>"},
                      NamedCells{"ToFourDigits",
                                 "<c r=\"C999\"><v>7</v></c></row><row r=\"1000\" ht=\"18.75\" "
                                 "customHeight=\"1\"><c r=\"A1000\"><v>7</v></c>"},
                      NamedCells{"ToFiveDigits",
                                 "<c r=\"C9999\"><v>7</v></c></row><row r=\"10000\" ht=\"18.75\" "
                                 "customHeight=\"1\"><c r=\"A10000\"><v>7</v></c>"},
                      NamedCells{"ToSixDigits",
                                 "<c r=\"C99999\"><v>7</v></c></row><row r=\"100000\" ht=\"18.75\" "
                                 "customHeight=\"1\"><c r=\"A100000\"><v>7</v></c>"},
                      NamedCells{
                          "LastRow",
                          "<row r=\"100004\" ht=\"18.75\" customHeight=\"1\"><c r=\"A100004\"><v>7"
                          "</v></c><c r=\"B100004\"><v>7</v></c><c r=\"C100004\"><v>7</v></c></row>"
                          "</sheetData>"}),
    test::case_name);

TEST(WorkbookSheet, EveryRowAndCellOfATallSheetIsNamedAcrossTheBuffersEnd) {
  ASSERT_TRUE(between(tallest_sheet(), "<sheetData>", "</sheetData>") ==
              sheet_data_xml(3, -100000, std::vector<std::uint8_t>(300000, 7)));
}

struct PrintAreaCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  const char* defined_names;  // what the workbook holds between </sheets> and </workbook>
};
NAMED_CASE(PrintAreaCase)

class PrintArea : public ::testing::TestWithParam<PrintAreaCase> {};

TEST_P(PrintArea, IsThePixelRows) {
  const PrintAreaCase& c = GetParam();
  const std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(c.width) * static_cast<std::size_t>(std::abs(c.height)), 1);
  const std::string workbook = member_of(workbook_of(c.width, c.height, pixels), "xl/workbook.xml");
  EXPECT_EQ(workbook,
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                        "main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships\"><sheets><sheet name=\"palgrid\" sheetId=\"1\" "
                        "r:id=\"rId1\"/></sheets>") +
                c.defined_names + "</workbook>");
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PrintArea,
    ::testing::Values(PrintAreaCase{"TopDown", 3, -2,
                                    "<definedNames><definedName name=\"_xlnm.Print_Area\" "
                                    "localSheetId=\"0\">palgrid!$A$5:$C$6</definedName>"
                                    "</definedNames>"},
                      PrintAreaCase{"Wide", 1000, 30,
                                    "<definedNames><definedName name=\"_xlnm.Print_Area\" "
                                    "localSheetId=\"0\">palgrid!$A$5:$ALL$34</definedName>"
                                    "</definedNames>"},
                      PrintAreaCase{"WidthZero", 0, -2, ""}, PrintAreaCase{"HeightZero", 5, 0, ""}),
    test::case_name);

// The width and the height (A1, B1) take style 1, which shrinks them to fit their cells.
TEST(WorkbookSheet, TheSizeCellsStyleShrinksToFit) {
  const std::string styles = member_of(workbook_of(1, 1, {7}), "xl/styles.xml");
  EXPECT_EQ(between(styles, "<cellXfs ", "</cellXfs>"),
            "count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
            "xfId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"center\" "
            "vertical=\"center\"/></xf><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\" xfId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"center\" "
            "vertical=\"center\" shrinkToFit=\"1\"/></xf>");
}

// Each rule has a priority of its own: those of the pixel cells, then those of the palette.
// The pixel cells' mark and their 256 colours, then each palette column's two marks and its
// colour: 1025 rules, whose priorities rise in the order written, each once, so that a mark
// comes before the colour it stands over.
TEST(WorkbookSheet, TheRulesPrioritiesRiseInTheOrderWrittenEachOnce) {
  const std::string sheet = sheet_of(workbook_of(3, -2, {0, 9, 255, 17, 100, 254}));
  std::vector<int> priorities;
  const std::string key = " priority=\"";
  for (std::size_t at = 0; (at = sheet.find(key, at)) != std::string::npos;) {
    at += key.size();
    priorities.push_back(std::stoi(sheet.substr(at, sheet.find('"', at) - at)));
  }
  std::vector<int> expected(1025);
  for (int i = 0; i < 1025; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(priorities, expected);
  // The first rule of the pixel cells and of a palette column is the refused cell's mark.
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"A5:C6\"><cfRule type=\"expression\" "
                       "dxfId=\"256\" priority=\"1\" stopIfTrue=\"1\"><formula>IF(ISNUMBER(A5),"
                       "OR(A5&lt;&gt;INT(A5),A5&lt;0,A5&gt;255),TRUE)</formula></cfRule>"),
            std::string::npos);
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
const std::vector<Zip64Case> zip64_cases = {{16384, 8898, false},
                                            {16384, 8899, true},
                                            {1000, 136131, false},
                                            {1000, 136132, true},
                                            {128, max_workbook_rows, false},
                                            {129, max_workbook_rows, true},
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
  EXPECT_NE(sheet.find("<c r=\"C1\" t=\"inlineStr\"><is><t>top-down</t></is></c><c r=\"D1\" "
                       "t=\"inlineStr\"><is><t>alpha</t></is></c></row>"),
            std::string::npos);
  EXPECT_NE(sheet.find(row_xml(5, cells_xml(5, alpha.data(), alpha.size()))), std::string::npos);
  EXPECT_NE(sheet.find(row_xml(6, cells_xml(6, rows, 2)) + row_xml(7, cells_xml(7, rows + 2, 2))),
            std::string::npos);
  EXPECT_NE(sheet.find("<pane ySplit=\"5\" topLeftCell=\"A6\""), std::string::npos);
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"A6:B7\">"), std::string::npos);
  // The alpha values take whole numbers from 0 to 255, without the palette cells' note.
  EXPECT_NE(sheet.find("promptTitle=\"パレット\" prompt=\""), std::string::npos);
  EXPECT_NE(sheet.find("sqref=\"A2:IV4\""), std::string::npos);
  EXPECT_NE(
      sheet.find("allowBlank=\"1\" showErrorMessage=\"1\" errorStyle=\"stop\" "
                 "errorTitle=\"パレット番号\" error=\"0から255までの整数を入力してください。\" "
                 "sqref=\"A5:IV5\""),
      std::string::npos);
  EXPECT_NE(sheet.find("sqref=\"A6:B7\"><formula1>0</formula1>"), std::string::npos);
  EXPECT_NE(member_of(sink.bytes(), "xl/workbook.xml").find(">palgrid!$A$6:$B$7</definedName>"),
            std::string::npos);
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
