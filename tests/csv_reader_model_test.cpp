// gridpal's window loops (every form this processor runs: AVX-512, AVX2, NEON, the portable form
// with SSE2 or NEON masks and with 64-bit words) proven against their plain model, the general
// field reader, value by value: each token of a table, in every place of a row where the loops'
// structure changes (the first column, a middle one, the last, the last before a spreadsheet's
// padding or before a value too many), at every offset of the 64-byte window, across the ends of
// the read blocks, with each separator and line end. They must agree on everything: accepted or
// not, the values, and a refusal's kind, line, column and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_writer.h"
#include "csv/csv_reader.h"
#include "csv/csv_text.h"
#include "csv/kernel_forms.h"
#include "csv/plain_rows.h"
#include "restore/restore_stream.h"
#include "tests/memory_io.h"

namespace {

using test::MemorySink;
using test::MemorySource;
using PlainValues = CsvReader::PlainValues;

// The read block of the small cases: a reader's own 256 KiB block, allocated for each of the
// hundreds of thousands of cases, would take most of the time under the sanitizers. Blocks
// still end anywhere, where the source's pieces do.
constexpr std::size_t small_block = 8192;

// A way to read the plain values: the reader's, and the widest kernel form it may take.
struct Reading {
  const char* name;
  PlainValues plain;
  KernelForm limit;
};

constexpr Reading model_reading{"field reader", PlainValues::fields, KernelForm::avx512};

// The window loops to prove: the portable form as the reader's `portable` runs it, and the
// fastest reader in each form of the kernel that this processor has (the 128-bit one is
// the portable form with SSE2 masks on x86-64, the NEON form on 64-bit ARM).
std::vector<Reading> window_readings() {
  std::vector<Reading> readings = {{"portable", PlainValues::portable, KernelForm::avx512},
                                   {"64-bit words", PlainValues::fastest, KernelForm::portable},
                                   {"SSE2 or NEON", PlainValues::fastest, KernelForm::sse2}};
  if (plain_rows_avx2_available())
    readings.push_back({"AVX2", PlainValues::fastest, KernelForm::avx2});
  if (plain_rows_avx512_available()) {
    readings.push_back({"AVX-512", PlainValues::fastest, KernelForm::avx512});
  }
  return readings;
}

const std::vector<Reading> readings = window_readings();

// A reader of `text` that reads as `reading` says; the kernel limit is as it was after.
CsvReader make_reader(CsvText& text, const Reading& reading, std::size_t block) {
  const KernelForm limit = kernel_limit();
  set_kernel_limit(reading.limit);
  CsvReader sheet(text, reading.plain, block);
  set_kernel_limit(limit);
  return sheet;
}

struct Outcome {
  bool accepted = false;
  std::vector<std::uint8_t> values;
  SheetProblem problem;
  RefusedCells refused;
};

// Line 1, then the rows, `batch` at a time, until the height or a problem, then the end: the
// reader's steps as restore_stream takes them, but without the palette lines, so that each
// case stays small.
Outcome read_rows(const std::string& text, const Reading& reading, std::size_t piece,
                  std::size_t batch, std::size_t block = small_block) {
  MemorySource source(text, piece);
  CsvText decoded(source);
  CsvReader sheet = make_reader(decoded, reading, block);
  Outcome outcome;
  std::int32_t width = 0;
  std::int32_t height = 0;
  outcome.accepted = sheet.read_size_line(width, height);
  const auto row_width = static_cast<std::size_t>(width);
  // Guard bytes after the rows wanted, which the reader must leave as they are.
  constexpr std::uint8_t guard = 0xA5;
  bool past_the_rows = false;
  for (std::int32_t r = 0; r < height && outcome.accepted;) {
    const std::size_t wanted = std::min(batch, static_cast<std::size_t>(height - r));
    std::vector<std::uint8_t> rows(row_width * wanted + 64, guard);
    const std::size_t got = sheet.read_rows(rows.data(), row_width, wanted);
    const auto rows_end = rows.begin() + static_cast<std::ptrdiff_t>(row_width * wanted);
    past_the_rows |= std::any_of(rows_end, rows.end(), [](std::uint8_t b) { return b != guard; });
    outcome.values.insert(outcome.values.end(), rows.begin(),
                          rows.begin() + static_cast<std::ptrdiff_t>(got * row_width));
    outcome.accepted = got == wanted;
    r += static_cast<std::int32_t>(got);
  }
  if (outcome.accepted) outcome.accepted = sheet.read_end() && sheet.refused_cells().count == 0;
  outcome.problem = sheet.problem();
  outcome.refused = sheet.refused_cells();
  if (past_the_rows) outcome.problem.found += " (and wrote past the rows wanted)";
  return outcome;
}

// The whole way to the bitmap's bytes, palette lines included.
Outcome read_bitmap(const std::string& text, const Reading& reading, std::size_t piece) {
  MemorySource source(text, piece);
  CsvText decoded(source);
  CsvReader sheet = make_reader(decoded, reading, small_block);
  MemorySink sink;
  BitmapWriter writer(sink, false, 4096);
  Outcome outcome;
  std::int32_t width = 0;
  std::int32_t height = 0;
  outcome.accepted =
      sheet.read_size_line(width, height) &&
      restore_stream(sheet, writer, width, height, [](std::int64_t, std::int64_t) {}) &&
      writer.finish();
  outcome.values.assign(sink.bytes().begin(), sink.bytes().end());
  outcome.problem = sheet.problem();
  outcome.refused = sheet.refused_cells();
  return outcome;
}

// A text with its control bytes shown, for a failure's message.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xF];
    }
  }
  return out;
}

