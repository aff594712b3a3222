#include "workbook/sheet_text.h"

#include <algorithm>
#include <cstring>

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

// A field of the size line as a whole number, without its sign; 0 where it is none.
std::uint64_t size_field(std::string_view field) {
  if (!field.empty() && field[0] == '-') field.remove_prefix(1);
  if (field.empty() || field.size() > 18) return 0;
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

bool SheetText::size_line_read(std::string_view line, std::uint64_t end) {
  const std::size_t comma = std::min(line.find(','), line.size());
  const std::string_view rest = line.substr(std::min(comma + 1, line.size()));
  const std::uint64_t width = size_field(line.substr(0, comma));
  const std::uint64_t height = size_field(rest.substr(0, rest.find(',')));
  // No sheet holds more cells: past them the reader refuses the size line or the rows.
  const std::uint64_t cells = std::min(width, static_cast<std::uint64_t>(sheet_max_columns)) *
                                  std::min(height, static_cast<std::uint64_t>(sheet_max_rows)) +
                              std::uint64_t{3} * 256 + 3;
  size_line_known_ = true;
  budget_ = fixed_allowance + cell_allowance * cells;
  lookup_budget_ = fixed_lookups + cell_lookups * cells;
  return end <= budget_ && within_lookups();
}
