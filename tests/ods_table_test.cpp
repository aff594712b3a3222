// An OpenDocument spreadsheet's first table as CSV text: repeated rows and cells as Calc
// writes them, empty ones held back until something follows, covered cells, numbers by their
// values, the marker, and every other cell remembered with what it shows.
#include "workbook/ods_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/case_names.h"
#include "tests/memory_io.h"
#include "tests/sheet_text_reading.h"
#include "workbook/xml_scanner.h"

namespace {

// A content.xml whose first table holds `rows`, with the prefixes Calc writes, or others.
std::string content_of(const std::string& rows, const std::string& table = "table",
                       const std::string& office = "office") {
  // `table` and `office` rename the declarations as well as the elements, so `rows` must be
  // written with the same two prefixes; text: and calcext: are fixed. The repeated column
  // declaration stands before the rows and must add no cell to the CSV.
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

// `more` goes straight after the value's closing quote, so it has to bring its own leading blank,
// as in number("5", " table:number-columns-repeated=\"3\""). The prefixes are the usual ones, so a
// document with others has to spell its cells out.
std::string number(const std::string& value, const std::string& more = "") {
  return "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"" + more +
         "/>";
}

// The CSV text of `xml` read in pieces of `piece` bytes, the common cells taken at once or
// not, with "!broken" where the XML broke, and the first text cell's place and text after "|".
std::string csv_of(const std::string& xml, std::size_t piece = 1 << 20, bool at_once = true) {
  // `piece` caps what one read hands out, so a small one makes tags and values arrive in parts. At
  // the default of 1 MiB only the reader's own capacity limits a read.
  test::MemorySource source(xml, piece);
  OdsTableText text(source, at_once);
  // For example, a 17 in row 1 and the text top-down in row 2 give "17\nx\n|2,1,top-down": the
  // text cell is x in the CSV, and its row, column and text follow the bar. Without a text cell
  // the end is "|0,0,".
  return test::csv_with_first_text_cell(text);
}

struct TableCase {
  // GoogleTest accepts only letters, digits and underscores in a parameter's name, and each name
  // once in a suite.
  const char* name;
  // Whole row elements with the usual prefixes, which content_of places inside the first table.
  // They may be broken on purpose, as in Unclosed.
  std::string rows;
  std::string csv;  // as csv_of gives it
};
NAMED_CASE(TableCase)

class OdsTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(OdsTable, IsTheCsvOfTheCells) {
  const TableCase& c = GetParam();
  // One document is read three times against one expected text, so the size of the reads and the
  // way the cells are taken must make no difference, also where the XML breaks.
  const std::string xml = content_of(c.rows);
  EXPECT_EQ(csv_of(xml), c.csv);
  // Seven bytes are just "<table:", so each cell's start tag is spread over several reads.
  EXPECT_EQ(csv_of(xml, 7), c.csv) << "in pieces of 7 bytes";
  EXPECT_EQ(csv_of(xml, 1 << 20, false), c.csv) << "every cell through the events";
}

// Placed after a case's own rows, it shows that reading goes on in the right row: in RepeatedRows
// the 17 must come on the fourth line, after three times "1,2".
const std::string row_of_17 = "<table:table-row>" + number("17") + "</table:table-row>";

// The repeats that break the table are one past the sheet's bounds: 16385 columns against 16384,
// 1048577 rows against 1048576. In AnEmptyCellsDeclarationsEndWithIt the row binds office: to
// another namespace and the first cell binds it back for itself alone; the two cells after it
// therefore have no type and are empty, and as nothing follows them the line is "1". A repeated
// attribute counts by its first value, so 2 and then 7 gives 2. A number stored as text keeps its
// characters, so 007 stays 007.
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
        TableCase{"Unclosed", "<table:table-row>" + number("1"), "!broken|0,0,"},
        // What a reader of every cell's events and the loop of the common ones must read alike.
        TableCase{"AnEmptyCellsDeclarationsEndWithIt",
                  "<table:table-row xmlns:office=\"urn:other\"><table:table-cell "
                  "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                  "office:value-type=\"float\" office:value=\"1\"/>" +
                      number("2") + number("2") + "</table:table-row>",
                  "1\n|0,0,"},
        TableCase{"ASlashWithoutItsAngle",
                  "<table:table-row><table:table-cell office:value-type=\"float\" "
                  "office:value=\"2\"/</table:table-cell></table:table-row>",
                  "!broken|0,0,"},
        TableCase{"AnAttributeTwice",
                  "<table:table-row><table:table-cell office:value-type=\"float\" "
                  "office:value=\"2\" office:value=\"7\"/></table:table-row>",
                  "2\n|0,0,"},
        TableCase{"AttributesWithoutABlank",
                  "<table:table-row><table:table-cell office:value-type=\"float\""
                  "office:value=\"2\"/></table:table-row>",
                  "2\n|0,0,"},
        TableCase{"ATableInACell",
                  "<table:table-row><table:table-cell office:value-type=\"float\" "
                  "office:value=\"3\"><table:table><table:table-row><table:table-cell "
                  "office:value-type=\"float\" office:value=\"9\"><text:p>9</text:p>"
                  "</table:table-cell></table:table-row></table:table></table:table-cell>" +
                      number("4") + "</table:table-row>" + row_of_17,
                  "3,4\n17\n|0,0,"},
        TableCase{"NumbersStoredAsTextAreTheirFields",
                  "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>"
                  "<text:s/>7</text:p></table:table-cell><table:table-cell "
                  "office:value-type=\"string\" table:number-columns-repeated=\"2\"><text:p>"
                  "007</text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
                  "<text:p>38,00</text:p></table:table-cell><table:table-cell><text:p>200.00"
                  "</text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
                  "<text:p>1,000</text:p></table:table-cell></table:table-row>",
                  " 7,007,007,\"38,00\",200.00,x\n|1,6,1,000"},
        TableCase{"NumberTextOfTwoParagraphsIsText",
                  "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>7"
                  "</text:p><text:p>7</text:p></table:table-cell></table:table-row>",
                  "x\n|1,1,7\n7"},
        TableCase{"ACellWithoutItsEnd",
                  "<table:table-row><table:table-cell office:value-type=\"float\" "
                  "office:value=\"1\"><text:p>1</text:p></table:table-row>" +
                      row_of_17,
                  "!broken|0,0,"}),
    test::case_name);