std::string describe(const SheetProblem& problem) {
  return "kind " + std::to_string(static_cast<int>(problem.kind)) + " at line " +
         std::to_string(problem.line) + " column " + std::to_string(problem.column) + " [" +
         shown(problem.found) + "]";
}

std::string describe(const Outcome& outcome) {
  std::string text = outcome.accepted ? "accepted" : "refused";
  text += ", " + std::to_string(outcome.refused.count) + " cells refused:";
  for (const SheetProblem& cell : outcome.refused.first) text += " " + describe(cell) + ";";
  text += " then " + describe(outcome.problem) + ", " + std::to_string(outcome.values.size()) +
          " values:";
  for (const std::uint8_t value : outcome.values) text += " " + std::to_string(value);
  return text;
}

bool same(const SheetProblem& a, const SheetProblem& b) {
  return a.kind == b.kind && a.line == b.line && a.column == b.column && a.found == b.found;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.accepted == b.accepted && a.values == b.values && same(a.problem, b.problem) &&
         a.refused.count == b.refused.count &&
         std::equal(a.refused.first.begin(), a.refused.first.end(), b.refused.first.begin(),
                    b.refused.first.end(),
                    [](const SheetProblem& x, const SheetProblem& y) { return same(x, y); });
}

// Where a token stands in its row; the last place is the last column, followed by values too
// many.
enum class Place { first, middle, last, last_before_padding, last_before_a_value_too_many };

struct Dialect {
  char separator;
  const char* line_end;
};
constexpr Dialect dialects[] = {{',', "\n"},   {';', "\r\n"}, {'\t', "\r"},
                                {',', "\r\n"}, {';', "\r"},   {'\t', "\n"},
                                {',', "\r"},   {';', "\n"},   {'\t', "\r\n"}};

// Plain values that fill exactly `length` bytes with their separators (2 or more), so that the
// token after them starts at that offset of the loop's first window on the line.
std::string values_of_length(std::size_t length, char separator) {
  const std::size_t fields = (length + 3) / 4;
  std::string text;
  std::size_t extra = length - 2 * fields;  // digits beyond one per field
  for (std::size_t i = 0; i < fields; ++i) {
    const std::size_t digits = 1 + std::min<std::size_t>(extra, 2);
    extra -= digits - 1;
    text += "1" + std::string(digits - 1, i % 2 == 0 ? '9' : '0');
    text += separator;
  }
  return text;
}

