// A workbook's sheet as CSV text: the numbers by their values, the text shown to the user, and
// the loop that takes the common cells at once, proven against every cell going through the
// XML reader's events, on generated sheets read in pieces of every size and across the end
// of the reader's buffer.
#include "workbook/sheet_xml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/case_names.h"
#include "tests/memory_io.h"
#include "tests/sheet_text_reading.h"
#include "workbook/cell_names.h"

namespace {

// `raw` is a value as the sheet's XML holds it, `text` what number_text must make of it.
struct NumberCase {
  const char* name;
  const char* raw;
  const char* text;
};
NAMED_CASE(NumberCase)

class NumberText : public ::testing::TestWithParam<NumberCase> {};

// A value that is a whole number comes back in plain digits, without sign, zeros or blanks that
// add nothing; whatever else comes back byte for byte.
TEST_P(NumberText, IsTheWholeValueOrTheTextAsItIs) {
  EXPECT_EQ(number_text(GetParam().raw), GetParam().text);
}

// The exponent decides with the fraction digits: "2.55E2" moves the point two places and gives
// 255, while "2.555E2" still has a 5 behind the point and so stays as it is. A zero needs no such
// count, so "0E400" is 0 although "1e400" is left alone. Text that only resembles a number, such
// as "1E" or "1.2.3", is no error but is handed back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Forms, NumberText,
    ::testing::Values(
        NumberCase{"Plain", "17", "17"}, NumberCase{"Zero", "0", "0"},
        NumberCase{"LeadingZeros", "007", "7"}, NumberCase{"Exponent", "2E2", "200"},
        NumberCase{"SmallExponent", "2e2", "200"}, NumberCase{"SignedExponent", "1.0E+2", "100"},
        NumberCase{"NegativeExponent", "10000E-2", "100"},
        NumberCase{"FractionOfZeros", "200.000", "200"}, NumberCase{"PointAtTheEnd", "1.", "1"},
        NumberCase{"FractionDigitsInTheExponent", "2.55E2", "255"},
        NumberCase{"NegativeZero", "-0", "0"}, NumberCase{"ZeroPointZero", "0.0", "0"},
        NumberCase{"Negative", "-3", "-3"}, NumberCase{"Plus", "+5", "5"},
        NumberCase{"Blanks", " 7\n", "7"}, NumberCase{"Fraction", "12.5", "12.5"},
        NumberCase{"FractionByExponent", "2.555E2", "2.555E2"},
        NumberCase{"SmallNumber", "1E-3", "1E-3"}, NumberCase{"HugeExponent", "1e400", "1e400"},
        NumberCase{"TinyExponent", "1E-400", "1E-400"},
        NumberCase{"ZeroWithHugeExponent", "0E400", "0"},
        NumberCase{"EighteenDigits", "999999999999999999", "999999999999999999"},
        NumberCase{"NineteenDigits", "1000000000000000000", "1000000000000000000"},
        NumberCase{"OnlyAPoint", ".", "."}, NumberCase{"FractionOnly", ".5", ".5"},
        NumberCase{"ExponentWithoutDigits", "1E", "1E"}, NumberCase{"Letters", "abc", "abc"},
        NumberCase{"Empty", "", ""}, NumberCase{"TwoPoints", "1.2.3", "1.2.3"}),
    test::case_name);

// Both texts are std::string, not const char*, so that a case can give its bytes with an explicit
// length.
struct ShownCase {
  const char* name;
  std::string utf8;
  std::string shown;
};
NAMED_CASE(ShownCase)

class ShownText : public ::testing::TestWithParam<ShownCase> {};

// The limit of 8 counts the characters of the input, not its bytes and not the longer names
// written for them.
TEST_P(ShownText, IsAsciiWithTheRestNamed) {
  EXPECT_EQ(shown_text(GetParam().utf8, 8), GetParam().shown);
}

