#include "csv/csv_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "csv/field_scan.h"
#include "csv/plain_rows.h"

namespace {

// Bytes past the block's end that the plain-value loop may read (64 at a time, and a value's
// three bytes from the last of them): zeros, which end any field. And bytes before its start,
// which the loop reads below a short first value and masks off (block_lead).
constexpr std::size_t block_padding = 72;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A field's text as a number, one character at a time: blanks, an optional "-", digits, an
// optional fraction of zeros after "." (or "," where that is no separator, or inside quotes:
// a spreadsheet with a decimal comma saves "38,00"), blanks. A comma inside quotes where the
// comma is the separator, followed by exactly three zeros, groups thousands ("1,000").
class NumberScan {
 public:
  explicit NumberScan(bool decimal_comma) : decimal_comma_(decimal_comma) {}

  void feed(int c) {
    switch (state_) {
      case State::lead:
        if (c == ' ') return;
        if (c == '-') {
          negative_ = true;
          state_ = State::sign;
          return;
        }
        [[fallthrough]];
      case State::sign:
        state_ = is_digit(c) ? State::digits : State::bad;
        add_digit(c);
        return;
      case State::digits:
        if (is_digit(c)) {
          add_digit(c);
        } else if (c == '.' || (c == ',' && (decimal_comma_ || quoted_))) {
          quoted_comma_ = c == ',' && !decimal_comma_;
          state_ = State::point;
        } else {
          state_ = c == ' ' ? State::trail : State::bad;
        }
        return;
      case State::point:
        state_ = c == '0' ? State::fraction : State::bad;
        fraction_zeros_ = 1;
        return;
      case State::fraction:
        if (c == '0') {
          ++fraction_zeros_;
        } else {
          state_ = c == ' ' ? State::trail : State::bad;
        }
        return;
      case State::trail:
        if (c != ' ') state_ = State::bad;
        return;
      case State::bad:
        return;
    }
  }
  void spoil() { state_ = State::bad; }
  // A quote opened the field: a comma in it may be a decimal comma.
  void quote_opened() { quoted_ = true; }

  bool blank() const { return state_ == State::lead; }
  bool whole() const {
    const bool thousands = quoted_comma_ && fraction_zeros_ == 3;
    return !thousands &&
           (state_ == State::digits || state_ == State::fraction || state_ == State::trail);
  }
  bool negative() const { return negative_; }
  // The number's size, capped above every value a field may hold.
  std::uint64_t magnitude() const { return magnitude_; }

 private:
  enum class State { lead, sign, digits, point, fraction, trail, bad };

  void add_digit(int c) {
    if (!is_digit(c)) return;
    magnitude_ = std::min<std::uint64_t>(magnitude_ * 10 + static_cast<unsigned>(c - '0'), cap);
  }
  static constexpr std::uint64_t cap = std::uint64_t{1} << 40;

  bool decimal_comma_;
  bool quoted_ = false;
  bool quoted_comma_ = false;  // the fraction follows a comma that only quotes allow
  std::size_t fraction_zeros_ = 0;
  State state_ = State::lead;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;
};

// A field's text as a problem shows it: printable ASCII as it is, other bytes as \xNN, at most
// found_limit characters.
class FoundText {
 public:
  void add(int c) {
    if (text_.size() >= found_limit) {
      cut_ = true;
      return;
    }
    if (c >= 0x20 && c < 0x7F) {
      text_ += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      text_ += "\\x";
      text_ += hex[(c >> 4) & 0xF];
      text_ += hex[c & 0xF];
    }
  }
  bool empty() const { return text_.empty(); }
  std::string take() { return cut_ ? std::move(text_) + "..." : std::move(text_); }

 private:
  std::string text_;
  bool cut_ = false;
};

// Whether a field's text, as found, is `marker`: blanks around it, and quotes around it or
// not.
bool is_marker(const std::string& found, const char* marker) {
  const std::size_t first = found.find_first_not_of(' ');
  const std::size_t last = found.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  std::string_view text = std::string_view(found).substr(first, last - first + 1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return is_marker_word(text, marker);
}

}  // namespace

struct CsvReader::Field {
  explicit Field(bool decimal_comma) : number(decimal_comma) {}
  NumberScan number;
  FoundText found;
  std::int64_t line = 0;
  std::int64_t column = 0;

