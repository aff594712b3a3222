/*
 * Turns sheet XML into CSV text on demand, in one pass and without keeping the rows. read() first
 * hands out what waits in pending_, then lets plain_cells write common cells straight into the
 * caller's buffer, and leaves the rest to step(), which takes one scanner event, moves the state
 * in where_ and adds text to pending_. Both routes share row_, column_ and fields_, so either can
 * go on where the other stopped at a cell's edge. Rows and cells must come in ascending order, as
 * text once made is not reordered. Any failure goes through fail(), which ends the reading.
 */
#include "workbook/sheet_xml.h"

#include <algorithm>
#include <cstring>

#include "io/grid_writer.h"
#include "workbook/cell_names.h"

bool shared_string_index(const std::string& value, std::uint64_t& index) {
  const std::string digits = number_text(value);
  // Eighteen digits at most, so that std::stoull cannot overflow: 999999999999999999 is below
  // 2^64. An empty text would make it throw.
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  index = std::stoull(digits);
  return true;
}

std::string shown_text(const std::string& utf8, std::size_t limit) {
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++characters) {
    // Asked only while bytes remain, so a text of exactly `limit` characters gets no dots. An
    // escaped byte or a whole UTF-8 sequence counts as one character, however long its shown form.
    if (characters == limit) return shown + "...";
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c < 0x7F) {
        shown += static_cast<char>(c);
      } else {
        static const char hex[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += hex[c >> 4];
        shown += hex[c & 0xF];
      }
      ++i;
      continue;
    }
    // The lead byte gives the length and the code's top bits, and each later byte adds six. E3 81
    // 82 starts as 3, becomes 0xC1, then 0x3042, and is shown as "U+3042".
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::uint32_t code = length == 4 ? c & 0x07U : length == 3 ? c & 0x0FU : c & 0x1FU;
    ++i;
    // The second condition stops a sequence that the text's end cuts short from reading past it.
    for (int k = 1; k < length && i < utf8.size(); ++k, ++i) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3FU);
    }
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    shown += text;
  }
  return shown;
}

bool NumberStrings::add(std::uint64_t index, std::string_view field) {
  if (full()) return false;
  indices_.push_back(index);
  fields_ += field;
  ends_.push_back(static_cast<std::uint32_t>(fields_.size()));
  return true;
}

// The fields lie end to end, so one starts where the one before it ends: with "7" and "200.00"
// kept, ends_ is 1 and 7, and the second is the 6 bytes from 1. The search relies on add() having
// been given ascending indices. The view points into fields_, so it must be used or copied before
// the next add().
bool NumberStrings::find(std::uint64_t index, std::string_view& field) const {
  const auto at = std::lower_bound(indices_.begin(), indices_.end(), index);
  if (at == indices_.end() || *at != index) return false;
  const auto k = static_cast<std::size_t>(at - indices_.begin());
  const std::uint32_t start = k == 0 ? 0 : ends_[k - 1];
  field = std::string_view(fields_).substr(start, ends_[k] - start);
  return true;
}

std::size_t SheetXmlText::read(unsigned char* buffer, std::size_t capacity) {
  constexpr std::size_t room_for_a_cell = 64;
  std::size_t used = 0;
  while (used < capacity) {
    // The size line's text is held until the XML before it is known to be within the budget
    // it gives, so that a refused sheet shows no size line.
    const bool held = !size_line_known() && !ended_;
    if (const std::size_t size = held ? 0 : pending_.hand_out(buffer + used, capacity - used)) {
      used += size;
      continue;
    }
    if (ended_) break;
    // Reached only when pending_ gave nothing, so direct output cannot overtake older text. While
    // the size line is held, every cell goes through step(), where the budget is checked.
    if (common_cells_at_once_ && where_ == Where::in_row && !held &&
        capacity - used >= room_for_a_cell) {
      used += plain_cells(reinterpret_cast<char*>(buffer) + used, capacity - used);
    }
    // With little room left, what is there is returned. With nothing written yet the loop goes on
    // even in a tiny buffer, so that a return of 0 means the end of the text and not a lack of
    // room.
    if (capacity - used < room_for_a_cell && used > 0) break;
    if (!step()) ended_ = true;
  }
  return used;
}