// Plain rows of three values that fill exactly `length` bytes with their line ends, or
// nothing where no such rows do (a row takes at least six bytes).
std::string rows_of_length(std::size_t length, const Dialect& dialect, bool& possible) {
  const std::size_t line_end = std::strlen(dialect.line_end);
  const std::size_t shortest = 5 + line_end;
  const std::size_t longest = 11 + line_end;
  const std::size_t rows = (length + longest - 1) / longest;
  possible = rows * shortest <= length;
  std::string text;
  std::size_t extra = possible ? length - rows * shortest : 0;  // digits beyond one per value
  for (std::size_t row = 0; row < rows && possible; ++row) {
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t digits = 1 + std::min<std::size_t>(extra, 2);
      extra -= digits - 1;
      text += "2" + std::string(digits - 1, '0');
      text += i < 2 ? std::string(1, dialect.separator) : dialect.line_end;
    }
  }
  return text;
}

// The token's row, then a plain row that shows the reader went on rightly. A token in the
// first column comes after plain rows of `offset` bytes; any other after values of `offset`
// bytes in its row. Empty where no rows are that long.
std::string case_text(const std::string& token, Place place, std::size_t offset,
                      const Dialect& dialect) {
  const char s = dialect.separator;
  bool possible = true;
  const std::string rows_before =
      place == Place::first ? rows_of_length(offset, dialect, possible) : "";
  if (!possible) return "";
  const std::string prefix = place == Place::first ? "" : values_of_length(offset, s);
  std::size_t width = 0;
  for (const char c : prefix) width += c == s ? 1 : 0;
  std::string row = prefix + token;
  ++width;
  if (place == Place::first || place == Place::middle) {
    row += std::string(1, s) + "7" + s + "8";
    width += 2;
  } else if (place == Place::last_before_padding) {
    row += std::string(3, s);
  } else if (place == Place::last_before_a_value_too_many) {
    row += std::string(1, s) + "5" + s + "6";
  }
  // Plain rows after it, at least a window's worth, so that the windows around the token are
  // plain throughout wherever it is.
  std::string next_row;
  for (std::size_t i = 0; i < width; ++i) next_row += (i > 0 ? std::string(1, s) : "") + "3";
  next_row += dialect.line_end;
  std::string next;
  std::size_t height = 1;
  while (next.size() < 70) {
    next += next_row;
    ++height;
  }
  for (const char c : rows_before)
    height += c == '\n' || (c == '\r' && dialect.line_end[1] == 0) ? 1 : 0;
  return std::to_string(width) + s + std::to_string(height) + dialect.line_end + rows_before + row +
         dialect.line_end + next;
}

// Every offset at which a token can start in the loop's window, and past the window's end.
// None starts at 1 in its row: a field takes two bytes or more with its separator.
std::vector<std::size_t> offsets(Place place) {
  std::vector<std::size_t> all;
  for (std::size_t offset = place == Place::first ? 0 : 2; offset <= 70; ++offset) {
    all.push_back(offset);
  }
  return all;
}

constexpr Place places[] = {Place::first, Place::middle, Place::last, Place::last_before_padding,
                            Place::last_before_a_value_too_many};

// Reads each case with both readers; stops at the first that differs, with both outcomes. The
// block loop reads the rows all at once or one at a time, in turn.
void expect_agreement(const std::vector<std::string>& tokens, std::size_t piece) {
  std::size_t case_number = 0;
  for (const std::string& token : tokens) {
    for (const Place place : places) {
      for (const std::size_t offset : offsets(place)) {
        const Dialect& dialect = dialects[case_number++ % std::size(dialects)];
        const std::string text = case_text(token, place, offset, dialect);
        if (text.empty()) continue;
        const std::size_t batch = case_number % 2 == 0 ? 1 : 100;
        const Outcome model = read_rows(text, model_reading, piece, 1);
        for (const Reading& form : readings) {
          const Outcome fast = read_rows(text, form, piece, batch);
          ASSERT_TRUE(same(fast, model))
              << "token [" << shown(token) << "] in place " << static_cast<int>(place)
              << " at offset " << offset << ", text [" << shown(text) << "], pieces of " << piece
              << ", rows " << batch << " at a time, form " << form.name
              << "\n  window loop: " << describe(fast) << "\n  model:       " << describe(model);
        }
      }
    }
  }
}

std::vector<std::string> values_to(int last, bool leading_zeros) {
  std::vector<std::string> tokens;
  for (int value = 0; value <= last; ++value) {
    const std::string digits = std::to_string(value);
    if (!leading_zeros) tokens.push_back(digits);
    for (std::size_t length = digits.size() + 1; leading_zeros && length <= 5; ++length) {
      tokens.push_back(std::string(length - digits.size(), '0') + digits);
    }
  }
  return tokens;
}

