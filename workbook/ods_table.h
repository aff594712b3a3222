// An OpenDocument spreadsheet's first table (content.xml) read as the CSV text that gridpal
// reads (SheetText).
//
// Rows and cells come in order, each perhaps repeated (table:number-rows-repeated,
// table:number-columns-repeated, as Calc writes a run of equal rows or cells as one). Empty
// rows and cells are held back as counts and written only where something follows them in
// the table or the row, so that the million empty rows or the 16,000 empty cells that Calc
// writes after the picture cost nothing. A covered cell (under a merged one) is empty, and so
// is a cell of empty text. A number (office:value-type="float") is written as its value
// (office:value), a formula's too; a text cell in row 1 that is the top-down marker as the
// marker; a text cell (office:value-type="string", or no type) whose text is a number as the
// CSV reader takes it (" 7", "007", "200.00") as that text (text_number_field). Every other
// cell (text, a percentage, a currency, a date, a time, a truth value)
// becomes a field that no rule accepts, and the first such cell is remembered with what it
// shows (its paragraphs' text), so that a refusal there can show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_source.h"
#include "workbook/sheet_text.h"
#include "workbook/xml_scanner.h"

class OdsTableText : public SheetText {
 public:
  // `common_cells_at_once`: the common number cells (as palgrid and Calc write them) are taken
  // by a loop of their own (what gridpal runs); without it every cell goes through the XML
  // reader's events, the plain model that the loop is tested against.
  explicit OdsTableText(ByteSource& xml, bool common_cells_at_once = true)
      : scanner_(xml), common_cells_at_once_(common_cells_at_once) {}

  std::size_t read(unsigned char* buffer, std::size_t capacity) override;

  bool broken() const override { return broken_; }
  // How many cells the loop of the common ones took: for its tests.
  std::uint64_t cells_at_once() const { return cells_at_once_; }

 private:
  enum class Where { before_table, in_table, in_row, in_cell, after_table };

  bool step();  // one event; false at the end or when broken
  // Number cells of the common forms, <table:table-cell office:value-type="float"
  // office:value="17" .../> or with <text:p>17</text:p> inside, taken straight into the row
  // as long as they come, where the usual prefixes name the table's namespaces; anything else
  // is left to step().
  void common_cells();
  bool usual_prefixes();
  bool start_row(bool empty);
  bool end_row();
  bool start_cell(bool covered, bool empty);
  bool end_cell();
  // The value of the last tag's attribute `local_name` of the namespace `uri`, its look-up
  // counted.
  bool attribute(const char* uri, const char* local_name, std::string& value);
  // A repetition count: 1 where the attribute is missing; false where it is no count.
  bool repeated(const char* local_name, std::int64_t& count);
  // Adds raw text to what the cell shows; a CDATA section's text with its '&' and '<' as
  // XML writes them.
  void keep(std::string_view raw, bool cdata = false);
  bool fail();

  XmlScanner scanner_;
  bool common_cells_at_once_;
  XmlNamespaces namespaces_;
  std::uint64_t prefixes_generation_ = ~std::uint64_t{0};
  bool usual_prefixes_ = false;
  Where where_ = Where::before_table;
  bool broken_ = false;
  bool ended_ = false;
  std::size_t table_depth_ = 0;  // elements open inside the table, the rows' groups among them

  // Text made but not yet handed out, then `repeats_` more copies of `row_text_`.
  PendingText pending_;
  std::int64_t repeats_ = 0;

  std::int64_t rows_ = 0;        // rows passed, written or held back
  std::int64_t empty_rows_ = 0;  // of them, the empty ones not yet written
  std::int64_t row_repeat_ = 1;

  // The row being read: its text, whether a cell was written in it, the commas written and
  // the columns passed.
  std::string row_text_;
  bool written_ = false;
  std::int64_t commas_ = 0;
  std::int64_t columns_ = 0;

  // The cell being read.
  bool covered_ = false;
  std::int64_t cell_repeat_ = 1;
  std::string type_;
  std::string value_;
  std::string shown_;  // its paragraphs' text, raw
  bool shown_cut_ = false;
  int paragraph_depth_ = 0;      // inside text:p or text:h
  int annotation_depth_ = 0;     // inside a comment, whose text is not the cell's
  std::int64_t cell_depth_ = 0;  // elements open inside the cell

  std::uint64_t cells_at_once_ = 0;
};