  bool blank() const { return number.blank(); }
  // The field as a palette number or colour component, or -1.
  int byte_value() const {
    return number.whole() && !number.negative() && number.magnitude() <= 255
               ? static_cast<int>(number.magnitude())
               : -1;
  }
};

CsvReader::CsvReader(CsvText& text, PlainValues plain, std::size_t block)
    : text_(text),
      plain_(plain),
      loops_(window_loops(kernel_limit())),
      block_size_(block),
      block_(new unsigned char[block_lead + block + block_padding]) {
  std::memset(block_.get(), 0, block_lead + block_padding);
  next_ = end_ = block_start();
}

bool CsvReader::refill() {
  if (text_ended_) return false;
  const std::size_t got = text_.read(block_start(), block_size_);
  next_ = block_start();
  end_ = next_ + got;
  std::memset(block_start() + got, 0, block_padding);
  if (got == 0) text_ended_ = true;
  return got != 0;
}

bool CsvReader::fail(SheetProblem::Kind kind, std::int64_t line, std::int64_t column,
                     std::string found) {
  problem_ = SheetProblem{kind, line, column, std::move(found)};
  return false;
}

// The first ";" or tab of line 1 outside quotes, else ",": a "," may then still be a decimal
// comma ("7,00;5,00"). A line end inside quotes does not end line 1. Line 1 is read into the
// first block until it ends there, however the text arrives. A line 1 longer than the block is
// looked through to its end, and the text is then read again from its start; a text that
// cannot be read again (a pipe) is judged by what the first block holds.
void CsvReader::choose_separator() {
  unsigned char* const block = block_start();
  separator_ = ',';
  bool quoted = false;
  const unsigned char* p = next_;
  while (!separator_found(p, quoted) && !text_ended_) {
    if (end_ == block + block_size_) {
      if (text_.rewind()) look_through_line_1();
      break;
    }
    const std::size_t got =
        text_.read(block + (end_ - block), block_size_ - static_cast<std::size_t>(end_ - block));
    if (got == 0) text_ended_ = true;
    end_ += got;
  }
  std::memset(block + (end_ - block), 0, block_padding);
}

// Looks on from `p` for what decides the separator: true at a ";" or a tab (the separator
// then), or a line end, outside quotes; false at the block's end.
bool CsvReader::separator_found(const unsigned char*& p, bool& quoted) {
  for (; p != end_; ++p) {
    if (*p == '"') quoted = !quoted;
    if (quoted) continue;
    if (*p == '\n' || *p == '\r') return true;
    if (*p == ';' || *p == '\t') {
      separator_ = static_cast<char>(*p);
      return true;
    }
  }
  return false;
}

// Line 1 from the text's start, a block at a time, until its separator is known; then the text
// from its start again, for the steps to read.
void CsvReader::look_through_line_1() {
  bool quoted = false;
  for (;;) {
    const std::size_t got = text_.read(block_start(), block_size_);
    next_ = block_start();
    end_ = next_ + got;
    const unsigned char* p = next_;
    if (got == 0 || separator_found(p, quoted)) break;
  }
  text_.rewind();
  next_ = end_ = block_start();
  text_ended_ = false;
}

bool CsvReader::foreign_separator(int c) const {
  switch (separator_) {
    case ',':
      return c == ';' || c == '\t';
    case ';':
      return c == '\t';
    default:
      return c == ';';
  }
}

void CsvReader::take_line_end(int c) {
  ++next_;
  if (c == '\r' && peek() == '\n') ++next_;
  ++line_;
  column_ = 1;
}

CsvReader::FieldEnd CsvReader::read_field(Field& field) {
  field.line = line_;
  field.column = column_;
  bool quoted = false;  // inside quotes
  bool closed = false;  // after a closing quote
  std::int64_t quote_line = 0;
  for (;;) {
    const int c = peek();
    if (c < 0) {
      if (!quoted) {
        // The last line, without its line end: a line missing after it is the next one.
        if (field.column > 1 || !field.found.empty()) {
          ++line_;
          column_ = 1;
        }
        return FieldEnd::text_end;
      }
      fail(SheetProblem::Kind::unclosed_quote, quote_line, field.column, field.found.take());
      return FieldEnd::problem;
    }
    if (c >= 0x80) {
      fail(SheetProblem::Kind::not_ascii, line_, field.column,
           text_.not_ascii_text(static_cast<unsigned char>(c)));
      return FieldEnd::problem;
    }
    if (quoted) {
      ++next_;
      if (c == '"' && peek() != '"') {
        quoted = false;
        closed = true;
        field.found.add(c);
        continue;
      }
      if (c == '"') {  // "" inside quotes: one quote, shown as found
        ++next_;
        field.found.add(c);
      }
      if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
      field.found.add(c);
      field.number.feed(c == '"' || c == '\n' || c == '\r' ? 'x' : c);
      continue;
    }
    if (c == separator_) {
      ++next_;
      ++column_;
      return FieldEnd::separator;
    }
    if (c == '\n' || c == '\r') {
      take_line_end(c);
      return FieldEnd::line_end;
    }
    if (foreign_separator(c)) {
      fail(SheetProblem::Kind::second_separator, line_, field.column,
           c == '\t' ? std::string("\\t") : std::string(1, static_cast<char>(c)));
      return FieldEnd::problem;
    }
    ++next_;
    field.found.add(c);
    if (c == '"' && !closed && field.number.blank()) {
      quoted = true;
      field.number.quote_opened();
      quote_line = line_;
    } else if (closed && c != ' ') {
      field.number.spoil();  // text after the closing quote
    } else {
      field.number.feed(c);
    }
  }
}

void CsvReader::skip_separators() {
  while (next_ != end_ && *next_ == static_cast<unsigned char>(separator_)) {
    ++next_;
    ++column_;
  }
}

// Whole rows of plain values, each ended by its line end, rows back to back, the first of
// them with `stored` values read already: the common form of every line, so the hot loop
// (plain_rows). It stops before anything else, for read_field to take, and sets `stored` to
// the values it read of the row it stopped in.
std::size_t CsvReader::read_plain_rows(std::uint8_t* rows, std::size_t width, std::size_t count,
                                       std::size_t& stored) {
  PlainRows state{next_,  end_,  nullptr, width,
                  stored, count, 0,       static_cast<unsigned char>(separator_)};
  state.out = rows;
  const WindowLoops loops =
      plain_ == PlainValues::fastest ? loops_ : WindowLoops{nullptr, take_window};
  while (state.rows_left > 0 && state.next < end_ &&
         ((loops.wide != nullptr && loops.wide(state)) || loops.narrow(state))) {
  }
  next_ = state.next;
  line_ += state.line_ends;
  column_ = 1 + static_cast<std::int64_t>(state.in_row);
  stored = state.in_row;
  return count - state.rows_left;
}

void CsvReader::refuse_blanks(std::int64_t line, std::int64_t first, std::int64_t end,
                              std::uint8_t* values, std::size_t& stored) {
  for (std::int64_t column = first; column < end; ++column) {
    refused_.add(SheetProblem{SheetProblem::Kind::value, line, column, ""});
    values[stored++] = 0;
  }
}

// One line whose first `count` fields are values and whose other fields are empty. A line
// that ends early, or has empty fields where its last values belong, is short (count_kind);
// an empty field before a value is a missing value, and refused as a cell.
bool CsvReader::read_values_line(std::uint8_t* values, std::size_t count,
                                 SheetProblem::Kind count_kind, std::size_t stored) {
  const std::int64_t line = line_;
  const auto last_value_column = static_cast<std::int64_t>(count);
  std::int64_t first_blank = 0;    // the column of the first empty field where a value belongs
  std::int64_t blank_line = line;  // its line: a quoted line end before it moves it on
  for (;;) {
    if (first_blank == 0 && stored < count && plain_ != PlainValues::fields &&
        read_plain_rows(values, count, 1, stored) == 1) {
      return true;  // the rest of the line, through its line end
    }
    if (column_ > last_value_column) skip_separators();
    Field field(separator_ != ',');
    const FieldEnd end = read_field(field);
    if (end == FieldEnd::problem) return false;
    if (field.column <= last_value_column) {
      const int value = field.byte_value();
      if (field.blank()) {
        if (first_blank == 0) {
          first_blank = field.column;
          blank_line = field.line;
        }
        // The empty fields that follow it, at once: a spreadsheet's run of empty cells.
        while (end == FieldEnd::separator && next_ != end_ &&
               *next_ == static_cast<unsigned char>(separator_) && column_ < last_value_column) {
          ++next_;
          ++column_;
        }
      } else {
        if (first_blank != 0) refuse_blanks(blank_line, first_blank, field.column, values, stored);
        first_blank = 0;
        if (value < 0) {
          refused_.add(SheetProblem{SheetProblem::Kind::value, field.line, field.column,
                                    field.found.take()});
        }
        values[stored++] = static_cast<std::uint8_t>(std::max(value, 0));
      }
    } else if (!field.blank()) {
      if (first_blank != 0) {
        refuse_blanks(blank_line, first_blank, last_value_column + 1, values, stored);
      }
      return fail(count_kind, field.line, field.column, field.found.take());
    }
    if (end != FieldEnd::separator) break;
  }
  if (stored < count) {
    return fail(count_kind, line,
                first_blank != 0 ? first_blank : static_cast<std::int64_t>(stored) + 1, "");
  }
  return true;
}

bool CsvReader::read_size_line(std::int32_t& width, std::int32_t& height) {
  next_ = end_ = block_start();
  choose_separator();
  std::int64_t size[2] = {};
  for (;;) {
    Field field(separator_ != ',');
    const FieldEnd end = read_field(field);
    if (end == FieldEnd::problem) return false;
    const auto index = field.column - 1;
    if (index < 2) {
      const NumberScan& number = field.number;
      const auto magnitude = static_cast<std::int64_t>(number.magnitude());
      const bool fits = index == 0 ? !number.negative() && magnitude <= max_sheet_width
                                   : magnitude <= (number.negative() ? 2147483648 : 2147483647);
      if (!number.whole() || !fits) {
        return fail(SheetProblem::Kind::size_line, field.line, field.column, field.found.take());
      }
      size[index] = number.negative() ? -magnitude : magnitude;
    } else if (!field.blank()) {
      std::string found = field.found.take();
      if (index == 2 && is_marker(found, top_down_marker)) {
        rows_from_top_ = true;
      } else if (index == 3 && is_marker(found, alpha_marker)) {
        alpha_line_ = true;
      } else if (index == 2) {
        refused_.add(SheetProblem{SheetProblem::Kind::marker_word, field.line, field.column,
                                  std::move(found)});
      } else {
        return fail(SheetProblem::Kind::size_line, field.line, field.column, std::move(found));
      }
    }
    if (end != FieldEnd::separator) {
      if (field.column < 2) return fail(SheetProblem::Kind::size_line, 1, field.column + 1, "");
      break;
    }
  }
  width = static_cast<std::int32_t>(size[0]);
  height = static_cast<std::int32_t>(size[1]);
  return true;
}

bool CsvReader::read_palette_line(std::uint8_t* values) {
  if (peek() < 0) return fail(SheetProblem::Kind::palette_count, line_, 1, "");
  return read_values_line(values, palette_values, SheetProblem::Kind::palette_count);
}

bool CsvReader::read_row(std::uint8_t* row, std::size_t width) { return read_row(row, width, 0); }

std::size_t CsvReader::read_rows(std::uint8_t* rows, std::size_t width, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    std::size_t stored = 0;
    if (plain_ != PlainValues::fields && width > 0) {
      done += read_plain_rows(rows + done * width, width, count - done, stored);
      if (done == count) break;
    }
    if (!read_row(rows + done * width, width, stored)) break;
    ++done;
  }
  return done;
}