// A small generator of the forms a table's cells take, common and not.
class Cells {
 public:
  // The seed is the whole starting state: the same seed gives the same rows on every run, so a
  // failure can be repeated.
  explicit Cells(std::uint32_t seed) : state_(seed) {}

  // `columns` counts cell elements, not columns of the table: an element repeated twice fills two,
  // so the CSV line can be wider than `columns`.
  std::string row(int columns) {
    // About one row in five has an attribute, so both forms of the row's tag come before the
    // cells.
    std::string xml =
        next(5) == 0 ? "<table:table-row table:style-name=\"ro1\">" : "<table:table-row>";
    for (int column = 1; column <= columns; ++column) {
      xml += cell();
      // Now and then a line break and blanks stand between two cells. They belong to no cell, and
      // both ways of reading have to pass over them.
      if (next(23) == 0) xml += "\n  ";
    }
    return xml + "</table:table-row>";
  }

 private:
  // Gives 0 to limit - 1; `limit` must not be 0. From seed 0 the first state is 12345, 12345 >> 8
  // is 48, and next(5) gives 48 % 5 = 3, so that row's tag is the plain one.
  std::uint32_t next(std::uint32_t limit) {
    // The arithmetic is unsigned, so it wraps at 32 bits by definition and gives the same sequence
    // on every machine.
    state_ = state_ * 1103515245U + 12345U;
    // The low bits are dropped because they vary least: multiplying by an odd number and adding an
    // odd one flips the lowest bit at every step, so a plain % 2 would only alternate.
    return (state_ >> 8) % limit;
  }