// In the last case two three-byte characters and "abcdef" make the eight allowed, so "g" is cut
// and "..." put in its place; a text of exactly eight gets no dots. That literal is split before
// "abcdefg" because a hex escape takes in every hex digit that follows, and "\xB2abcdef" would be
// one escape.
INSTANTIATE_TEST_SUITE_P(Texts, ShownText,
                         ::testing::Values(ShownCase{"Ascii", "a b&<", "a b&<"},
                                           ShownCase{"ControlBytes", std::string("\x01\n\x7F", 3),
                                                     "\\x01\\x0A\\x7F"},
                                           ShownCase{"TwoBytes", "\xC3\xA9", "U+00E9"},
                                           ShownCase{"ThreeBytes", "\xE8\x89\xB2!", "U+8272!"},
                                           ShownCase{"FourBytes", "\xF0\x9F\x98\x80", "U+1F600"},
                                           ShownCase{"AtTheLimit", "12345678", "12345678"},
                                           ShownCase{"PastTheLimit", "123456789", "12345678..."},
                                           ShownCase{"CharactersCountNotBytes",
                                                     "\xE8\x89\xB2\xE8\x89\xB2"
                                                     "abcdefg",
                                                     "U+8272U+8272abcdef..."}),
                         test::case_name);

// The CSV text of `xml`, read in pieces of `piece` bytes, the common cells taken at once or
// not, the shared strings `empty_shared` empty and `marker_shared` the top-down marker; "!"
// and the first text cell's place and text after it.
std::string csv_of(const std::string& xml, std::size_t piece, bool at_once,
                   const std::vector<std::uint64_t>& empty_shared = {},
                   const std::vector<std::uint64_t>& marker_shared = {}) {
  test::MemorySource source(xml, piece);
  SheetXmlText text(source, at_once);
  text.set_empty_shared_strings(empty_shared);
  text.set_marker_shared_strings(marker_shared, {});
  return test::csv_with_first_text_cell(text);
}

// A small generator of the forms a sheet's cells take, common and not.
class Cells {
 public:
  // The seed alone fixes the sheet, so a failure comes back on the next run. Every draw moves the
  // same state on: one more or one fewer call of next changes all cells after it.
  explicit Cells(std::uint32_t seed) : state_(seed) {}

  // About one row in four has no number of its own and counts on from the row before, while its
  // named cells still carry `row_number`. The caller must therefore pass consecutive numbers, or a
  // name would contradict its row and break the sheet.
  std::string row(int row_number, int columns) {
    std::string xml = next(4) == 0 ? "<row>" : "<row r=\"" + std::to_string(row_number) + "\">";
    for (int column = 1; column <= columns; ++column) {
      // A cell without a name takes the place after the cell before it. When column 3 is left out,
      // an unnamed cell made for column 4 lands in 3. Such places can only lag behind `column`, so
      // a later named cell never goes backwards, which would break the sheet.
      if (next(9) == 0) continue;  // a cell left out
      xml += cell(column, row_number);
      if (next(23) == 0) xml += "\n  ";
    }
    // XML allows a blank before the ">" of an end tag, so this rarer form must close the row just
    // as well.
    return xml + (next(11) == 0 ? "</row >" : "</row>");
  }

 private:
  // A linear congruential step that wraps at 32 bits. The lowest bits of such a generator repeat
  // after a few steps, so they are shifted out before the remainder is taken. `limit` must not be
  // 0.
  std::uint32_t next(std::uint32_t limit) {
    state_ = state_ * 1103515245U + 12345U;
    return (state_ >> 8) % limit;
  }

  std::string cell(int column, int row) {
    // Values of one to four digits stand beside ones that need more work: leading zeros, a sign, a
    // fraction, an exponent. The 14 in the draw below must match the length of this list.
    static const char* const values[] = {"0",   "7",  "42",  "255", "256", "999", "1000",
                                         "007", "00", "1.5", "2E2", "-1",  "12",  "200"};
    const std::string value = values[next(14)];
    const std::string name = column_letters(column) + std::to_string(row);
    // The two plainest forms have two numbers each and so come up twice as often as the others.
    // The rest vary one thing at a time, such as a style, a type, a blank before the ">", single
    // quotes or a formula.
    switch (next(14)) {
      case 0:
      case 1:
        return "<c><v>" + value + "</v></c>";
      case 2:
      case 3:
        return "<c r=\"" + name + "\"><v>" + value + "</v></c>";
      case 4:
        return "<c r=\"" + name + "\" s=\"1\"><v>" + value + "</v></c>";
      case 5:
        return "<c r=\"" + name + "\" s=\"12\" t=\"n\"><v>" + value + "</v></c>";
      case 6:
        // A shared string's index, not a number. The generated sheets are read with no shared
        // string marked empty, so this is a text cell.
        return "<c r=\"" + name + "\" t=\"s\"><v>3</v></c>";
      case 7:
        return "<c r=\"" + name + "\" ><v>" + value + "</v></c>";
      case 8:
        return "<c r=\"" + name + "\" cm=\"1\"><v>" + value + "</v></c>";
      case 9:
        return "<c r=\"" + name + "\" s=\"1\"/>";
      case 10:
        return "<c r='" + name + "'><v>" + value + "</v></c>";
      case 11:
        return "<c r=\"" + name + "\" t=\"inlineStr\"><is><t>t" + value + "</t></is></c>";
      case 12:
        return "<c r=\"" + name + "\"><f>A1</f><v>" + value + "</v></c>";
      default:
        return "<c><v> " + value + "</v></c>";
    }
  }

