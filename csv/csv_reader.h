// Reads the CSV text that palgrid wrote, as a spreadsheet may have saved it again, strictly
// front to back and in constant memory: line 1 (the width and the height), lines 2 to 4 (the
// palette's blue, green and red), then the pixel rows, then nothing but empty lines.
//
// Lenient in layout: the separator is ",", ";" or a tab, taken from line 1; lines end in LF,
// CR LF or CR, the last one perhaps in nothing; a field may be quoted ("12", with "" for a
// quote inside) and have blanks around its number; a whole number may have a fraction of
// zeros ("200.00", or "200,00" where the separator is not ","); any line may end in empty
// fields (a spreadsheet pads every line to the widest one).
// Strict in value: everything else is a problem, which names the line and the column where a
// spreadsheet shows it and the text found there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "csv/csv_text.h"
#include "csv/plain_rows.h"
#include "io/grid_writer.h"

constexpr std::int32_t max_sheet_width = 16384;  // palgrid writes no wider rows
constexpr std::size_t palette_values = 256;      // values on each palette line

// Why the text cannot be placed, and where.
struct SheetProblem {
  enum class Kind {
    none,
    size_line,         // line 1 is not a width of 0 to 16384 and a 32-bit height
    marker_word,       // line 1's third field holds a word other than the top-down marker
    value,             // a value that is not a whole number from 0 to 255, or an empty cell
    palette_count,     // a palette line without exactly 256 values
    row_count,         // a pixel row without exactly `width` values
    missing_rows,      // the text ends before the last pixel row
    after_last_row,    // a value on a line after the last pixel row
    unclosed_quote,    // the text ends inside a quoted field: where its quote opened
    second_separator,  // a separator of another kind than line 1's
    not_ascii,         // a character outside ASCII
  };
  Kind kind = Kind::none;
  std::int64_t line = 0;    // 1-based, as a spreadsheet numbers its rows
  std::int64_t column = 0;  // 1-based: A is 1
  std::string found;        // the field's text, at most found_limit characters and "..."
};

// How much of a field's text a problem keeps to show.
constexpr std::size_t found_limit = 40;

// The cells refused without an end to the reading (a value that is no whole number from 0 to
// 255, an empty cell before a value, another word than the marker in C1), in the order read:
// the first `listed` of them, and how many in all. The reader goes on after each, so that one
// run names them all; the picture is then not to be written.
struct RefusedCells {
  static constexpr std::size_t listed = listed_refused_cells;
  std::vector<SheetProblem> first;  // at most `listed` of them
  std::int64_t count = 0;

  void add(SheetProblem problem) {
    if (first.size() < listed) first.push_back(std::move(problem));
    ++count;
  }
};

class CsvReader {
 public:
  // A read block: large enough that a spreadsheet's line 1 (padded to 16384 fields) is in the
  // first one, where the separator is looked for (a longer line 1 costs a second read).
  static constexpr std::size_t block_size = std::size_t{256} * 1024;

  // How runs of plain values (one to three digits and a separator) are read: a window of
  // them at once, in the widest form that the processor has and kernel_limit() allows (what
  // gridpal runs), or in the portable form with SSE2 or NEON masks where the processor has
  // them; or one field at a time by the general field reader, the plain model that the window
  // loops are proven against.
  enum class PlainValues { fastest, portable, fields };

  // `block`: the read block's size, block_size but where many small texts are read one after
  // another (the tests), which a large allocation each would slow down.
  explicit CsvReader(CsvText& text, PlainValues plain = PlainValues::fastest,
                     std::size_t block = block_size);

  // Each step reads one or more lines and returns false at a problem that ends the reading,
  // which problem() then describes; after that, no step may be called again. A refused cell
  // does not end it: it goes to refused_cells(), its value read as 0, and the step goes on.

  // Line 1. Sets the separator, and `width` (0 to 16384) and `height` (any 32-bit value; a
  // negative one for a top-down picture). A third field may be the top-down marker (quoted or
  // not, blanks around it), which rows_from_top() then tells, and a fourth the alpha marker
  // (alpha_line()); any other field must be empty.
  bool read_size_line(std::int32_t& width, std::int32_t& height);

  // Line 1 held the top-down marker: the pixel rows run from the picture's top row, whatever
  // the height's sign says of the bitmap's order.
  bool rows_from_top() const { return rows_from_top_; }

  // Line 1 held the alpha marker in its fourth field: the palette lines are followed by a
  // line of the 256 entries' alpha values, read as a fourth palette line.
  bool alpha_line() const { return alpha_line_; }

  // Lines 2 to 4, one per call: 256 values into `values`.
  bool read_palette_line(std::uint8_t* values);

  // One pixel row: `width` values into `row`. The text may end before a row of width 0 (a
  // spreadsheet drops trailing empty lines), which then reads as that row.
  bool read_row(std::uint8_t* row, std::size_t width);

  // Up to `count` pixel rows of `width` values each, back to back into `rows`; returns how
  // many were read whole. Fewer than `count`: the next row has a problem, which problem()
  // describes.
  std::size_t read_rows(std::uint8_t* rows, std::size_t width, std::size_t count);

  // After the last row: what is left must be empty lines or lines of empty fields.
  bool read_end();

  const SheetProblem& problem() const { return problem_; }
  const RefusedCells& refused_cells() const { return refused_; }

 private:
  struct Field;
  enum class FieldEnd { separator, line_end, text_end, problem };

  int peek() { return next_ != end_ || refill() ? *next_ : -1; }
  // The block's bytes start after a lead, which the plain-value loop may read below them.
  static constexpr std::size_t block_lead = 8;
  unsigned char* block_start() { return block_.get() + block_lead; }
  bool refill();
  void choose_separator();
  bool separator_found(const unsigned char*& p, bool& quoted);
  void look_through_line_1();
  bool foreign_separator(int c) const;
  FieldEnd read_field(Field& field);
  void take_line_end(int c);
  // From the line's field `stored` + 1 on: its first `stored` values are read already.
  bool read_values_line(std::uint8_t* values, std::size_t count, SheetProblem::Kind count_kind,
                        std::size_t stored = 0);
  bool read_row(std::uint8_t* row, std::size_t width, std::size_t stored);
  std::size_t read_plain_rows(std::uint8_t* rows, std::size_t width, std::size_t count,
                              std::size_t& stored);
  void skip_separators();
  bool fail(SheetProblem::Kind kind, std::int64_t line, std::int64_t column, std::string found);
  // Refuses the empty cells of `line` from column `first` up to `end`, each read as 0.
  void refuse_blanks(std::int64_t line, std::int64_t first, std::int64_t end, std::uint8_t* values,
                     std::size_t& stored);

  CsvText& text_;
  PlainValues plain_;
  WindowLoops loops_;  // the fastest loops, chosen when the reader is made
  std::size_t block_size_;
  std::unique_ptr<unsigned char[]> block_;
  const unsigned char* next_ = nullptr;
  const unsigned char* end_ = nullptr;
  bool text_ended_ = false;
  char separator_ = ',';
  std::int64_t line_ = 1;    // the line being read
  std::int64_t column_ = 1;  // the field being read
  bool rows_from_top_ = false;
  bool alpha_line_ = false;
  SheetProblem problem_;
  RefusedCells refused_;
};