const std::vector<std::string> other_tokens = {"-0",
                                               "-1",
                                               "+5",
                                               "",
                                               " 7",
                                               "7 ",
                                               " 7 ",
                                               "\"7\"",
                                               "\"255\"",
                                               "\"256\"",
                                               "200.0",
                                               "200.00",
                                               "12.5",
                                               "1e2",
                                               "ab",
                                               "7\"",
                                               "\"",
                                               "\x80",
                                               "7\x80",
                                               std::string(1, '\0'),
                                               "\r",
                                               "7\r",
                                               "7x",
                                               "7 x",
                                               "1 2",
                                               "0x1",
                                               "2550",
                                               "00000000000000000255",
                                               "99999999999999999999"};

TEST(CsvReaderModel, EveryValueTo1000AgreesInEveryPlaceAndOffset) {
  expect_agreement(values_to(1000, false), std::size_t{1} << 20);
}

TEST(CsvReaderModel, EveryValueTo1000WithLeadingZerosAgreesInEveryPlaceAndOffset) {
  expect_agreement(values_to(1000, true), std::size_t{1} << 20);
}

TEST(CsvReaderModel, OtherFieldsAgreeInEveryPlaceAndOffset) {
  expect_agreement(other_tokens, std::size_t{1} << 20);
}

// The read blocks end wherever the source's pieces do: pieces of every size up to a case's
// length put a block's end at every byte of it, and longer ones at the end of a window.
TEST(CsvReaderModel, TokensAcrossEveryBlockEndAgree) {
  std::vector<std::string> tokens = other_tokens;
  for (const char* value : {"0", "9", "10", "99", "100", "199", "249", "250", "255", "256", "259",
                            "260", "299", "300", "999", "1000", "0255", "00255", "0256"}) {
    tokens.emplace_back(value);
  }
  for (std::size_t piece = 1; piece <= 40; ++piece) expect_agreement(tokens, piece);
  // Blocks that end where a whole window does, or a CR does.
  tokens.resize(other_tokens.size() + 6);
  for (std::size_t piece = 64; piece <= 136; piece += piece == 80 ? 40 : 1) {
    expect_agreement(tokens, piece);
  }
}

// A refused cell does not end the reading: a second one at every offset after the first in
// its row, and a third at the start of the next row, are refused alike, and the plain rows
// after them are read alike, across block ends too.
TEST(CsvReaderModel, RefusedCellsAfterARefusedCellAgree) {
  const std::vector<std::string> refused = {"256", "ab", "", " 7 x", "\"7\"x", "1000", "-1"};
  std::size_t case_number = 0;
  for (const std::string& first : refused) {
    for (const std::string& second : refused) {
      for (std::size_t offset = 2; offset <= 70; ++offset) {
        const Dialect& dialect = dialects[case_number++ % std::size(dialects)];
        const std::string s(1, dialect.separator);
        const std::string row = "1" + s + first + s + values_of_length(offset, s[0]) + second + s +
                                "7" + dialect.line_end;
        std::size_t width = 1;
        for (const char c : row) width += c == dialect.separator ? 1 : 0;
        std::string next = second;
        for (std::size_t i = 1; i < width; ++i) next += s + "3";
        next += dialect.line_end;
        std::string plain = "4";
        for (std::size_t i = 1; i < width; ++i) plain += s + "5";
        plain += dialect.line_end;
        const std::string text =
            std::to_string(width) + s + "5" + dialect.line_end + row + next + plain + plain + plain;
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7} + offset % 5}) {
          const Outcome model = read_rows(text, model_reading, piece, 1);
          for (const Reading& form : readings) {
            const Outcome fast = read_rows(text, form, piece, case_number % 2 == 0 ? 1 : 100);
            ASSERT_TRUE(same(fast, model))
                << "text [" << shown(text) << "], pieces of " << piece << ", form " << form.name
                << "\n  window loop: " << describe(fast) << "\n  model:       " << describe(model);
          }
          ASSERT_GE(model.refused.count, 2) << shown(text);
        }
      }
    }
  }
}