  std::uint32_t state_;
};

// A whole sheet; the margins after the cells let the last of them reach the common cells'
// loop, which looks a cell's length ahead.
std::string sheet_of(const std::string& rows) {
  // `rows` goes in unchecked: a case that leaves a row or cell open makes "</sheetData>" the wrong
  // end tag, and so a broken sheet.
  return "<?xml version=\"1.0\"?><worksheet><sheetData>" + rows +
         "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
         "header=\"0.3\" footer=\"0.3\"/>" +
         std::string(100, ' ') + "</worksheet>";
}

TEST(SheetXml, CommonCellsAtOnceAgreeWithTheEventsInEveryPieceSize) {
  Cells cells(7);
  std::string rows;
  // The rows are 1 to 23 columns wide, and narrow again after row 22.
  for (int row = 1; row <= 60; ++row) rows += cells.row(row, 1 + row % 23);
  const std::string xml = sheet_of(rows);
  // The reference takes the slow way, by events alone, with the whole sheet in one piece.
  const std::string expected = csv_of(xml, xml.size(), false);
  // Without this, two readings that both gave up in the first row would agree and the test would
  // pass on next to nothing.
  ASSERT_NE(expected.find('\n'), std::string::npos);
  // Pieces of one byte cut every tag, name and number apart; the longer ones move the cuts through
  // the cells. The events are checked in pieces too, so that a difference can be laid to one of
  // the two ways.
  for (std::size_t piece = 1; piece <= 200; ++piece) {
    ASSERT_EQ(csv_of(xml, piece, true), expected) << "pieces of " << piece;
    ASSERT_EQ(csv_of(xml, piece, false), expected) << "pieces of " << piece;
  }
}

TEST(SheetXml, CommonCellsAtOnceAgreeAcrossTheEndOfTheReadersBuffer) {
  // Rows of common cells fill the reader's 256 KiB buffer but for `short_by` bytes, then rows
  // of every form cross its end.
  const std::string plain_row_start = "<row>";
  for (std::size_t short_by = 0; short_by <= 130; ++short_by) {
    std::string rows;
    int row = 1;
    // The mixed rows start 237 bytes before the 256 KiB mark when `short_by` is 0, and 367 before
    // it when it is 130: the sheet's opening takes 43 of the 300 bytes and the tags of the padding
    // row 20. Stepping by single bytes brings different parts of a cell onto the mark.
    const std::size_t fill_to = std::size_t{256} * 1024 - 300 - short_by;
    // One of these rows is at most 148 bytes long, less than the 200 held back, so `rows` stays
    // shorter than `fill_to` and the unsigned subtraction for the padding cannot wrap.
    while (rows.size() + 200 < fill_to) {
      rows += "<row r=\"" + std::to_string(row++) + "\">";
      for (int k = 0; k < 8; ++k) rows += "<c><v>1" + std::to_string(k) + "</v></c>";
      rows += "</row>";
    }
    rows += "<row r=\"" + std::to_string(row++) + "\">" + std::string(fill_to - rows.size(), ' ') +
            "</row>";
    // A new seed for each distance, so that the forms at the mark change as well as their
    // position.
    Cells cells(static_cast<std::uint32_t>(short_by));
    for (int k = 0; k < 6; ++k, ++row) rows += cells.row(row, 9);
    const std::string xml = sheet_of(rows);
    const std::string expected = csv_of(xml, xml.size(), false);
    ASSERT_EQ(csv_of(xml, xml.size(), true), expected) << short_by;
    // The second reading also moves the ends of the pieces, which then seldom fall together with
    // the end of the buffer.
    ASSERT_EQ(csv_of(xml, 4096 + short_by, true), expected) << short_by;
  }
}

struct SheetCase {
  const char* name;
  std::string rows;
  std::string csv;  // as csv_of gives it
  std::vector<std::uint64_t> empty_shared = {};
  std::vector<std::uint64_t> marker_shared = {};
};
NAMED_CASE(SheetCase)