  std::string cell() {
    // The values mix plain whole numbers with ones that need more work: leading zeros, a fraction,
    // an exponent, a sign, and "&#49;7", whose character reference makes it 17.
    static const char* const values[] = {"0",   "7",  "42",  "255", "256", "999", "1000",
                                         "007", "00", "1.5", "2E2", "-1",  "12",  "&#49;7"};
    // The 14 is the number of entries in `values` and has to change with them; a larger one would
    // read past the array. This draw and the one for the form are separate statements, which fixes
    // their order and so the rows a seed gives.
    const std::string value = values[next(14)];
    const std::string typed = "office:value-type=\"float\" office:value=\"" + value + "\"";
    // Fourteen draws for twelve forms: the first two forms have two numbers each and so come up
    // twice as often. The default takes 13 alone, so a new form needs a new case and a larger
    // limit.
    switch (next(14)) {
      case 0:
      case 1:
        return "<table:table-cell table:content-validation-name=\"v\" " + typed + "/>";
      case 2:
      case 3:
        return "<table:table-cell " + typed + " calcext:value-type=\"float\"><text:p>" + value +
               "</text:p></table:table-cell>";
      case 4:
        return "<table:table-cell table:style-name=\"ce3\" " + typed + "><text:p>" + value +
               "</text:p></table:table-cell>";
      case 5:
        return "<table:table-cell table:number-columns-repeated=\"2\" " + typed + "/>";
      // The leading t keeps the text from being read as a number, so this cell comes out as x and
      // can be the first text cell.
      case 6:
        return "<table:table-cell office:value-type=\"string\"><text:p>t" + value +
               "</text:p></table:table-cell>";
      // The second blank and the line break inside the tag are allowed by XML, but differ from the
      // exact bytes of the other forms.
      case 7:
        return "<table:table-cell  " + typed + "\n/>";
      case 8:
        return "<table:table-cell/>";
      case 9:
        return "<table:covered-table-cell/>";
      // The span puts one more element between the paragraph and its text than the plain form has.
      case 10:
        return "<table:table-cell " + typed + "><text:p><text:span>" + value +
               "</text:span></text:p></table:table-cell>";
      // The same two attributes the other way round: the value comes before the type that says how
      // to read it.
      case 11:
        return "<table:table-cell office:value=\"" + value + "\" office:value-type=\"float\"/>";
      // The paragraph is empty though the cell has a value; the cell still counts by its
      // office:value.
      case 12:
        return "<table:table-cell " + typed + "><text:p/></table:table-cell>";
      default:
        return "<table:table-cell table:formula=\"of:=1\" " + typed + "/>";
    }
  }

  std::uint32_t state_;
};

TEST(OdsTable, CommonCellsAtOnceAgreeWithTheEventsInEveryPieceSize) {
  Cells cells(11);
  std::string rows;
  // The rows have 1 to 23 cell elements: row 22 has 23 of them, and row 23 starts again at 1.
  for (int row = 1; row <= 60; ++row) rows += cells.row(1 + row % 23);
  const std::string xml = content_of(rows);
  // The reading through the events, in one piece, is the measure for all the others. A fault
  // shared by both ways would not show here; the fixed texts of the cases above are there for
  // that.
  const std::string expected = csv_of(xml, xml.size(), false);
  // If the reading had broken off before the end of the first row, both ways could agree on next
  // to nothing. A line break shows that at least one row was written.
  ASSERT_NE(expected.find('\n'), std::string::npos);
  // At 1 byte a read ends at every place inside a tag or a value; the larger sizes move the breaks
  // along the cells, up to more than a whole cell in one read.
  for (std::size_t piece = 1; piece <= 200; ++piece) {
    ASSERT_EQ(csv_of(xml, piece, true), expected) << "pieces of " << piece;
  }
}

TEST(OdsTable, CommonCellsAtOnceAgreeAcrossTheEndOfTheReadersBuffer) {
  // Rows of common cells fill the reader's 256 KiB buffer but for `short_by` bytes, then rows
  // of every form cross its end.
  for (std::size_t short_by = 0; short_by <= 340; short_by += 3) {
    std::string rows;
    // With `short_by` 0 this is 262144 - 700 = 261444. The 700 bytes leave room for what
    // content_of puts before the rows and for the tags of the padding row below, so the mixed rows
    // begin shortly before the buffer's end. Each step of 3 moves them 3 bytes forward.
    const std::size_t fill_to = std::size_t{256} * 1024 - 700 - short_by;
    // One filler row is 287 bytes: 35 for its tags and four cells of 63. The margin of 400 is
    // larger, so `rows` stays below `fill_to` and the unsigned subtraction for the padding cannot
    // wrap. Keep the margin above the row's size if the cells change.
    while (rows.size() + 400 < fill_to) {
      rows += "<table:table-row>";
      for (int k = 0; k < 4; ++k) {
        rows += "<table:table-cell office:value-type=\"float\" office:value=\"1" +
                std::to_string(k) + "\"/>";
      }
      rows += "</table:table-row>";
    }
    // The loop stops at a row's end, not at an exact byte. The blanks make up the rest, so `rows`
    // is now `fill_to` plus the 35 bytes of this row's tags, whatever the loop added.
    rows += "<table:table-row>" + std::string(fill_to - rows.size(), ' ') + "</table:table-row>";
    // Each offset is also a seed of its own, so different cells meet the buffer's end each time.
    Cells cells(static_cast<std::uint32_t>(short_by));
    for (int k = 0; k < 6; ++k) rows += cells.row(9);
    const std::string xml = content_of(rows);
    const std::string expected = csv_of(xml, xml.size(), false);
    ASSERT_EQ(csv_of(xml, xml.size(), true), expected) << short_by;
    // Except at `short_by` 0, these sizes do not divide 256 KiB, so the reads do not end where the
    // buffer does.
    ASSERT_EQ(csv_of(xml, 4096 + short_by, true), expected) << short_by;
  }
}

