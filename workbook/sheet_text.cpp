#include "workbook/sheet_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "workbook/cell_names.h"

bool keep_raw_text(std::string& kept, std::string_view more, bool cdata) {
  for (const char c : more) {
    if (kept.size() >= kept_size) return false;
    if (cdata && c == '&') {
      kept += "&amp;";
    } else if (cdata && c == '<') {
      kept += "&lt;";
    } else {
      kept += c;
    }
  }
  return true;
}

std::string number_text(const std::string& raw) {
  // [+-] digits [. digits] [(e|E) [+-] digits], surrounded by blanks or not.
  std::size_t i = raw.find_first_not_of(" \t\r\n");
  const std::size_t last = raw.find_last_not_of(" \t\r\n");
  if (i == std::string::npos) return raw;
  std::string text = raw.substr(i, last - i + 1);
  i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;      // every digit of the mantissa, the point dropped
  std::int64_t point = 0;  // how many of them stand before the point
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) digits += text[i];
  point = static_cast<std::int64_t>(digits.size());
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) {
      digits += text[i];
    }
  }
  if (!any) return text;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    std::int64_t exponent = 0;
    bool exponent_digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, exponent_digits = true) {
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 100000);
    }
    if (!exponent_digits) return text;
    point += exponent_negative ? -exponent : exponent;
  }
  if (i != text.size()) return text;
  // Whole when every digit after the point is 0; then its value is the digits before it.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  const std::size_t last_digit = digits.find_last_not_of('0');
  if (point < 0 || static_cast<std::int64_t>(last_digit) >= point) return text;
  const auto whole_digits = static_cast<std::size_t>(point) - first;
  if (whole_digits > 18) return text;
  std::string whole =
      digits.substr(first, std::min(digits.size(), static_cast<std::size_t>(point)) - first);
  whole.append(whole_digits - whole.size(), '0');
  return negative ? "-" + whole : whole;
}

namespace {

// A field's text as the CSV reader's NumberScan reads a field of a CSV whose separator is ",",
// `quoted` where the field stands in quotes (a comma is then a decimal comma): true where it
// is a whole number, whose sign and size (capped above every value a field may hold) are then
// given.
bool whole_number(std::string_view text, bool quoted, bool& negative, std::uint64_t& magnitude) {
  constexpr std::uint64_t cap = std::uint64_t{1} << 40;
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  negative = text[i] == '-';
  if (negative) ++i;
  const std::size_t digits = i;
  magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min<std::uint64_t>(magnitude * 10 + static_cast<unsigned>(text[i] - '0'), cap);
  }
  if (i == digits) return false;
  if (i < text.size() && (text[i] == '.' || (text[i] == ',' && quoted))) {
    const bool comma = text[i] == ',';
    const std::size_t zeros = ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == zeros || (comma && i - zeros == 3)) return false;  // "1,000": thousands
  }
  return text.find_first_not_of(' ', i) == std::string_view::npos;
}

}  // namespace

bool text_number_field(std::string_view text, std::string& field) {
  const bool comma = text.find(',') != std::string_view::npos;
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (text.size() > max_number_text_size || !whole_number(text, comma, negative, magnitude)) {
    return false;
  }
  field = comma ? "\"" + std::string(text) + "\"" : std::string(text);
  return true;
}

bool number_field(const std::string& value, std::string& field) {
  field = number_text(value);
  return !field.empty() && field.find_first_not_of("0123456789+-.eE") == std::string::npos;
}

std::size_t PendingText::hand_out(unsigned char* to, std::size_t room) {
  if (next == text.size()) {
    text.clear();
    next = 0;
    return 0;
  }
  const std::size_t size = std::min(room, text.size() - next);
  std::memcpy(to, text.data() + next, size);
  next += size;
  return size;
}

