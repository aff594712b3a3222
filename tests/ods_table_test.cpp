// An OpenDocument spreadsheet's first table as CSV text: repeated rows and cells as Calc
// writes them, empty ones held back until something follows, covered cells, numbers by their
// values, the marker, and every other cell remembered with what it shows.
#include "workbook/ods_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/case_names.h"
#include "tests/memory_io.h"

namespace {

// A content.xml whose first table holds `rows`, with the prefixes Calc writes, or others.
std::string content_of(const std::string& rows, const std::string& table = "table",
                       const std::string& office = "office") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + office +
         ":document-content xmlns:" + office +
         "=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:" + table +
         "=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
         "<" +
         office + ":body><" + office + ":spreadsheet><" + table + ":table " + table +
         ":name=\"one\"><" + table + ":table-column " + table + ":number-columns-repeated=\"3\"/>" +
         rows + "</" + table + ":table><" + table + ":table " + table + ":name=\"two\"><" + table +
         ":table-row><" + table + ":table-cell office:value-type=\"float\" office:value=\"9\"/></" +
         table + ":table-row></" + table + ":table></" + office + ":spreadsheet></" + office +
         ":body></" + office + ":document-content>";
}

std::string number(const std::string& value, const std::string& more = "") {
  return "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"" + more +
         "/>";
}

// The CSV text of `xml` read in pieces of `piece` bytes, with "!broken" where the XML broke,
// and the first text cell's place and text after "|".
std::string csv_of(const std::string& xml, std::size_t piece = 1 << 20) {
  test::MemorySource source(xml, piece);
  OdsTableText text(source);
  std::string csv;
  unsigned char buffer[1000];
  for (std::size_t size = sizeof buffer;; size = size % 997 + 13) {
    const std::size_t got = text.read(buffer, size);
    if (got == 0) break;
    csv.append(reinterpret_cast<const char*>(buffer), got);
  }
  const TextCell& cell = text.first_text_cell();
  return csv + (text.broken() ? "!broken" : "") + "|" + std::to_string(cell.row) + "," +
         std::to_string(cell.column) + "," + cell.text;
}

struct TableCase {
  const char* name;
  std::string rows;
  std::string csv;  // as csv_of gives it
};
NAMED_CASE(TableCase)

class OdsTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(OdsTable, IsTheCsvOfTheCells) {
  const TableCase& c = GetParam();
  const std::string xml = content_of(c.rows);
  EXPECT_EQ(csv_of(xml), c.csv);
  EXPECT_EQ(csv_of(xml, 7), c.csv) << "in pieces of 7 bytes";
}

const std::string row_of_17 = "<table:table-row>" + number("17") + "</table:table-row>";