class SheetCsv : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetCsv, IsTheCsvOfTheCells) {
  const SheetCase& c = GetParam();
  const std::string xml = sheet_of(c.rows);
  EXPECT_EQ(csv_of(xml, xml.size(), true, c.empty_shared, c.marker_shared), c.csv);
  EXPECT_EQ(csv_of(xml, xml.size(), false, c.empty_shared, c.marker_shared), c.csv);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SheetCsv,
    ::testing::Values(
        SheetCase{"RowsAndCellsLeftOut",
                  "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"D2\"><v>2</v></c></row>"
                  "<row r=\"4\"/>",
                  "\n,1,,2\n\n\n|0,0,"},
        SheetCase{"CellsWithoutNames", "<row><c><v>1</v></c><c><v>2</v></c></row><row/>",
                  "1,2\n\n|0,0,"},
        SheetCase{"EmptyCellsAreLeftOut",
                  "<row r=\"1\"><c r=\"A1\" s=\"2\"/><c r=\"B1\"><v>5</v></c><c r=\"C1\" "
                  "s=\"2\"></c></row>",
                  ",5\n|0,0,"},
        SheetCase{"FirstTextCellIsRemembered",
                  "<row r=\"1\"><c r=\"A1\"><v>5</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>a"
                  "&amp;b</t></is></c><c r=\"C1\" t=\"b\"><v>1</v></c></row>",
                  "5,x,x\n|1,2,a&b"},
        SheetCase{"SharedTextByIndex", "<row r=\"3\"><c r=\"C3\" t=\"s\"><v>12</v></c></row>",
                  "\n\n,,x\n|3,3,12"},
        SheetCase{"CdataShownAsItIs", "<row><c t=\"str\"><v><![CDATA[it's &#49;<]]></v></c></row>",
                  "x\n|1,1,it's &#49;<"},
        SheetCase{"CharacterReferenceInAValue", "<row><c><v>&#49;&#x37;</v></c></row>",
                  "17\n|0,0,"},
        SheetCase{"CharacterReferencesInAttributes",
                  "<row r=\"&#50;\"><c r=\"&#66;&#x32;\"><v>5</v></c><c r=\"D&#50;\" "
                  "t=\"&#115;\"><v>4</v></c></row>",
                  "\n,5,,x\n|2,4,4"},
        SheetCase{"PrefixedAttributesAreOthers",
                  "<row xmlns:x=\"urn:other\" x:r=\"5\"><c x:r=\"C1\" x:t=\"s\" t=\"n\"><v>5</v>"
                  "</c><c xmlns:s=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "s:t=\"b\" s:r=\"D1\"><v>1</v></c></row>",
                  "5,1\n|0,0,"},
        SheetCase{"FullWidthDigitIsNoNumber", "<row><c><v>\xEF\xBC\x99</v></c></row>",
                  "x\n|1,1,\xEF\xBC\x99"},
        SheetCase{"ByteOrderMarkIsNoPartOfANumber", "<row><c><v>&#xFEFF;3</v></c></row>",
                  "x\n|1,1,\xEF\xBB\xBF"
                  "3"},
        SheetCase{"UnknownElementsInARow",
                  "<row><c><v>1</v></c><x:y/><x:z a=\"1\"></x:z><c><v>2</v></c></row>",
                  "1,2\n|0,0,"},
        SheetCase{"QuotesInAComment", "<!-- it's --><row><c><v>1</v></c></row>", "1\n|0,0,"},
        SheetCase{"EmptyTextCellsAreLeftOut",
                  "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"></c><c r=\"B1\"><v>5</v></c><c "
                  "r=\"C1\" t=\"inlineStr\"><is><t></t></is></c><c t=\"inlineStr\"><is/></c>"
                  "<c t=\"inlineStr\"/><c t=\"inlineStr\"><is><t/><rPh><t>a</t></rPh></is></c>"
                  "<c t=\"inlineStr\"><is><t><![CDATA[]]></t></is></c></row>",
                  ",5\n|0,0,"},
        SheetCase{"EmptySharedTextsAreLeftOut",
                  "<row><c t=\"s\"><v>3</v></c><c t=\"s\"><v>4</v></c><c t=\"s\"><v>&#55;</v>"
                  "</c><c t=\"s\"/><c t=\"s\"><v>9</v></c><c><v>1</v></c></row>",
                  ",x,,,x,1\n|1,2,4",
                  {3, 7, 8}},
        SheetCase{"TopDownMarkerInline",
                  "<row r=\"1\"><c r=\"A1\"><v>3</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\" "
                  "t=\"inlineStr\"><is><t>top-down</t></is></c></row>",
                  "3,2,top-down\n|0,0,"},
        SheetCase{"TopDownMarkerByCharacterReferences",
                  "<row><c><v>3</v></c><c><v>2</v></c><c t=\"inlineStr\"><is><t>top&#45;do"
                  "<![CDATA[wn]]></t></is></c></row>",
                  "3,2,top-down\n|0,0,"},
        SheetCase{"TopDownMarkerShared",
                  "<row r=\"1\"><c r=\"A1\"><v>3</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\" "
                  "t=\"s\"><v>5</v></c></row>",
                  "3,2,top-down\n|0,0,",
                  {},
                  {2, 5}},
        SheetCase{"OtherSharedTextInRowOneIsText",
                  "<row><c><v>3</v></c><c><v>2</v></c><c t=\"s\"><v>4</v></c></row>",
                  "3,2,x\n|1,3,4",
                  {},
                  {2, 5}},
        SheetCase{"OtherTextInRowOneIsText",
                  "<row><c><v>3</v></c><c><v>2</v></c><c t=\"inlineStr\"><is><t>top-up"
                  "</t></is></c></row>",
                  "3,2,x\n|1,3,top-up"},
        // Blanks around the word, as a CSV field may have them, and a formula's text.
        SheetCase{"TheMarkerWithBlanksIsTheMarker",
                  "<row><c><v>3</v></c><c><v>2</v></c><c t=\"inlineStr\"><is><t>top-down "
                  "</t></is></c></row>",
                  "3,2,top-down\n|0,0,"},
        SheetCase{"AFormulasTextThatIsTheMarkerIsTheMarker",
                  "<row><c><v>3</v></c><c><v>2</v></c><c t=\"str\"><f>\"top-down\"</f>"
                  "<v>top-down</v></c><c t=\"str\"><f>\"Alpha\"</f><v>Alpha</v></c></row>",
                  "3,2,top-down,alpha\n|0,0,"},
        SheetCase{"TopDownMarkerBelowRowOneIsText",
                  "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>top-down</t></is></c>"
                  "<c r=\"D2\" t=\"s\"><v>5</v></c></row>",
                  "\n,,x,x\n|2,3,top-down",
                  {},
                  {5}},
        SheetCase{"BlankTextIsText", "<row><c t=\"inlineStr\"><is><t> </t></is></c></row>",
                  "x\n|1,1, "},
        SheetCase{"TruthValue", "<row><c t=\"b\"><v>0</v></c></row>", "x\n|1,1,FALSE"},
        SheetCase{"FormulaWithoutValue", "<row><c><f>SUM(A1:A2)&gt;1</f></c></row>",
                  "x\n|1,1,=SUM(A1:A2)>1"},
        SheetCase{"CellsOutOfOrder", "<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>2</v>",
                  ",1!broken|0,0,"},
        SheetCase{"RowsOutOfOrder", "<row r=\"2\"></row><row r=\"1\"></row>", "\n\n!broken|0,0,"},
        SheetCase{"CellOfAnotherRow", "<row r=\"1\"><c r=\"A2\"><v>1</v></c></row>",
                  "!broken|0,0,"},
        SheetCase{"ColumnPastTheSheet", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
                  "!broken|0,0,"},
        SheetCase{"RowPastTheSheet", "<row r=\"1048577\"></row>", "!broken|0,0,"},
        SheetCase{"Unclosed", "<row r=\"1\"><c><v>1</v></c>", "1!broken|0,0,"}),
    test::case_name);