// The palette lines and the rows through restore_stream, into the bitmap's bytes.
TEST(CsvReaderModel, BitmapsOfEveryTokenInPaletteAndRowsAgree) {
  std::vector<std::string> tokens = other_tokens;
  for (const char* value : {"0", "9", "99", "255", "256", "1000", "0255"})
    tokens.emplace_back(value);
  std::size_t case_number = 0;
  for (const std::string& token : tokens) {
    for (const std::size_t column : {std::size_t{0}, std::size_t{100}, std::size_t{255}}) {
      for (const bool in_palette : {true, false}) {
        const Dialect& dialect = dialects[case_number++ % std::size(dialects)];
        const std::string s(1, dialect.separator);
        std::string palette;
        for (std::size_t i = 0; i < 256; ++i) {
          palette += (i > 0 ? s : "") + (in_palette && i == column ? token : std::to_string(i));
        }
        std::string row;
        for (std::size_t i = 0; i < 256; ++i) {
          row += (i > 0 ? s : "") + (!in_palette && i == column ? token : std::to_string(255 - i));
        }
        const std::string text = "256" + s + "1" + dialect.line_end + palette + dialect.line_end +
                                 palette + dialect.line_end + palette + dialect.line_end + row + s +
                                 s + dialect.line_end;
        for (const std::size_t piece : {std::size_t{61}, std::size_t{1} << 20}) {
          const Outcome model = read_bitmap(text, model_reading, piece);
          for (const Reading& form : readings) {
            const Outcome fast = read_bitmap(text, form, piece);
            ASSERT_TRUE(same(fast, model))
                << "token [" << shown(token) << "] in column " << column + 1
                << (in_palette ? " of a palette line" : " of the row") << ", pieces of " << piece
                << ", form " << form.name << "\n  window loop: " << describe(fast)
                << "\n  model:       " << describe(model);
          }
        }
      }
    }
  }
}

// Wide and narrow rows past a real block's end (256 KiB), the block's end shifted over every
// byte of a window by line 1's padding, with now and then a token of another form in a random
// place: rows of every width where a window's structure changes (31, 32, 33: a half of the
// AVX2 form's; 63, 64, 65) and the widest.
TEST(CsvReaderModel, RowsOfEveryWidthAcrossARealBlockEndAgree) {
  std::mt19937 random(5);
  const std::vector<std::string> odd = {"256", "\"7\"", " 7", "", "0255", "7,", "\r"};
  for (const std::size_t width :
       std::initializer_list<std::size_t>{1, 2, 31, 32, 33, 63, 64, 65, 16384}) {
    for (std::size_t shift = 0; shift < 64; shift += 3) {
      const Dialect& dialect = dialects[(width + shift) % std::size(dialects)];
      const std::string s(1, dialect.separator);
      std::string rows;
      std::size_t height = 0;
      while (rows.size() < CsvReader::block_size + 4096) {
        for (std::size_t x = 0; x < width; ++x) {
          rows += (x > 0 ? s : "") + std::to_string(random() % 256);
        }
        rows += dialect.line_end;
        ++height;
      }
      if (shift % 2 == 1) {  // one token of another form, where a value was
        std::size_t at = random() % rows.size();
        while (at > 0 && std::isdigit(static_cast<unsigned char>(rows[at - 1])) != 0) --at;
        std::size_t end = at;
        while (end < rows.size() && std::isdigit(static_cast<unsigned char>(rows[end])) != 0) ++end;
        rows.replace(at, end - at, odd[random() % odd.size()]);
      }
      const std::string text = std::to_string(width) + s + std::to_string(height) +
                               std::string(shift, dialect.separator) + dialect.line_end + rows;
      const std::size_t batch = 1 + random() % 300;
      const std::size_t piece = std::size_t{1} << 20;
      const Outcome model = read_rows(text, model_reading, piece, 1, CsvReader::block_size);
      for (const Reading& form : readings) {
        const Outcome fast = read_rows(text, form, piece, batch, CsvReader::block_size);
        ASSERT_TRUE(same(fast, model)) << "width " << width << ", line 1 padded by " << shift
                                       << ", rows " << batch << " at a time, form " << form.name
                                       << "\n  window loop: " << describe(fast).substr(0, 200)
                                       << "\n  model:       " << describe(model).substr(0, 200);
      }
    }
  }
}

}  // namespace