// The loop takes every cell of palgrid's form and of Calc's, and no other.
TEST(OdsTable, TheCommonCellsAreTakenAtOnce) {
  // The first three cells are of the common forms. The text cell and the 007, which has to lose
  // its zeros, are left to the events.
  const std::string rows =
      "<table:table-row>"
      "<table:table-cell table:content-validation-name=\"v\" office:value-type=\"float\" "
      "office:value=\"17\"/>"
      "<table:table-cell office:value-type=\"float\" office:value=\"255\" "
      "calcext:value-type=\"float\"><text:p>255</text:p></table:table-cell>"
      "<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" "
      "office:value=\"0\"><text:p>0</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"007\"/>"
      "</table:table-row>";
  // The same row twice: after the cells left to the events, the loop has to take up again in the
  // second row.
  const std::string xml = content_of(rows + rows);
  test::MemorySource source(xml);
  OdsTableText text(source);
  EXPECT_EQ(test::csv_with_first_text_cell(text), "17,255,0,x,7\n17,255,0,x,7\n|1,4,a");
  // The CSV would be the same if the loop took nothing at all, so only the count shows that it
  // ran: three cells in each of two rows.
  EXPECT_EQ(text.cells_at_once(), 6U);
}

TEST(OdsTable, PrefixesAreTheNamespacesOwn) {
  const std::string rows =
      "<t:table-row><t:table-cell o:value-type=\"float\" o:value=\"5\" "
      "t:number-columns-repeated=\"2\"/><t:table-cell office:value-type=\"float\" "
      "office:value=\"6\"/></t:table-row>";
  // office: is no prefix here: that cell has no type, and so is empty.
  EXPECT_EQ(csv_of(content_of(rows, "t", "o")), "5,5\n|0,0,");
  EXPECT_EQ(csv_of(content_of(rows, "t", "o"), 1 << 20, false), "5,5\n|0,0,");
  // The usual prefixes bound to other namespaces: no cell of theirs is the table's.
  const std::string others =
      "<t:table-row><table:table-cell office:value-type=\"float\" office:value=\"5\"/>"
      "<t:table-cell o:value-type=\"float\" o:value=\"6\"/></t:table-row>";
  std::string xml = content_of(others, "t", "o");
  // Replacing 0 characters inserts the two declarations before "xmlns:t=" in the root element, so
  // they hold for the whole document. The = keeps the search from stopping at "xmlns:text".
  xml.replace(xml.find("xmlns:t="), 0, "xmlns:table=\"urn:other\" xmlns:office=\"urn:other\" ");
  EXPECT_EQ(csv_of(xml), ",6\n|0,0,");
  EXPECT_EQ(csv_of(xml, 1 << 20, false), ",6\n|0,0,");
}

// However many namespaces a file declares, each lookup stays short: past the most in scope
// at once, the table is broken. After the table nothing is looked up.
TEST(OdsTable, DeclarationsPastTheMostInScopeBreakTheTable) {
  std::string opened;
  std::string closed;
  // The elements are nested and closed only after the last, so all their declarations are in scope
  // together. The <= makes one more than the maximum, even without those of the root element.
  for (std::size_t i = 0; i <= XmlNamespaces::max_declarations; ++i) {
    opened += "<a xmlns:p" + std::to_string(i) + "=\"urn:x\">";
    closed += "</a>";
  }
  std::string xml = content_of(row_of_17);
  // The blank after the name matters: it finds the table's start tag and not one of the longer
  // names, such as table-column or table-row.
  const std::size_t table = xml.find("<table:table ");
  xml.insert(table, opened + closed);
  EXPECT_EQ(csv_of(xml), "!broken|0,0,");
  xml = content_of(row_of_17);
  // The last closing tag of the spreadsheet stands after both tables. The same declarations that
  // broke the table above must change nothing here.
  xml.insert(xml.rfind("</office:spreadsheet>"), opened + closed);
  EXPECT_EQ(csv_of(xml), "17\n|0,0,");
}

// content_of puts a second table with a 9 after the first; reading on into it would change this
// text.
TEST(OdsTable, OnlyTheFirstTableIsRead) { EXPECT_EQ(csv_of(content_of(row_of_17)), "17\n|0,0,"); }