// `head`, then `count` blanks, then `tail`, made as they are read: a sheet of any size.
class PaddedSource : public ByteSource {
 public:
  PaddedSource(std::string head, std::uint64_t count, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), count_(count) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    const std::uint64_t size = head_.size() + count_ + tail_.size();
    std::size_t n = 0;
    for (; n < capacity && offset_ < size; ++n, ++offset_) {
      if (offset_ < head_.size()) {
        buffer[n] = static_cast<unsigned char>(head_[static_cast<std::size_t>(offset_)]);
      } else if (offset_ - head_.size() < count_) {
        buffer[n] = ' ';
      } else {
        buffer[n] = static_cast<unsigned char>(
            tail_[static_cast<std::size_t>(offset_ - head_.size() - count_)]);
      }
    }
    return n;
  }

 private:
  std::string head_;
  std::string tail_;
  std::uint64_t count_;
  std::uint64_t offset_ = 0;
};

// The CSV text of a sheet, and "!broken" after it where it broke off.
std::string csv_of(ByteSource& xml, bool at_once) {
  SheetXmlText text(xml, at_once);
  std::string csv;
  unsigned char buffer[65536];
  for (std::size_t got; (got = text.read(buffer, sizeof buffer)) > 0;) {
    csv.append(reinterpret_cast<const char*>(buffer), got);
  }
  return csv + (text.broken() ? "!broken" : "");
}

