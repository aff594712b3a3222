// A workbook's first sheet read as the CSV text that gridpal reads, whatever the workbook's
// format: one line per row, with "," between cells, so that a workbook is held to exactly the
// rules of a CSV, and a problem names the row and the column a spreadsheet shows. A cell that
// is no number becomes a field that no rule accepts, and the first such cells are remembered,
// so that a refusal there can show its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"
#include "io/grid_writer.h"

// What is kept of a cell's value, formula or text, raw: enough to show.
constexpr std::size_t kept_size = 1024;
// A field that no rule of the CSV accepts: it stands for a cell that is not a number.
constexpr char not_a_number[] = "x";

// Adds a piece of a cell's text to what is kept of it, raw; a CDATA section's text, which is
// not raw XML, with its '&' and '<' written as XML writes them. False once the text is longer
// than what is kept.
bool keep_raw_text(std::string& kept, std::string_view more, bool cdata);

// A number as an XML cell holds it ("17", "2E2", "200.0", "-3", "1.5E-3"): its whole value's
// decimal text where it is a whole number that fits in 18 digits, else the text as it is.
std::string number_text(const std::string& raw);

// The CSV field of a number cell's value (its references decoded): its number_text, where
// only a number's characters stand in it. False where any other does (a separator, a quote,
// a line end, a character outside ASCII): the cell is then text, shown as such.
bool number_field(const std::string& value, std::string& field);

// The most bytes of a text cell's text (decoded, blanks around it included) that may be read
// as a number: a longer text is read as text.
constexpr std::size_t max_number_text_size = 64;

// The CSV field of a text cell's text (decoded), where that text is what the CSV reader takes as
// a whole number in a field of a CSV file (NumberScan): blanks, an optional "-", digits, an
// optional "." or "," and zeros after it, blanks ("5", " 7", "007", "200.00", "38,00", "-3").
// The field is the text as it stands, in quotes where it holds a comma, as a CSV file holds
// it; a comma then followed by exactly three zeros groups thousands ("1,000"), no number.
// False for any other text, and one longer than max_number_text_size: the cell is text.
bool text_number_field(std::string_view text, std::string& field);

// A cell that is not a number.
struct TextCell {
  std::int64_t row = 0;  // 0: none
  std::int64_t column = 0;
  bool shared = false;         // its text is shared string number `shared_index`
  bool stale_formula = false;  // a formula whose saved value is not to be trusted
  bool is_text = false;        // a text cell (a string), not a truth value, an error, a date...
  std::uint64_t shared_index = 0;
  std::string text;  // else its text, decoded (UTF-8), at most a few hundred bytes
};

// CSV text made from the XML but not yet handed out to the reader.
struct PendingText {
  std::string text;
  std::size_t next = 0;  // the first byte not yet handed out

  // Hands out up to `room` bytes of it (at least one) into `to`; 0 once all of it is out,
  // the text then emptied for more.
  std::size_t hand_out(unsigned char* to, std::size_t room);
};

class SheetText : public ByteSource {
 public:
  // The most bytes of the sheet's whole XML, cells and all, once its size line has been read:
  // fixed_allowance, and cell_allowance for each cell of the picture the size line gives (its
  // width times its height, the 768 palette cells and the size line's 3). palgrid's own sheet
  // holds its 512 rules and 256 formats in under 1 MiB besides its cells; Excel and Calc add
  // views, column widths, merged cells and page setup, a few hundred KiB in the most formatted
  // sheets. A cell takes 15 to 200 bytes of XML; Gnumeric writes a style and a validation for
  // each cell besides, under 2 KB.
  static constexpr std::uint64_t fixed_allowance = std::uint64_t{60} * 1024 * 1024;
  static constexpr std::uint64_t cell_allowance = 4096;
  // The most bytes of XML before the size line is read, which then count against the budget
  // of the picture it gives. Gnumeric's .ods holds its cells' styles and validations before
  // its table: 126 MB for 256 x 256 cells.
  static constexpr std::uint64_t max_before_size_line = std::uint64_t{256} * 1024 * 1024;
  // The most bytes of one cell's XML. Excel holds at most 32,767 characters in a cell: each
  // in a run of its own with its font, or as a character reference, that is some 3 MB.
  static constexpr std::uint64_t max_cell_size = std::uint64_t{4} * 1024 * 1024;
  // The most steps of the attribute look-ups that go through the namespaces (an attribute
  // examined, a declaration compared), likewise: fixed_lookups, and cell_lookups for each
  // cell once the size line has been read. Calc's cell takes some 100, however many
  // attributes and declarations a file of 64 KiB tags may pile up.
  static constexpr std::uint64_t fixed_lookups = std::uint64_t{16} * 1024 * 1024;
  static constexpr std::uint64_t cell_lookups = 4096;