std::size_t SheetXmlText::plain_cells(char* out, std::size_t room) {
  constexpr std::size_t longest_cell = 96;  // what is looked at before a cell is taken
  constexpr std::int64_t most_separators = 16;
  char* const start = out;
  // A pass writes at most 16 commas and a 3-byte copy, or one line end, so the 40 bytes kept free
  // cover it. The caller's minimum of 64 bytes keeps `last` from falling before `out`.
  char* const last = out + room - most_separators - 24;
  while (out <= last && scanner_.ensure(longest_cell)) {
    const std::string_view ahead = scanner_.ahead();
    const char* p = ahead.data();
    if (p[0] == '<' && p[1] == '/' && ahead.compare(0, 6, "</row>") == 0) {
      *out++ = '\n';
      scanner_.take(6);
      where_ = Where::in_sheet;
      break;
    }
    if (p[0] != '<' || p[1] != 'c' || (p[2] != '>' && p[2] != ' ')) break;
    p += 2;
    // Until a cell has passed every check, only locals change. A break therefore leaves the
    // scanner at the cell's "<c", and step() reads the same cell from its start.
    std::int64_t column = column_ + 1;
    bool plain = true;
    // The attributes (r, s and t="n" only) within the first bytes, so that the value and the
    // ends after them are within longest_cell.
    const char* const attributes_end = ahead.data() + 64;
    while (*p == ' ' && plain) {
      const char name = p[1];
      if (p[2] != '=' || p[3] != '"') {
        plain = false;
        break;
      }
      const char* value = p + 4;
      const char* close = value;
      while (*close != '"' && close < attributes_end) ++close;
      if (*close == '"' && name == 'r') {
        std::int64_t row = 0;
        plain = parse_cell_name({value, static_cast<std::size_t>(close - value)}, column, row) &&
                row == row_;
      } else if (*close == '"' && name == 't') {
        plain = close - value == 1 && *value == 'n';
      } else if (*close != '"' || name != 's') {
        plain = false;
      }
      // Where no closing quote was found in the first 64 bytes, this puts p past the limit, and
      // the cell is left to step().
      p = close + 1;
      if (p > attributes_end) plain = false;
    }
    // <v> must follow the cell's tag at once, so a cell with a formula before its value never
    // passes here, and stale formulas need no check in this loop.
    if (!plain || p[0] != '>' || p[1] != '<' || p[2] != 'v' || p[3] != '>') break;
    p += 4;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 4) ++p;
    const auto length = p - digits;
    // The digit loop goes up to four so that a longer number shows as too long. The range is not
    // checked: 300 passes as written, while "007" goes to step().
    if (length == 0 || length > 3 || (length > 1 && *digits == '0') ||
        std::string_view(p, 8) != "</v></c>") {
      break;
    }
    // fields_ counts the commas already on the line. After A5, D5 has column 4 and fields_ 0, so
    // three commas are written and fields_ becomes 3. A wider gap than the reserved room allows is
    // left to step().
    if (column <= column_ || column - 1 - fields_ > most_separators) break;
    for (std::int64_t k = fields_; k < column - 1; ++k) *out++ = ',';
    // A fixed copy of 3 bytes; out moves on by the true length, so the surplus is overwritten or
    // not counted. The closing tags just matched keep the source within the text ahead.
    std::memcpy(out, digits, 3);
    out += length;
    column_ = column;
    fields_ = column - 1;
    scanner_.take(static_cast<std::size_t>(p + 8 - ahead.data()));
  }
  return static_cast<std::size_t>(out - start);
}

bool SheetXmlText::fail() {
  broken_ = true;
  return false;
}

bool SheetXmlText::size_line_ends() {
  if (size_line_known()) return true;
  if (size_line_read(pending_.text, scanner_.position())) return true;
  // Ending the read also lifts the hold on pending_, so the text must go now or read() would hand
  // it out.
  pending_.text.clear();
  return fail();
}

bool SheetXmlText::size_line_ended_by_cell() {
  // The width and the height are in: the rest of row 1 is read as any row.
  return row_ != 1 || column_ < 2 || size_line_ends();
}

void SheetXmlText::put(char c, std::size_t count) { pending_.text.append(count, c); }

void SheetXmlText::put(const std::string& text) { pending_.text += text; }

bool SheetXmlText::start_row() {
  std::int64_t row = row_ + 1;
  if (scanner_.attribute("r", name_) && !parse_row_number(name_, row)) return fail();
  if (row <= row_ || row > sheet_max_rows) return fail();
  if (row > 1 && !size_line_ends()) return false;       // row 1 is missing, or ended
  put('\n', static_cast<std::size_t>(row - row_ - 1));  // the rows left out: empty lines
  row_ = row;
  column_ = 0;
  fields_ = 0;
  return true;
}

