#include "workbook/ods_table.h"

#include <algorithm>
#include <cstring>

#include "io/grid_writer.h"
#include "workbook/cell_names.h"
#include "workbook/workbook_parts.h"

bool OdsTableText::fail() {
  broken_ = true;
  return false;
}

std::size_t OdsTableText::read(unsigned char* buffer, std::size_t capacity) {
  std::size_t used = 0;
  while (used < capacity) {
    if (const std::size_t size = pending_.hand_out(buffer + used, capacity - used)) {
      used += size;
      continue;
    }
    if (repeats_ > 0) {  // one more copy of a repeated row
      --repeats_;
      pending_.text = row_text_;
      continue;
    }
    if (ended_) break;
    if (common_cells_at_once_ && where_ == Where::in_row) common_cells();
    if (!step()) ended_ = true;
  }
  return used;
}

namespace {

// An attribute that the common cell may have, and whether its value matters.
enum class CommonAttribute { other, ignored, type, value };

CommonAttribute common_attribute(std::string_view name) {
  if (name == "office:value-type") return CommonAttribute::type;
  if (name == "office:value") return CommonAttribute::value;
  if (name == "table:style-name" || name == "table:content-validation-name" ||
      name == "calcext:value-type") {
    return CommonAttribute::ignored;
  }
  return CommonAttribute::other;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool OdsTableText::usual_prefixes() {
  // Looked up again only where a declaration came or went.
  if (prefixes_generation_ != namespaces_.generation()) {
    prefixes_generation_ = namespaces_.generation();
    std::string_view uri;
    std::uint64_t steps = 0;
    usual_prefixes_ = namespaces_.uri_of("table", uri, steps) && uri == ods_table_namespace &&
                      namespaces_.uri_of("office", uri, steps) && uri == ods_office_namespace &&
                      namespaces_.uri_of("text", uri, steps) && uri == ods_text_namespace;
    count_lookups(steps);
  }
  return usual_prefixes_;
}

void OdsTableText::common_cells() {
  constexpr std::size_t longest_cell = 320;  // what is looked at before a cell is taken
  static constexpr std::string_view cell_start = "<table:table-cell";
  static constexpr std::string_view cell_end = "</table:table-cell>";
  static constexpr std::string_view paragraph_start = "<text:p>";
  static constexpr std::string_view paragraph_end = "</text:p>";
  namespaces_.settle();  // the last cell's own declarations, if it was an empty one, are gone
  if (!usual_prefixes()) return;
  while (scanner_.ensure(longest_cell)) {
    const std::string_view ahead = scanner_.ahead();
    if (ahead.substr(0, cell_start.size()) != cell_start) return;
    std::size_t at = cell_start.size();  // then a blank, before each attribute
    std::string_view number;
    bool typed = false;
    bool valued = false;
    // The attributes: name="value", each after a blank, each value without a reference or a
    // '<', none twice (the XML reader is left to judge any other form).
    for (;;) {
      const std::size_t blank = at;
      while (at < longest_cell && ahead[at] == ' ') ++at;
      if (at >= longest_cell - 40) return;
      if (ahead[at] == '/' || ahead[at] == '>') break;
      if (at == blank) return;
      const std::size_t equals = ahead.find('=', at);
      if (equals == std::string_view::npos || equals + 1 >= longest_cell ||
          ahead[equals + 1] != '"') {
        return;
      }
      const std::size_t close = ahead.find('"', equals + 2);
      if (close == std::string_view::npos || close >= longest_cell - 40) return;
      const std::string_view value = ahead.substr(equals + 2, close - equals - 2);
      if (value.find_first_of("<&") != std::string_view::npos) return;
      switch (common_attribute(ahead.substr(at, equals - at))) {
        case CommonAttribute::other:
          return;
        case CommonAttribute::ignored:
          break;
        case CommonAttribute::type:
          if (value != "float" || typed) return;
          typed = true;
          break;
        case CommonAttribute::value:
          if (valued) return;
          number = value;
          valued = true;
          break;
      }
      at = close + 1;
    }
    // A number of one to three digits, without a leading zero: its text is itself.
    if (!typed || number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0') ||
        !std::all_of(number.begin(), number.end(), is_digit)) {
      return;
    }
    if (ahead.substr(at, 2) == "/>") {
      at += 2;
    } else if (ahead[at] != '>') {
      return;
    } else {
      ++at;
      if (ahead.substr(at, paragraph_start.size()) == paragraph_start) {
        const std::size_t end = ahead.find(paragraph_end, at);
        if (end == std::string_view::npos || end + paragraph_end.size() > longest_cell - 20) {
          return;
        }
        if (ahead.substr(at + paragraph_start.size(), end - at - paragraph_start.size())
                .find_first_of("<&") != std::string_view::npos) {
          return;
        }
        at = end + paragraph_end.size();
      }
      if (ahead.substr(at, cell_end.size()) != cell_end) return;
      at += cell_end.size();
    }
    const std::int64_t column = columns_ + 1;
    if (column > sheet_max_columns) return;  // step() tells the sheet's end
    ++cells_at_once_;
    row_text_.append(static_cast<std::size_t>(column - 1 - commas_), ',');
    commas_ = column - 1;
    row_text_.append(number.data(), number.size());
    columns_ = column;
    written_ = true;
    scanner_.take(at);
  }
}

bool OdsTableText::attribute(const char* uri, const char* local_name, std::string& value) {
  std::uint64_t steps = 0;
  const bool found = namespaces_.attribute(scanner_, uri, local_name, value, steps);
  count_lookups(steps);
  return found;
}

bool OdsTableText::repeated(const char* local_name, std::int64_t& count) {
  count = 1;
  std::string text;
  if (!attribute(ods_table_namespace, local_name, text)) return true;
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  count = std::stoll(text);
  return count > 0;
}

bool OdsTableText::start_row(bool empty) {
  if (!repeated("number-rows-repeated", row_repeat_)) return fail();
  row_text_.clear();
  written_ = false;
  commas_ = 0;
  columns_ = 0;
  if (empty) return end_row();
  where_ = Where::in_row;
  return true;
}

bool OdsTableText::end_row() {
  where_ = Where::in_table;
  if (!size_line_known() && !size_line_read(row_text_, scanner_.position())) return fail();
  repeat_text_cells(rows_ + 1, row_repeat_ - 1);
  // Counted no further than one row past the sheet's, where any later cell is refused.
  rows_ = std::min(rows_ + row_repeat_, sheet_max_rows + 1);
  if (!written_) {  // held back: written only where a row with cells follows
    empty_rows_ = std::min(empty_rows_ + row_repeat_, sheet_max_rows + 1);
    return true;
  }
  if (rows_ > sheet_max_rows) return fail();
  pending_.text.append(static_cast<std::size_t>(empty_rows_), '\n');
  empty_rows_ = 0;
  row_text_ += '\n';
  pending_.text += row_text_;
  repeats_ = row_repeat_ - 1;
  return true;
}

bool OdsTableText::start_cell(bool covered, bool empty) {
  covered_ = covered;
  if (!repeated("number-columns-repeated", cell_repeat_)) return fail();
  if (!attribute(ods_office_namespace, "value-type", type_)) type_.clear();
  if (!attribute(ods_office_namespace, "value", value_)) value_.clear();
  shown_.clear();
  shown_cut_ = false;
  paragraph_depth_ = 0;
  annotation_depth_ = 0;
  cell_depth_ = 0;
  if (empty) return end_cell();
  where_ = Where::in_cell;
  return true;
}

bool OdsTableText::end_cell() {
  where_ = Where::in_row;
  const std::int64_t column = columns_ + 1;
  columns_ = std::min(columns_ + cell_repeat_, sheet_max_columns + 1);
  std::string text;  // what the cell shows, decoded
  if (!decode_xml_text(shown_, text)) text = shown_;
  if (covered_ || ((type_.empty() || type_ == "string") && text.empty() && !shown_cut_)) {
    return true;  // an empty cell: a field only where a later one is written
  }
  if (columns_ > sheet_max_columns) return fail();
  std::string field;
  const bool string = type_.empty() || type_ == "string";
  if (type_ == "float") {
    std::string number;
    if (number_field(value_, number) && number.size() <= 32) field = number;
  } else if (rows_ == 0 && type_ == "string" &&
             (is_marker_word(text, top_down_marker) || is_marker_word(text, alpha_marker))) {
    field = text;
  } else if (string && !shown_cut_) {
    text_number_field(text, field);
  }
  if (field.empty()) {
    field = not_a_number;
    // Each copy of a repeated cell, as far as it is kept.
    for_kept_copies(cell_repeat_, 1, [&](std::int64_t copy) {
      TextCell* const cell = add_text_cell(rows_ + 1, column + copy);
      cell->is_text = string;
      // What the cell shows; where it shows nothing, its value.
      cell->text = text.empty() ? value_ : text;
    });
  }
  for (std::int64_t at = column; at < column + cell_repeat_; ++at) {
    row_text_.append(static_cast<std::size_t>(at - 1 - commas_), ',');
    commas_ = at - 1;
    row_text_ += field;
  }
  written_ = true;
  return true;
}

bool OdsTableText::step() {
  using Event = XmlScanner::Event;
  // The look-ups of the events before, the common cells' check of the prefixes among them.
  if (!within_lookups()) return fail();
  // Row 1 gives the size once its width and its height are passed.
  if (!size_line_known() && rows_ == 0 && columns_ >= 2 &&
      !size_line_read(row_text_, scanner_.position())) {
    return fail();
  }
  const std::uint64_t start = scanner_.position();
  const Event event = scanner_.next();
  if (event == Event::broken) return fail();
  if (event == Event::done) return where_ == Where::after_table ? false : fail();
  if (where_ == Where::after_table) return true;  // read to the end, so that its CRC is checked
  namespaces_.follow(scanner_, event);
  if (namespaces_.overflowed()) return fail();
  const std::string_view name = scanner_.name();
  const bool opens = event == Event::start || event == Event::empty;
  const bool cell_tag =
      opens && (name == "table-cell" || name == "covered-table-cell") && where_ == Where::in_row;
  if (!within_limits(start, scanner_.position(), cell_tag, where_ == Where::in_cell)) return fail();
  switch (where_) {
    case Where::before_table:
      if (opens && name == "table") {
        if (event == Event::empty) {
          where_ = Where::after_table;
        } else {
          where_ = Where::in_table;
          table_depth_ = 0;
        }
      }
      return true;
    case Where::in_table:
      // Rows may stand in groups (header rows, row groups): their starts and ends are passed.
      if (opens && name == "table-row") return start_row(event == Event::empty);
      if (event == Event::start) ++table_depth_;
      if (event == Event::end) {
        if (table_depth_ == 0) where_ = Where::after_table;  // </table:table>
        if (table_depth_ > 0) --table_depth_;
      }
      return true;
    case Where::in_row:
      if (event == Event::end && name == "table-row") return end_row();
      if (cell_tag) return start_cell(name == "covered-table-cell", event == Event::empty);
      if (opens) return fail();  // a row holds only cells
      return true;
    case Where::in_cell:
      break;
    case Where::after_table:
      return true;  // read to the end, so that its CRC is checked
  }
  // In a cell: its paragraphs' text, outside any comment.
  if (event == Event::text) {
    if (paragraph_depth_ > 0 && annotation_depth_ == 0) {
      keep(scanner_.text(), scanner_.cdata());
    }
    return true;
  }
  // The cell ends at its own end tag, whatever it holds (a table of its own among them).
  if (event == Event::end && cell_depth_ == 0) {
    return name == "table-cell" || name == "covered-table-cell" ? end_cell() : fail();
  }
  if (event == Event::start) ++cell_depth_;
  if (event == Event::end) --cell_depth_;
  if (name == "annotation") {
    if (event == Event::start) ++annotation_depth_;
    if (event == Event::end && annotation_depth_ > 0) --annotation_depth_;
    return true;
  }
  if (annotation_depth_ > 0) return true;
  if (name == "p" || name == "h") {
    if (event == Event::start) {
      if (paragraph_depth_ == 0 && !shown_.empty()) keep("\n");  // paragraphs on lines
      ++paragraph_depth_;
    }
    if (event == Event::end && paragraph_depth_ > 0) --paragraph_depth_;
    return true;
  }
  if (paragraph_depth_ == 0) return true;
  if (opens && name == "s") {  // text:s, spaces
    std::int64_t count = 1;
    std::string text;
    if (attribute(ods_text_namespace, "c", text) && !text.empty() && text.size() < 6 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
      count = std::stoll(text);
    }
    keep(std::string(static_cast<std::size_t>(std::min<std::int64_t>(count, 64)), ' '));
  } else if (opens && name == "tab") {
    keep("\t");
  } else if (opens && name == "line-break") {
    keep("\n");
  }
  return true;
}

void OdsTableText::keep(std::string_view raw, bool cdata) {
  if (!keep_raw_text(shown_, raw, cdata)) shown_cut_ = true;
}