  // The sheet's XML is broken, has its cells out of order, passes the sheet's limits, or
  // passes the limits above: the text ended there.
  virtual bool broken() const = 0;

  // The cells that are not a number, kept so that a refusal can show their texts: the first
  // first_text_cells of them, as many as a refusal lists, and the recent_text_cells read last,
  // among which is the one that may end the reading after them (every such cell is refused,
  // as its field is not_a_number; the text runs at most a read block ahead of the reader).
  // In the order of the text.
  static constexpr std::size_t first_text_cells = listed_refused_cells;
  static constexpr std::size_t recent_text_cells = 64;
  std::vector<TextCell> text_cells() const;
  const TextCell& first_text_cell() const {
    static const TextCell none{};
    return first_cells_.empty() ? none : first_cells_.front();
  }

 protected:
  // Counts an event's bytes, `start` to `end` in the XML, against the limits: a cell's start
  // tag begins a cell, whose bytes count against max_cell_size while `in_cell`; every byte up
  // to `end` against the sheet's budget. False once past a limit.
  bool within_limits(std::uint64_t start, std::uint64_t end, bool cell_tag, bool in_cell);
  // Row 1 has been read as far as it gives the size, at `end` in the XML: `line` is its text,
  // its first two fields the width and the height (a field that is no whole number counts as
  // 0). From here on the sheet's budget is that of the picture it gives; false where the XML
  // or the look-ups so far are past it already.
  bool size_line_read(std::string_view line, std::uint64_t end);
  bool size_line_known() const { return size_line_known_; }
  void count_lookups(std::uint64_t steps) { lookups_ += steps; }
  bool within_lookups() const { return lookups_ <= lookup_budget_; }
  // The next cell that is not a number, at `row` and `column`, to be filled in (the oldest
  // recent cell makes room for it).
  TextCell* add_text_cell(std::int64_t row, std::int64_t column);
  // Calls `add` for each of `copies` copies (from 0) of `cells_each` cells that are not a
  // number that can be kept: the first while the first cells have room, then the last that
  // the recent cells hold. A row or a cell repeated a million times costs no more than a few.
  void for_kept_copies(std::int64_t copies, std::int64_t cells_each,
                       const std::function<void(std::int64_t copy)>& add);
  // The kept cells of `row`, the last row read, again in each of the `copies` rows after it
  // (a row repeated), as far as they are kept.
  void repeat_text_cells(std::int64_t row, std::int64_t copies);

 private:
  bool keeps_first_text_cells() const { return first_cells_.size() < first_text_cells; }

  std::vector<TextCell> first_cells_;
  std::vector<TextCell> recent_cells_;  // a ring: the oldest at next_recent_ once it is full
  std::size_t next_recent_ = 0;
  bool size_line_known_ = false;
  std::uint64_t budget_ = max_before_size_line;
  std::uint64_t lookup_budget_ = fixed_lookups;
  std::uint64_t lookups_ = 0;
  std::uint64_t cell_start_ = 0;
};