INSTANTIATE_TEST_SUITE_P(
    Forms, OdsTable,
    ::testing::Values(
        TableCase{"Numbers",
                  "<table:table-row>" + number("3") + number("2") + "</table:table-row>" +
                      "<table:table-row>" + number("2E2") + number("17.0") + "</table:table-row>",
                  "3,2\n200,17\n|0,0,"},
        TableCase{"AsCalcWritesThem",
                  "<table:table-row table:style-name=\"ro1\"><table:table-cell "
                  "office:value-type=\"float\" office:value=\"12\" calcext:value-type=\"float\">"
                  "<text:p>12</text:p></table:table-cell></table:table-row>",
                  "12\n|0,0,"},
        TableCase{"RepeatedCells",
                  "<table:table-row>" + number("5", " table:number-columns-repeated=\"3\"") +
                      number("6") + "</table:table-row>",
                  "5,5,5,6\n|0,0,"},
        TableCase{"RepeatedRows",
                  "<table:table-row table:number-rows-repeated=\"3\">" + number("1") + number("2") +
                      "</table:table-row>" + row_of_17,
                  "1,2\n1,2\n1,2\n17\n|0,0,"},
        // Calc's tail: a million empty rows of 16,384 empty cells, made into nothing.
        TableCase{"EmptyRowsAndCellsAfterTheLastAreNothing",
                  "<table:table-row>" + number("1") +
                      "<table:table-cell table:number-columns-repeated=\"16383\"/>"
                      "</table:table-row><table:table-row table:number-rows-repeated=\"1048575\">"
                      "<table:table-cell table:number-columns-repeated=\"16384\"/>"
                      "</table:table-row>",
                  "1\n|0,0,"},
        TableCase{"EmptyRowsAndCellsBeforeAValueAreWritten",
                  "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/>"
                  "</table:table-row><table:table-row><table:table-cell "
                  "table:number-columns-repeated=\"2\"/>" +
                      number("4") + "</table:table-row>",
                  "\n\n,,4\n|0,0,"},
        TableCase{"CoveredCellsAreEmpty",
                  "<table:table-row><table:table-cell office:value-type=\"float\" "
                  "office:value=\"8\" table:number-columns-spanned=\"2\"/>"
                  "<table:covered-table-cell office:value-type=\"float\" office:value=\"9\"/>" +
                      number("7") + "</table:table-row>",
                  "8,,7\n|0,0,"},
        TableCase{"AFormulaByItsValue",
                  "<table:table-row><table:table-cell table:formula=\"of:=[.A1]+1\" "
                  "office:value-type=\"float\" office:value=\"4\"><text:p>4</text:p>"
                  "</table:table-cell></table:table-row>",
                  "4\n|0,0,"},
        TableCase{"EmptyTextIsAnEmptyCell",
                  "<table:table-row><table:table-cell office:value-type=\"string\"><text:p/>"
                  "</table:table-cell><table:table-cell office:value-type=\"string\"/>" +
                      number("3") + "</table:table-row>",
                  ",,3\n|0,0,"},
        TableCase{"TopDownMarkerInRowOne",
                  "<table:table-row>" + number("3") + number("2") +
                      "<table:table-cell office:value-type=\"string\"><text:p>top-down</text:p>"
                      "</table:table-cell></table:table-row>",
                  "3,2,top-down\n|0,0,"},
        TableCase{"TopDownMarkerBelowRowOneIsText",
                  row_of_17 +
                      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>"
                      "top-down</text:p></table:table-cell></table:table-row>",
                  "17\nx\n|2,1,top-down"},
        TableCase{"TextShowsItself",
                  "<table:table-row>" + number("1") +
                      "<table:table-cell office:value-type=\"string\"><text:p>a&amp;b<text:s "
                      "text:c=\"2\"/>c</text:p><text:p>d</text:p></table:table-cell>"
                      "</table:table-row>",
                  "1,x\n|1,2,a&b  c\nd"},
        TableCase{"ADateShowsWhatTheCellShows",
                  "<table:table-row><table:table-cell office:value-type=\"date\" "
                  "office:date-value=\"2024-01-31\"><text:p>01/31/24</text:p>"
                  "</table:table-cell></table:table-row>",
                  "x\n|1,1,01/31/24"},
        TableCase{"APercentageIsNoNumber",
                  "<table:table-row><table:table-cell office:value-type=\"percentage\" "
                  "office:value=\"0.5\"><text:p>50%</text:p></table:table-cell>"
                  "</table:table-row>",
                  "x\n|1,1,50%"},
        TableCase{"ACurrencyIsNoNumber",
                  "<table:table-row><table:table-cell office:value-type=\"currency\" "
                  "office:currency=\"JPY\" office:value=\"17\"><text:p>¥17</text:p>"
                  "</table:table-cell></table:table-row>",
                  "x\n|1,1,¥17"},
        TableCase{"ATimeIsNoNumber",
                  "<table:table-row><table:table-cell office:value-type=\"time\" "
                  "office:time-value=\"PT12H00M00S\"/></table:table-row>",
                  "x\n|1,1,"},
        TableCase{"ATruthValueIsNoNumber",
                  "<table:table-row><table:table-cell office:value-type=\"boolean\" "
                  "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                  "</table:table-row>",
                  "x\n|1,1,TRUE"},
        TableCase{"ACommentIsNotWhatTheCellShows",
                  "<table:table-row><table:table-cell office:value-type=\"string\">"
                  "<office:annotation><text:p>note</text:p></office:annotation><text:p>abc"
                  "</text:p></table:table-cell></table:table-row>",
                  "x\n|1,1,abc"},
        TableCase{"ANumberWithAForeignCharacterIsText",
                  "<table:table-row>" + number("1,5") + "</table:table-row>", "x\n|1,1,1,5"},
        TableCase{"RowsInGroupsAndHeaderRows",
                  "<table:table-header-rows>" + row_of_17 +
                      "</table:table-header-rows><table:table-row-group>" + row_of_17 +
                      "</table:table-row-group>",
                  "17\n17\n|0,0,"},
        TableCase{"RepeatedValuesPastTheSheetsColumns",
                  "<table:table-row>" + number("1", " table:number-columns-repeated=\"16385\"") +
                      "</table:table-row>",
                  "!broken|0,0,"},
        TableCase{"RepeatedRowsPastTheSheetsRows",
                  "<table:table-row table:number-rows-repeated=\"1048577\">" + number("1") +
                      "</table:table-row>",
                  "!broken|0,0,"},
        TableCase{"ARepeatThatIsNoCount", "<table:table-row table:number-rows-repeated=\"two\"/>",
                  "!broken|0,0,"},
        TableCase{"Unclosed", "<table:table-row>" + number("1"), "!broken|0,0,"}),
    test::case_name);

TEST(OdsTable, PrefixesAreTheNamespacesOwn) {
  const std::string rows =
      "<t:table-row><t:table-cell o:value-type=\"float\" o:value=\"5\" "
      "t:number-columns-repeated=\"2\"/><t:table-cell office:value-type=\"float\" "
      "office:value=\"6\"/></t:table-row>";
  // office: is no prefix here: that cell has no type, and so is empty.
  EXPECT_EQ(csv_of(content_of(rows, "t", "o")), "5,5\n|0,0,");
}

TEST(OdsTable, OnlyTheFirstTableIsRead) { EXPECT_EQ(csv_of(content_of(row_of_17)), "17\n|0,0,"); }

}  // namespace