bool SheetText::within_limits(std::uint64_t start, std::uint64_t end, bool cell_tag, bool in_cell) {
  if (cell_tag) cell_start_ = start;
  if ((cell_tag || in_cell) && end - cell_start_ > max_cell_size) return false;
  return end <= budget_;
}

namespace {

// A field of the size line as a whole number, as the CSV reader reads it, without its sign; 0
// where it is none.
std::uint64_t size_field(std::string_view field) {
  const bool quoted = field.size() >= 2 && field.front() == '"' && field.back() == '"';
  if (quoted) field = field.substr(1, field.size() - 2);
  bool negative = false;
  std::uint64_t magnitude = 0;
  return whole_number(field, quoted, negative, magnitude) ? magnitude : 0;
}

// The line's first field, taken off it with its separator: up to the first comma outside
// quotes (a number stored as text stands in quotes where it holds a comma).
std::string_view take_field(std::string_view& line) {
  bool quoted = false;
  std::size_t at = 0;
  for (; at < line.size() && (quoted || line[at] != ','); ++at) {
    if (line[at] == '"') quoted = !quoted;
  }
  const std::string_view field = line.substr(0, at);
  line.remove_prefix(std::min(at + 1, line.size()));
  return field;
}

}  // namespace

bool SheetText::size_line_read(std::string_view line, std::uint64_t end) {
  const std::uint64_t width = size_field(take_field(line));
  const std::uint64_t height = size_field(take_field(line));
  // No sheet holds more cells: past them the reader refuses the size line or the rows.
  const std::uint64_t cells = std::min(width, static_cast<std::uint64_t>(sheet_max_columns)) *
                                  std::min(height, static_cast<std::uint64_t>(sheet_max_rows)) +
                              std::uint64_t{3} * 256 + 3;
  size_line_known_ = true;
  budget_ = fixed_allowance + cell_allowance * cells;
  lookup_budget_ = fixed_lookups + cell_lookups * cells;
  return end <= budget_ && within_lookups();
}

TextCell* SheetText::add_text_cell(std::int64_t row, std::int64_t column) {
  TextCell* cell = nullptr;
  if (first_cells_.size() < first_text_cells) {
    cell = &first_cells_.emplace_back();
  } else if (recent_cells_.size() < recent_text_cells) {
    cell = &recent_cells_.emplace_back();
  } else {
    cell = &recent_cells_[next_recent_];
    *cell = TextCell{};
    next_recent_ = (next_recent_ + 1) % recent_text_cells;
  }
  cell->row = row;
  cell->column = column;
  return cell;
}

std::vector<TextCell> SheetText::text_cells() const {
  std::vector<TextCell> cells = first_cells_;
  for (std::size_t i = 0; i < recent_cells_.size(); ++i) {
    cells.push_back(recent_cells_[(next_recent_ + i) % recent_cells_.size()]);
  }
  return cells;
}

void SheetText::for_kept_copies(std::int64_t copies, std::int64_t cells_each,
                                const std::function<void(std::int64_t copy)>& add) {
  std::int64_t copy = 0;
  for (; copy < copies && keeps_first_text_cells(); ++copy) add(copy);
  const std::int64_t last_kept = static_cast<std::int64_t>(recent_text_cells) / cells_each + 1;
  for (copy = std::max(copy, copies - last_kept); copy < copies; ++copy) add(copy);
}

void SheetText::repeat_text_cells(std::int64_t row, std::int64_t copies) {
  std::vector<TextCell> of_row = text_cells();
  of_row.erase(std::remove_if(of_row.begin(), of_row.end(),
                              [row](const TextCell& cell) { return cell.row != row; }),
               of_row.end());
  if (of_row.empty()) return;
  for_kept_copies(copies, static_cast<std::int64_t>(of_row.size()), [&](std::int64_t copy) {
    for (const TextCell& cell : of_row) {
      TextCell* const repeated = add_text_cell(row + 1 + copy, cell.column);
      *repeated = cell;
      repeated->row = row + 1 + copy;
    }
  });
}