bool SheetXmlText::start_cell() {
  std::int64_t column = column_ + 1;
  if (scanner_.attribute("r", name_)) {
    std::int64_t row = 0;
    if (!parse_cell_name(name_, column, row) || row != row_) return fail();
  }
  // column_ moves on even for a cell that turns out empty, while fields_ waits until end_cell has
  // something to write.
  if (column <= column_ || column > sheet_max_columns) return fail();
  column_ = column;
  if (!scanner_.attribute("t", type_)) type_ = "n";
  value_.clear();
  formula_.clear();
  inline_.clear();
  has_value_ = false;
  has_formula_ = false;
  value_cut_ = false;
  inline_cut_ = false;
  inside_ = Inside::nothing;
  return true;
}

bool SheetXmlText::shared_string_among(const std::vector<std::uint64_t>& indices) const {
  std::string value;
  std::uint64_t index = 0;
  return type_ == "s" && has_value_ && !indices.empty() && !value_cut_ &&
         decode_xml_text(value_, value) && shared_string_index(value, index) &&
         std::binary_search(indices.begin(), indices.end(), index);
}

bool SheetXmlText::empty_text() const {
  if (type_ == "inlineStr") return !has_value_ && !has_formula_ && inline_.empty();
  return shared_string_among(empty_shared_);
}

// Gives back the constant itself, not the cell's text, so the pointer stays valid after the local
// string is gone.
const char* SheetXmlText::marker_text() const {
  // Inline, or a formula's text (t="str", ="top-down") by the value it holds.
  const bool inline_text = type_ == "inlineStr" && !has_value_ && !has_formula_;
  if (inline_text || (type_ == "str" && has_value_)) {
    std::string text;
    if (!decode_xml_text(inline_text ? inline_ : value_, text)) return nullptr;
    if (is_marker_word(text, top_down_marker)) return top_down_marker;
    return is_marker_word(text, alpha_marker) ? alpha_marker : nullptr;
  }
  if (type_ == "inlineStr") return nullptr;
  if (shared_string_among(marker_shared_)) return top_down_marker;
  return shared_string_among(alpha_shared_) ? alpha_marker : nullptr;
}

bool SheetXmlText::number_as_text(const std::string& value, std::string& field) const {
  if (type_ == "inlineStr") {
    std::string text;
    return !has_value_ && !has_formula_ && !inline_cut_ && decode_xml_text(inline_, text) &&
           text_number_field(text, field);
  }
  if (!has_value_ || value_cut_) return false;
  if (type_ == "str") return text_number_field(value, field);
  std::uint64_t index = 0;
  std::string_view shared;
  if (type_ != "s" || !shared_string_index(value, index) || !number_shared_.find(index, shared)) {
    return false;
  }
  // Copied, as `shared` only points into number_shared_.
  field = shared;
  return true;
}

void SheetXmlText::end_cell() {
  const bool number = type_ == "n";
  // Returning before any comma is put means trailing empty cells leave no fields. If 7, an empty
  // cell and 9 stand in A5 to C5, C5 finds fields_ at 0 and puts both commas: "7,,9".
  if (!has_value_ && !has_formula_ && type_ != "inlineStr") return;  // an empty cell
  if (empty_text()) return;
  put(',', static_cast<std::size_t>(column_ - 1 - fields_));
  fields_ = column_ - 1;
  std::string value;  // the value's text, its character references decoded
  const bool decoded = decode_xml_text(value_, value);
  if (!decoded) value = value_;
  const bool stale = has_formula_ && stale_formulas_;
  if (number && has_value_ && !value_cut_ && !stale) {
    std::string text;
    if (number_field(value, text)) {
      put(text);
      return;
    }
  }
  if (const char* marker = row_ == 1 ? marker_text() : nullptr; marker != nullptr) {
    put(marker);
    return;
  }
  if (std::string field; decoded && !stale && number_as_text(value, field)) {
    put(field);
    return;
  }
  put(not_a_number);
  TextCell* const cell = add_text_cell(row_, column_);
  cell->stale_formula = stale;
  std::string raw;
  // A formula shows itself where it has no value, or none to trust.
  if (stale || (!has_value_ && type_ != "inlineStr")) {
    // This comes before the tests by type, so a stale formula shows its formula and not the saved
    // value, whatever its type.
    raw = "=" + formula_;
  } else if (type_ == "s") {
    cell->shared = shared_string_index(value, cell->shared_index);
    cell->is_text = true;
    // A shared cell holds only an index into the workbook's string table, so the text kept here is
    // that index and not the string.
    raw = value_;
  } else if (type_ == "inlineStr") {
    cell->is_text = true;
    raw = inline_;
  } else if (type_ == "b") {
    raw = number_text(value_) == "0" ? "FALSE" : "TRUE";
  } else {
    cell->is_text = type_ == "str";
    raw = value_;
  }
  if (!decode_xml_text(raw, cell->text)) cell->text = raw;
}