struct PaddingCase {
  const char* name;
  std::string head;  // before the blanks
  std::string tail;  // after them
  std::string csv;
  std::string past;          // the CSV text before "!broken", with one blank more
  std::uint64_t pixels = 0;  // the picture's cells, as its size line gives them
  // What the blanks count against: the sheet's budget, what may come before the size line
  // (ended by the tail's first "</row>"), or the cell they are in.
  enum class Limit { sheet, before_size_line, cell } limit = Limit::sheet;
};
NAMED_CASE(PaddingCase)

class Padding : public ::testing::TestWithParam<PaddingCase> {};

// Every byte of the sheet counts against its budget: a fixed allowance and so much for each
// cell of the picture, its palette's 768 and the size line's 3; before the size line a fixed
// limit holds. A cell's own bytes count on their own too ("<c><v>1</v>" and "</c>" besides
// the blanks).
TEST_P(Padding, UpToTheLimitReadsAndOneMoreByteIsBroken) {
  const PaddingCase& c = GetParam();
  const std::uint64_t xml = c.head.size() + c.tail.size();
  const std::uint64_t budget =
      SheetXmlText::fixed_allowance + SheetXmlText::cell_allowance * (c.pixels + 768 + 3);
  std::uint64_t blanks = budget - xml;
  if (c.limit == PaddingCase::Limit::cell) blanks = SheetXmlText::max_cell_size - 15;
  if (c.limit == PaddingCase::Limit::before_size_line) {
    blanks = SheetXmlText::max_before_size_line - c.head.size() - c.tail.find("</row>");
  }
  for (const bool at_once : {true, false}) {
    PaddedSource at_the_limit(c.head, blanks, c.tail);
    EXPECT_EQ(csv_of(at_the_limit, at_once), c.csv) << at_once;
    PaddedSource past_it(c.head, blanks + 1, c.tail);
    EXPECT_EQ(csv_of(past_it, at_once), c.past + "!broken") << at_once;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, Padding,
    ::testing::Values(
        // A size line of one field gives no picture: its budget is the palette's and its own.
        PaddingCase{"BeforeTheCells", "<?xml version=\"1.0\"?><worksheet>",
                    "<sheetData><row><c><v>1</v></c></row></sheetData></worksheet>", "1\n", "1\n"},
        PaddingCase{"BetweenTheRows", "<worksheet><sheetData><row><c><v>1</v></c></row>",
                    "<row><c><v>2</v></c></row></sheetData></worksheet>", "1\n2\n", "1\n2\n"},
        PaddingCase{"BetweenTheCells", "<worksheet><sheetData><row><c><v>1</v></c>",
                    "<c><v>2</v></c></row></sheetData></worksheet>", "1,2\n", "1,2\n", 2},
        PaddingCase{"AfterTheCells", "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData>",
                    "<!-- a comment --></worksheet>", "1\n", "1\n"},
        PaddingCase{"InACell", "<worksheet><sheetData><row><c><v>1</v>",
                    "</c></row></sheetData></worksheet>", "1\n", "", 0, PaddingCase::Limit::cell},
        // A size line of 3 x 2 and of 1000 x 1000: their budgets hold a picture's rows.
        PaddingCase{"AfterThePixelRows",
                    "<worksheet><sheetData><row><c><v>3</v></c><c><v>2</v></c></row>"
                    "<row><c><v>7</v></c></row></sheetData>",
                    "</worksheet>", "3,2\n7\n", "3,2\n7\n", 6},
        // Before a size line that gives more than may come before it.
        PaddingCase{"BeforeALargeSizeLine", "<worksheet>",
                    "<sheetData><row><c><v>1000</v></c><c><v>1000</v></c></row></sheetData>"
                    "</worksheet>",
                    "1000,1000\n", "1000", 1000000, PaddingCase::Limit::before_size_line}),
    test::case_name);

// Empty cells padded with blanks, 1 MiB each, 2 GiB in all: the sheet breaks off where its
// budget ends, and no later; so does unknown XML before the cells, at the most that may come
// before the size line.
TEST(SheetXml, PaddedEmptyCellsEndTheSheetAtItsBudget) {
  constexpr std::uint64_t mib = std::uint64_t{1024} * 1024;
  const std::string padded = "<c>" + std::string(mib - 7, ' ') + "</c>";
  const std::uint64_t no_picture =
      SheetXmlText::fixed_allowance + SheetXmlText::cell_allowance * (768 + 3);
  struct Case {
    const char* name;
    std::string head;
    std::string unit;
    std::string csv;
    std::uint64_t limit;
  };
  const Case cases[] = {
      // Past column B, row 1 has given its size, of no cells.
      {"InRow1", "<worksheet><sheetData><row>", padded, "!broken", no_picture},
      {"AfterASizeLineOf1By1",
       "<worksheet><sheetData><row><c><v>1</v></c><c><v>1</v></c></row><row>", padded,
       "1,1\n!broken", no_picture + SheetXmlText::cell_allowance},
      {"BeforeTheCells", "<worksheet>", "<x>" + std::string(mib - 7, ' ') + "</x>", "!broken",
       SheetXmlText::max_before_size_line},
  };
  for (const Case& c : cases) {
    for (const bool at_once : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (at_once ? " at once" : ""));
      test::RepeatedSource source(c.head, c.unit, 2048, "</row></sheetData></worksheet>");
      EXPECT_EQ(csv_of(source, at_once), c.csv);
      // The reader reads ahead by a buffer of 256 KiB at the most.
      EXPECT_GT(source.served(), c.limit);
      EXPECT_LE(source.served(), c.limit + mib);
    }
  }
}