bool CsvReader::read_row(std::uint8_t* row, std::size_t width, std::size_t stored) {
  if (stored == 0 && peek() < 0) {
    return width == 0 || fail(SheetProblem::Kind::missing_rows, line_, 1, "");
  }
  const std::int64_t line = line_;
  if (read_values_line(row, width, SheetProblem::Kind::row_count, stored)) return true;
  const bool empty_line = stored == 0 && problem_.kind == SheetProblem::Kind::row_count &&
                          problem_.line == line && problem_.column == 1 && problem_.found.empty();
  if (!empty_line) return false;
  // An empty line where a row belongs: the rows end there when only such lines follow (a
  // spreadsheet's padding after a file cut short); otherwise the row is short.
  const bool only_empty_lines_follow = read_end();
  return fail(
      only_empty_lines_follow ? SheetProblem::Kind::missing_rows : SheetProblem::Kind::row_count,
      line, 1, "");
}

bool CsvReader::read_end() {
  while (peek() >= 0) {
    skip_separators();
    Field field(separator_ != ',');
    const FieldEnd end = read_field(field);
    if (end == FieldEnd::problem) return false;
    if (!field.blank()) {
      return fail(SheetProblem::Kind::after_last_row, field.line, field.column, field.found.take());
    }
  }
  return true;
}