// Empty cells padded with blanks, 1 MiB each, 2 GiB in all: the table breaks off where its
// budget ends, and no later; so do unknown elements before the table, at the most that may
// come before the size line.
TEST(OdsTable, PaddedEmptyCellsEndTheTableAtItsBudget) {
  constexpr std::uint64_t mib = std::uint64_t{1024} * 1024;
  // The two tags take 18 and 19 bytes, so with mib - 37 blanks one cell is exactly 1 MiB, and 2048
  // of them are 2 GiB.
  const std::string padded =
      "<table:table-cell>" + std::string(mib - 37, ' ') + "</table:table-cell>";
  // The "@" marks where the rows go and occurs nowhere else in the text, so the document can be
  // cut there into what comes before the repeated unit and what comes after it.
  const std::string content = content_of("@");
  const std::string rows_start = content.substr(0, content.find('@')) + "<table:table-row>";
  const std::string tail = "</table:table-row>" + content.substr(content.find('@') + 1);
  // The bytes allowed when the size line gives no cells. A size of 1 by 1 adds the allowance of
  // one cell, as the second case does.
  const std::uint64_t no_picture =
      OdsTableText::fixed_allowance + OdsTableText::cell_allowance * (768 + 3);
  struct Case {
    const char* name;
    std::string head;
    std::string unit;
    std::string csv;
    // The budget in bytes: the source must have served more than this when the table ends, but at
    // most 1 MiB more.
    std::uint64_t limit;
  };
  // The third case cuts the head off before the body and repeats an element unknown to the reader;
  // its tags take 7 bytes, so that unit is 1 MiB as well.
  const Case cases[] = {
      // Past column B, row 1 has given its size, of no cells.
      {"InRow1", rows_start, padded, "!broken|0,0,", no_picture},
      {"AfterASizeLineOf1By1",
       rows_start + number("1") + number("1") + "</table:table-row><table:table-row>", padded,
       "1,1\n!broken|0,0,", no_picture + OdsTableText::cell_allowance},
      {"BeforeTheTable", content.substr(0, content.find("<office:body>")),
       "<x>" + std::string(mib - 7, ' ') + "</x>", "!broken|0,0,",
       OdsTableText::max_before_size_line},
  };
  for (const Case& c : cases) {
    // The budget has to hold for both ways of reading, since padded cells must not get round it in
    // either.
    for (const bool at_once : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (at_once ? " at once" : ""));
      test::RepeatedSource source(c.head, c.unit, 2048, tail);
      OdsTableText text(source, at_once);
      EXPECT_EQ(test::csv_with_first_text_cell(text), c.csv);
      // The reader reads ahead by a buffer of 256 KiB at the most.
      EXPECT_GT(source.served(), c.limit);
      // The 1 MiB of slack covers the 256 KiB read ahead and is still tiny beside the 2 GiB on
      // offer, so a reader that went on to the end would fail here.
      EXPECT_LE(source.served(), c.limit + mib);
    }
  }
}

// Cells of thousands of attributes named "value" under 250 namespaces, each of which is
// looked up among the declarations: the look-ups' budget ends the table after a few dozen of
// its 100,000 cells, at the most what may come before the size line.
TEST(OdsTable, CellsOfManyNamespacedAttributesEndTheTable) {
  std::string declarations;
  std::string attributes;
  // Each prefix has a namespace of its own. All 250 stay in scope with the four from content_of,
  // and together they must stay within the most allowed, or the table would break for that reason
  // instead.
  for (int i = 0; i < 250; ++i) {
    declarations += "xmlns:p" + std::to_string(i) + "=\"urn:x:" + std::to_string(i) + "\" ";
  }
  // Each of the 250 prefixes comes 16 times, which makes a cell of about 54 KB.
  for (int i = 0; i < 4000; ++i) attributes += " p" + std::to_string(i % 250) + ":value=\"\"";
  const std::string cell = "<table:table-cell" + attributes + "/>";
  // A tag over the size limit could break the table by itself, and the test would then show
  // nothing about the look-ups.
  ASSERT_LT(cell.size(), XmlScanner::max_tag_size);
  std::string content = content_of("@");
  // The declarations go into the root element, so they are in scope at every cell. This has to
  // come before the head is cut off below.
  content.insert(content.find("xmlns:text="), declarations);
  const std::string head = content.substr(0, content.find('@')) + "<table:table-row>";
  const std::string tail = "</table:table-row>" + content.substr(content.find('@') + 1);
  for (const bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    test::RepeatedSource source(head, cell, 100000, tail);
    OdsTableText text(source, at_once);
    EXPECT_EQ(test::csv_with_first_text_cell(text), "!broken|0,0,");
    // 4 MiB hold at most 77 of these cells, out of the 100,000 on offer.
    EXPECT_LT(source.served(), std::uint64_t{4} * 1024 * 1024);
  }
}

}  // namespace