bool SheetXmlText::step() {
  using Event = XmlScanner::Event;
  const std::uint64_t start = scanner_.position();
  const Event event = scanner_.next();
  if (event == Event::broken) return fail();
  // The XML may end only after the sheet's data; an end before that is a cut file and fails.
  if (event == Event::done) return where_ == Where::after_sheet ? false : fail();
  const std::string_view name = scanner_.name();
  const bool tag = event == Event::start || event == Event::empty;
  const bool cell_tag = where_ == Where::in_row && tag && name == "c";
  if (!within_limits(start, scanner_.position(), cell_tag, where_ == Where::in_cell)) return fail();
  if (where_ == Where::after_sheet) return true;  // read to the end, so that its CRC is checked
  switch (where_) {
    case Where::before_sheet:
      if (event == Event::start && name == "sheetData") where_ = Where::in_sheet;
      if (event == Event::empty && name == "sheetData") where_ = Where::after_sheet;
      return true;
    case Where::in_sheet:
      if (event == Event::end && name == "sheetData") where_ = Where::after_sheet;
      if ((event == Event::start || event == Event::empty) && name == "row") {
        if (!start_row()) return false;
        if (event == Event::empty) {
          if (row_ == 1 && !size_line_ends()) return false;
          put('\n');
        } else {
          where_ = Where::in_row;
        }
      }
      return true;
    case Where::in_row:
      if (event == Event::end && name == "row") {
        // Does something only where row 1 ended before column B, as a cell past column A has
        // already settled the size line. It comes before the line end is put, so that the size
        // line is read without it.
        if (row_ == 1 && !size_line_ends()) return false;
        put('\n');
        where_ = Where::in_sheet;
      } else if ((event == Event::start || event == Event::empty) && name == "c") {
        if (!start_cell()) return false;
        if (event == Event::empty) {
          end_cell();
          if (!size_line_ended_by_cell()) return false;
        } else {
          where_ = Where::in_cell;
        }
      } else if (event == Event::end && name == "sheetData") {
        return fail();  // </sheetData> before </row>
      }
      return true;
    case Where::in_cell:
      break;
    case Where::after_sheet:
      return true;
  }
  // In a cell.
  if (event == Event::text) {
    switch (inside_) {
      case Inside::value:
        // A value longer than what is kept is no number this reader takes.
        if (!keep_raw_text(value_, scanner_.text(), scanner_.cdata())) value_cut_ = true;
        break;
      case Inside::formula:
        // A cut is not noted here, because the formula's text serves only to be shown and is not
        // read as a number.
        keep_raw_text(formula_, scanner_.text(), scanner_.cdata());
        break;
      case Inside::inline_text:
        if (!keep_raw_text(inline_, scanner_.text(), scanner_.cdata())) inline_cut_ = true;
        break;
      case Inside::nothing:
      case Inside::phonetic:
        break;
    }
    return true;
  }
  if (event == Event::end && name == "c") {
    // The cell's text has to be in pending_ before the size line is read from it.
    end_cell();
    where_ = Where::in_row;
    return size_line_ended_by_cell();
  }
  if (event == Event::end && name == "row") return fail();
  // A phonetic run (rPh) holds a <t> of its own. Leaving here keeps that tag from switching
  // inside_ to inline_text, which would mix the reading aid into the cell's text.
  if (inside_ == Inside::phonetic) {
    if (event == Event::end && name == "rPh") inside_ = Inside::nothing;
    return true;
  }
  if (event == Event::start) {
    if (name == "v") inside_ = Inside::value;
    if (name == "f") inside_ = Inside::formula;
    if (name == "t") inside_ = Inside::inline_text;
    if (name == "rPh") inside_ = Inside::phonetic;
    if (name == "v") has_value_ = true;
    if (name == "f") has_formula_ = true;
  } else if (event == Event::empty) {
    // An <f/> without text still makes the cell a formula cell, as with the later cells of a
    // shared formula, so that the stale rule holds for it too.
    if (name == "f") has_formula_ = true;
    if (name == "v") has_value_ = true;
  } else if (event == Event::end && (name == "v" || name == "f" || name == "t")) {
    inside_ = Inside::nothing;
  }
  return true;
}