// A text cell's text as a field: exactly the forms the CSV reader takes as a whole number,
// in quotes where a comma stands in it; every other text is none.
struct TextNumberCase {
  const char* name;
  std::string text;
  bool number;
  std::string field;  // where it is one
};
NAMED_CASE(TextNumberCase)

class TextNumberField : public ::testing::TestWithParam<TextNumberCase> {};

TEST_P(TextNumberField, IsTheTextWhereTheCsvReaderTakesIt) {
  const TextNumberCase& c = GetParam();
  std::string field = "unchanged";
  EXPECT_EQ(text_number_field(c.text, field), c.number);
  EXPECT_EQ(field, c.number ? c.field : "unchanged");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TextNumberField,
    ::testing::Values(
        TextNumberCase{"Digit", "5", true, "5"}, TextNumberCase{"BlankBefore", " 7", true, " 7"},
        TextNumberCase{"BlanksAround", "  7  ", true, "  7  "},
        TextNumberCase{"LeadingZeros", "007", true, "007"},
        TextNumberCase{"ZerosAfterThePoint", "200.00", true, "200.00"},
        TextNumberCase{"DecimalComma", "38,00", true, "\"38,00\""},
        TextNumberCase{"DecimalCommaOfOneZero", "38,0", true, "\"38,0\""},
        TextNumberCase{"Negative", "-3", true, "-3"},
        TextNumberCase{"Above255", "256", true, "256"},
        TextNumberCase{"SixtyFourBytes", std::string(63, ' ') + "1", true,
                       std::string(63, ' ') + "1"},
        TextNumberCase{"SixtyFiveBytes", std::string(64, ' ') + "1", false, ""},
        TextNumberCase{"Empty", "", false, ""}, TextNumberCase{"Blank", " ", false, ""},
        TextNumberCase{"Letters", "abc", false, ""},
        TextNumberCase{"DigitAndLetter", "5x", false, ""},
        TextNumberCase{"FullWidthDigit", "\xEF\xBC\x92", false, ""},
        TextNumberCase{"Fraction", "7.5", false, ""},
        TextNumberCase{"PointWithoutZeros", "7.", false, ""},
        TextNumberCase{"PointFirst", ".0", false, ""},
        TextNumberCase{"ThousandsGrouped", "1,000", false, ""},
        TextNumberCase{"Plus", "+7", false, ""}, TextNumberCase{"Exponent", "2E2", false, ""},
        TextNumberCase{"Tab", "\t7", false, ""}, TextNumberCase{"LineEnd", "7\n", false, ""},
        TextNumberCase{"OnlyASign", "-", false, ""},
        TextNumberCase{"BlankAfterTheSign", "- 7", false, ""},
        TextNumberCase{"BlankInside", "7 7", false, ""},
        TextNumberCase{"Quoted", "\"7\"", false, ""}),
    test::case_name);

