// An Excel workbook's sheet read as the CSV text that gridpal reads (SheetText).
//
// A row or a cell left out is an empty line or an empty field, and so is a cell of empty
// text (inline, or a shared string known to be empty). A text cell in row 1 that is the
// top-down marker is written as the marker, which the CSV reader takes after the size. A number is
// written as its value ("2E2" and "200.0" as 200); a cell with a formula is its cached value. A
// text cell (inline, a formula's text, or a shared string known to be a number) whose text is a
// number as the CSV reader takes it (" 7", "007", "200.00") is written as that text
// (text_number_field). Every other cell (text, shared or inline; a truth value; an error; a
// formula without a value; a number whose value holds a character that is no part of a number)
// becomes a field that no rule accepts, and the first such cell is remembered, so that a
// refusal there can show its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/byte_source.h"
#include "workbook/sheet_text.h"
#include "workbook/xml_scanner.h"

// The shared strings whose text is a number as the CSV reader takes it, each by its index with
// its CSV field (text_number_field): at most max_count of them, in one block of text.
class NumberStrings {
 public:
  static constexpr std::size_t max_count = 65536;

  // Keeps shared string `index` (above every index added before) as `field`, of at most
  // max_number_text_size + 2 bytes; false, and nothing kept, once max_count are kept.
  bool add(std::uint64_t index, std::string_view field);
  bool full() const { return indices_.size() == max_count; }
  // The field of shared string `index`, or false where it is not kept.
  bool find(std::uint64_t index, std::string_view& field) const;

 private:
  std::vector<std::uint64_t> indices_;  // ascending
  std::vector<std::uint32_t> ends_;     // where each one's field ends in fields_
  std::string fields_;
};

class SheetXmlText : public SheetText {
 public:
  // `common_cells_at_once`: the common cells are taken by a loop of their own (what gridpal
  // runs); without it every cell goes through the XML reader's events, the plain model that
  // the loop is tested against.
  explicit SheetXmlText(ByteSource& xml, bool common_cells_at_once = true)
      : scanner_(xml), common_cells_at_once_(common_cells_at_once) {}

  // The shared strings that are empty, by index, ascending: a cell of one is an empty cell.
  void set_empty_shared_strings(std::vector<std::uint64_t> indices) {
    empty_shared_ = std::move(indices);
  }

  // The shared strings that are the top-down marker and the alpha marker, by index,
  // ascending.
  void set_marker_shared_strings(std::vector<std::uint64_t> top_down,
                                 std::vector<std::uint64_t> alpha) {
    marker_shared_ = std::move(top_down);
    alpha_shared_ = std::move(alpha);
  }

  // The shared strings whose text is a number: a cell of one is that number.
  void set_number_shared_strings(NumberStrings strings) { number_shared_ = std::move(strings); }

  // The workbook says that every formula is to be computed again when it is opened
  // (<calcPr fullCalcOnLoad="1"/>): a formula's saved value may be a stand-in (XlsxWriter
  // saves 0), so a formula cell is no number.
  void set_formulas_stale(bool stale) { stale_formulas_ = stale; }

  std::size_t read(unsigned char* buffer, std::size_t capacity) override;

  bool broken() const override { return broken_; }

 private:
  enum class Where { before_sheet, in_sheet, in_row, in_cell, after_sheet };

  bool step();  // one event; false at the end or when broken
  // Cells of the common form, <c r="B5" s="1"><v>17</v></c> (the attributes optional) and
  // row ends, turned into text straight into `out` as long as they come: returns the bytes
  // written, leaving anything else to step().
  std::size_t plain_cells(char* out, std::size_t room);
  bool start_row();
  bool start_cell();
  void end_cell();
  bool empty_text() const;  // the cell is text of nothing: inline, or an empty shared string
  // The cell is text (inline, a formula's text, or a shared string) that is a number as the
  // CSV reader takes it: its CSV field.
  bool number_as_text(const std::string& value, std::string& field) const;
  // The marker whose text the cell is, inline or shared (the top-down marker, the alpha
  // marker), or null.
  const char* marker_text() const;
  // The cell's shared string is one of `indices` (ascending).
  bool shared_string_among(const std::vector<std::uint64_t>& indices) const;
  void put(char c, std::size_t count = 1);
  void put(const std::string& text);
  bool fail();
  // The size line is read, at the scanner's position: false where the sheet is then past
  // its budget, and broken, its size line's text dropped.
  bool size_line_ends();
  // Likewise once a cell past column A of row 1 has ended.
  bool size_line_ended_by_cell();

  XmlScanner scanner_;
  bool common_cells_at_once_;
  Where where_ = Where::before_sheet;
  bool broken_ = false;
  bool ended_ = false;

  // Text made but not yet handed out.
  PendingText pending_;

  std::int64_t row_ = 0;     // the row being read, or the last one
  std::int64_t column_ = 0;  // the last cell's column in the row
  std::int64_t fields_ = 0;  // fields begun on the line

  std::string name_;  // the row's or the cell's name, as its attribute gives it

  // The cell being read.
  std::string type_;
  std::string value_;    // <v>, raw
  std::string formula_;  // <f>, raw
  std::string inline_;   // <is>'s <t> texts, raw
  bool has_value_ = false;
  bool has_formula_ = false;
  bool value_cut_ = false;   // the value was longer than what is kept of it
  bool inline_cut_ = false;  // likewise the inline text
  enum class Inside { nothing, value, formula, inline_text, phonetic } inside_ = Inside::nothing;

  bool stale_formulas_ = false;
  std::vector<std::uint64_t> empty_shared_;
  std::vector<std::uint64_t> marker_shared_;
  std::vector<std::uint64_t> alpha_shared_;
  NumberStrings number_shared_;
};

// The shared string's index in a cell's value (its references decoded); false where it holds
// none.
bool shared_string_index(const std::string& value, std::uint64_t& index);

// A cell's text as a refusal shows it: printable ASCII as it is, other ASCII as \xNN, other
// characters as U+XXXX, at most `limit` characters and then "...".
std::string shown_text(const std::string& utf8, std::size_t limit);