// The shared strings that are numbers: each found by its index, the first max_count kept
// and no more.
TEST(NumberStrings, KeepTheFirstOnesByTheirIndex) {
  NumberStrings strings;
  std::string_view field;
  EXPECT_FALSE(strings.find(0, field));
  for (std::size_t k = 0; k < NumberStrings::max_count; ++k) {
    ASSERT_TRUE(strings.add(k * 3 + 1, std::to_string(k % 256)));
  }
  EXPECT_TRUE(strings.full());
  EXPECT_FALSE(strings.add(NumberStrings::max_count * 3 + 1, "7"));
  ASSERT_TRUE(strings.find(1, field));
  EXPECT_EQ(field, "0");
  ASSERT_TRUE(strings.find(3 * 300 + 1, field));
  EXPECT_EQ(field, "44");
  ASSERT_TRUE(strings.find((NumberStrings::max_count - 1) * 3 + 1, field));
  EXPECT_EQ(field, "255");
  EXPECT_FALSE(strings.find(0, field));
  EXPECT_FALSE(strings.find(2, field));
  EXPECT_FALSE(strings.find(NumberStrings::max_count * 3 + 1, field));
}

// Text cells whose text is a number are that text's field; the others stay text, the first
// of them remembered. Alike with the common cells taken at once and without.
TEST(SheetCsv, NumbersStoredAsTextAreTheirFields) {
  const std::string xml = sheet_of(
      "<row><c t=\"inlineStr\"><is><t> 7</t></is></c><c t=\"inlineStr\"><is><t>0</t><t>03"
      "</t></is></c><c t=\"inlineStr\"><is><t>38,00</t></is></c><c t=\"str\"><f>A1</f><v>"
      "200.00</v></c><c t=\"s\"><v>4</v></c><c t=\"s\"><v>5</v></c><c t=\"s\"><v>6</v></c>"
      "<c t=\"inlineStr\"><is><t>&#55;</t><rPh><t>x</t></rPh></is></c></row>"
      "<row><c t=\"inlineStr\"><is><t>1,000</t></is></c><c t=\"s\"><v>5</v></c></row>");
  for (const bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    for (const std::size_t piece : {xml.size(), std::size_t{7}}) {
      test::MemorySource source(xml, piece);
      SheetXmlText text(source, at_once);
      NumberStrings strings;
      strings.add(4, "007");
      strings.add(6, "\"5,0\"");
      text.set_number_shared_strings(strings);
      EXPECT_EQ(test::csv_with_first_text_cell(text),
                " 7,003,\"38,00\",200.00,007,x,\"5,0\",7\nx,x\n|1,6,5");
      EXPECT_TRUE(text.first_text_cell().shared);
      EXPECT_EQ(text.first_text_cell().shared_index, 5U);
      EXPECT_TRUE(text.first_text_cell().is_text);
    }
  }
}

// Whether the first cell that is no number is a text cell: a truth value, an error and a
// formula without a value are not.
TEST(SheetCsv, TheFirstTextCellSaysWhetherItIsText) {
  const std::pair<const char*, bool> cells[] = {
      {"<c t=\"inlineStr\"><is><t>abc</t></is></c>", true},
      {"<c t=\"s\"><v>1</v></c>", true},
      {"<c t=\"str\"><f>A1</f><v>a</v></c>", true},
      {"<c t=\"b\"><v>1</v></c>", false},
      {"<c t=\"e\"><v>#N/A</v></c>", false},
      {"<c><f>A1</f></c>", false},
      {"<c><v>1x</v></c>", false},
  };
  for (const auto& [cell, is_text] : cells) {
    SCOPED_TRACE(cell);
    const std::string xml = sheet_of("<row>" + std::string(cell) + "</row>");
    test::MemorySource source(xml, xml.size());
    SheetXmlText text(source);
    EXPECT_EQ(test::csv_with_first_text_cell(text).substr(0, 2), "x\n");
    EXPECT_EQ(text.first_text_cell().is_text, is_text);
  }
}

}  // namespace
