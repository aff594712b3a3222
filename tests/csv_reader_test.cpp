// gridpal's pieces on their own: the separator masks in both forms, the reader over text that
// arrives in pieces of any size, the column letters, the encodings, and the bitmap writer
// across its block ends.
#include "csv/csv_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap/bitmap_writer.h"
#include "csv/csv_text.h"
#include "csv/field_scan.h"
#include "tests/memory_io.h"
#include "tests/printf_oracle.h"

namespace {

using test::MemorySink;
using test::MemorySource;

// ---- The separator masks: the vector form and the word form agree, and are right. ----

FieldMasks plain_masks(const unsigned char* bytes, unsigned char separator) {
  // Bit i stands for byte i, lowest bit first. The three masks never overlap, and a digit sets no
  // bit in any of them, so a stretch of plain digits reads as zeros in all three.
  FieldMasks masks{0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    // The separator is tested first, so a tab goes to `separators` when it is the separator and
    // falls through to `others` when it is not.
    if (bytes[i] == separator) {
      masks.separators |= bit;
    } else if (bytes[i] == '\n' || bytes[i] == '\r') {
      masks.line_ends |= bit;
    } else if (bytes[i] < '0' || bytes[i] > '9') {
      masks.others |= bit;
    }
  }
  return masks;
}

TEST(FieldScan, BothFormsMarkEveryByteValueAsAPlainLoopDoes) {
  std::mt19937 random(7);
  for (const char separator_char : {',', ';', '\t'}) {
    const auto separator = static_cast<unsigned char>(separator_char);
    for (int round = 0; round < 2000; ++round) {
      unsigned char bytes[64];
      for (unsigned char& byte : bytes) {
        // Half the rounds mostly digits and separators, the others any byte at all.
        const unsigned pick = random() % 256;
        // The literal holds 15 characters, so `pick % 15` reaches each of them and never its
        // closing zero. In the even rounds a pick of 200 or more is used as it stands, which mixes
        // in bytes with the top bit set. Two of the three possible separators are always the wrong
        // ones for the round and must land in `others`.
        byte = round % 2 == 0 && pick < 200
                   ? static_cast<unsigned char>("0123456789,;\t\n\r"[pick % 15])
                   : static_cast<unsigned char>(pick);
      }
      const FieldMasks expected = plain_masks(bytes, separator);
      // Both forms get the same 64 bytes and are held to the plain loop rather than only to each
      // other, so a mistake they shared would still show.
      const FieldMasks vector_form = scan_fields(bytes, separator);
      const FieldMasks word_form = scan_fields_portable(bytes, separator);
      ASSERT_EQ(vector_form.separators, expected.separators);
      ASSERT_EQ(vector_form.line_ends, expected.line_ends);
      ASSERT_EQ(vector_form.others, expected.others);
      ASSERT_EQ(word_form.separators, expected.separators);
      ASSERT_EQ(word_form.line_ends, expected.line_ends);
      ASSERT_EQ(word_form.others, expected.others);
    }
  }
}

TEST(FieldScan, BytesAroundTheDigitsAndLineEndsAreOthers) {
  // The bytes next to '0' and '9', and those with the top bit set, whose words could carry;
  // then the bytes next to LF and CR.
  unsigned char bytes[64] = {'/', '0',  '9', ':',  0x80, 0xB0, 0xB9, 0xFF, 0xFA,
                             '9', 0x00, ',', 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
  // The array names 18 bytes and the language fills the other 46 with zeros, which are neither
  // digits, separators nor line ends. The comma stands at index 11, LF at 13 and CR at 16; the tab
  // at 12 is no separator here.
  const FieldMasks masks = scan_fields_portable(bytes, ',');
  EXPECT_EQ(masks.separators, std::uint64_t{1} << 11);
  EXPECT_EQ(masks.line_ends, std::uint64_t{1} << 13 | std::uint64_t{1} << 16);
  // 0x3FFFF keeps the 18 named bytes and leaves out the zero filling. Read from the right, the
  // clear bits are 1, 2 and 9 (digits), 11 (the comma), 13 and 16 (the line ends).
  EXPECT_EQ(masks.others & 0x3FFFF, 0b10'1101'0101'1111'1001U);
  // The vector form is compared over all 64 bits, so the zero filling counts here too.
  EXPECT_EQ(scan_fields(bytes, ',').others, masks.others);
  EXPECT_EQ(scan_fields(bytes, ',').line_ends, masks.line_ends);
}

// ---- The reader over text in pieces. ----

struct Read {
  bool accepted = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> values;  // the palette lines, then the rows
  // The first refused cell if there was one, otherwise whatever stopped the reading.
  SheetProblem problem;
};

Read read_all_from(ByteSource& source) {
  CsvText decoded(source);
  CsvReader sheet(decoded);
  Read read;
  read.accepted = sheet.read_size_line(read.width, read.height);
  std::uint8_t line[palette_values];
  for (int i = 0; i < 3 && read.accepted; ++i) {
    read.accepted = sheet.read_palette_line(line);
    if (read.accepted) read.values.insert(read.values.end(), line, line + palette_values);
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(read.width) + 1);
  for (std::int32_t r = 0; r < read.height && read.accepted; ++r) {
    read.accepted = sheet.read_row(row.data(), static_cast<std::size_t>(read.width));
    if (read.accepted) read.values.insert(read.values.end(), row.begin(), row.end() - 1);
  }
  if (read.accepted) read.accepted = sheet.read_end();
  read.problem = sheet.problem();
  // A refused cell, which the reading goes on after, is the first problem.
  if (sheet.refused_cells().count > 0) {
    // The calls above can all have returned true although a cell was refused, so `accepted` has to
    // be taken back here. The refused cell also replaces a problem that ended the reading later.
    read.accepted = false;
    read.problem = sheet.refused_cells().first.front();
  }
  return read;
}

Read read_all(const std::string& text, std::size_t piece) {
  MemorySource source(text, piece);
  return read_all_from(source);
}

// A wide picture of values of every length, in forms that leave and re-enter the plain loop.
std::string wide_text(std::vector<std::uint8_t>& values, int width, int height) {
  // The fixed seed makes the picture the same on each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::vector<std::vector<std::uint8_t>> palette(3), rows(static_cast<std::size_t>(height));
  for (auto& line : palette) {
    for (int i = 0; i < 256; ++i) line.push_back(static_cast<std::uint8_t>(random()));
  }
  for (auto& row : rows) {
    for (int x = 0; x < width; ++x) row.push_back(static_cast<std::uint8_t>(random()));
  }
  // The expected values are appended in the order in which `read_all_from` collects them, palette
  // first, so the two vectors compare directly.
  for (const auto& line : palette) values.insert(values.end(), line.begin(), line.end());
  for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
  std::string text = test::printf_csv(width, height, palette, rows);
  // Every 97th value quoted and every 89th with a fraction: the slow path now and then.
  std::string out;
  int field = 0;
  std::size_t start = 0;
  // The loop goes one step past the last byte so that whatever follows the final comma or line end
  // is copied too; that step has no byte of its own to append.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != '\n') continue;
    std::string value = text.substr(start, i - start);
    ++field;
    // A field that is a multiple of both, such as number 8633 (97 * 89), is only quoted. Neither
    // change alters the value that is read, so `values` still holds.
    if (field % 97 == 0)
      value = "\"" + value + "\"";
    else if (field % 89 == 0)
      value += ".00";
    out += value;
    if (i < text.size()) out += text[i];
    start = i + 1;
  }
  return out;
}

TEST(CsvReader, TextInPiecesOfAnySizeReadsAsWhole) {
  std::vector<std::uint8_t> values;
  const std::string text = wide_text(values, 1000, 9);
  // Pieces of 63, 64 and 65 bytes fall just short of, on and just past a 64-byte window; the last
  // size hands over the text in one go.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{63}, std::size_t{64},
        std::size_t{65}, std::size_t{4099}, text.size()}) {
    const Read read = read_all(text, piece);
    ASSERT_TRUE(read.accepted) << "pieces of " << piece << ": line " << read.problem.line
                               << ", column " << read.problem.column;
    EXPECT_EQ(read.width, 1000);
    EXPECT_EQ(read.height, 9);
    EXPECT_EQ(read.values, values) << "pieces of " << piece;
  }
}

TEST(CsvReader, ValuesNextTo255AndLongDigitRunsAreReadOrRefusedAlike) {
  // In the plain loop and out of it: the same row, then the same row with a blank first.
  struct Case {
    std::string row;
    std::vector<std::uint8_t> values;  // empty: refused
    std::int64_t column;               // where
  };
  // Size is judged by value, not by digit count: twenty digits that make 1 are accepted, and so is
  // 0255. 2560 is refused although its first three digits alone would already be 256 and its last
  // one 0. The twenty nines exceed 64 bits, so a sum that wrapped round could pass for a small
  // number.
  const std::vector<Case> cases = {
      {"255,0,9", {255, 0, 9}, 0},
      {"256,0,9", {}, 1},
      {"0,1000,9", {}, 2},
      {"0255,7,09", {255, 7, 9}, 0},
      {"00000000000000000001,2,3", {1, 2, 3}, 0},
      {"0,0,2560", {}, 3},
      {"1,,3", {}, 2},
      {"99999999999999999999,1,2", {}, 1},
  };
  const std::string palette = [] {
    std::string line;
    for (int i = 0; i < 256; ++i) line += (i > 0 ? "," : "") + std::to_string(i);
    return line + "\n";
  }();
  for (const Case& c : cases) {
    // The leading blank belongs to the first field and is accepted, so neither the values nor the
    // column may change: columns count fields from 1, not bytes.
    for (const std::string& lead : {std::string(), std::string(" ")}) {
      const std::string text = "3,1\n" + palette + palette + palette + lead + c.row + "\n";
      const Read read = read_all(text, text.size());
      ASSERT_EQ(read.accepted, !c.values.empty()) << lead << c.row;
      if (read.accepted) {
        // 768 palette values come before the row, so only the last three belong to it.
        EXPECT_EQ(std::vector<std::uint8_t>(read.values.end() - 3, read.values.end()), c.values)
            << lead << c.row;
      } else {
        EXPECT_EQ(read.problem.column, c.column) << lead << c.row;
      }
    }
  }
}

// A source that cannot go back to its start, as a pipe.
class PipeSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  // Every other behaviour is the memory source's, so the pipe case below differs from its twin
  // only in that the text cannot be read a second time.
  bool rewind() override { return false; }
};

TEST(CsvReader, LineOneDecidesTheSeparatorHoweverLongAndWithLineEndsInQuotes) {
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += (i > 0 ? ";" : "") + std::to_string(i);
  palette += "\n";
  const std::string rows = palette + palette + palette + "5;6\n";
  const std::string blanks(CsvReader::block_size + 6, ' ');
  struct Case {
    std::string text;
    bool pipe;
    SheetProblem::Kind kind;  // none: accepted, with the values 5 and 6
    std::int64_t line;
    std::int64_t column;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"2" + blanks + ";1\n" + rows, false, SheetProblem::Kind::none, 0, 0, ""},
      {"\xEF\xBB\xBF"
       "2" +
           blanks + ";1\n" + rows,
       false, SheetProblem::Kind::none, 0, 0, ""},
      {"2," + blanks + ";1\n" + rows, false, SheetProblem::Kind::size_line, 1, 1,
       "2," + std::string(38, ' ') + "..."},
      // A text that cannot be read again is judged by its first block.
      {"2" + blanks + ";1\n" + rows, true, SheetProblem::Kind::second_separator, 1, 1, ";"},
      {"\"\n7\";2\n" + rows, false, SheetProblem::Kind::size_line, 1, 1, "\"\\x0A7\""},
      {"\xEF\xBB\xBF\"\n7\";2\n" + rows, false, SheetProblem::Kind::size_line, 1, 1, "\"\\x0A7\""},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{3}, std::size_t{4099}, std::size_t{1} << 20}) {
      std::unique_ptr<MemorySource> source(c.pipe ? new PipeSource(c.text, piece)
                                                  : new MemorySource(c.text, piece));
      const Read read = read_all_from(*source);
      const std::string name = c.text.substr(0, 8) + ", pieces of " + std::to_string(piece);
      EXPECT_EQ(read.problem.kind, c.kind) << name;
      EXPECT_EQ(read.problem.line, c.line) << name;
      EXPECT_EQ(read.problem.column, c.column) << name;
      EXPECT_EQ(read.problem.found, c.found) << name;
      if (c.kind == SheetProblem::Kind::none) {
        EXPECT_EQ(read.width, 2) << name;
        EXPECT_EQ(std::vector<std::uint8_t>(read.values.end() - 2, read.values.end()),
                  (std::vector<std::uint8_t>{5, 6}))
            << name;
      }
    }
  }
}

TEST(CsvReader, ATextWithoutItsLastLineEndNamesTheMissingLine) {
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += (i > 0 ? "," : "") + std::to_string(i);
  using Kind = SheetProblem::Kind;
  const std::vector<std::tuple<std::string, Kind, std::int64_t>> cases = {
      {"3,2", Kind::palette_count, 2},
      {"3,2\n", Kind::palette_count, 2},
      {"3,2\r\n", Kind::palette_count, 2},
      {"3,2,,", Kind::palette_count, 2},
      {"3,2\n" + palette, Kind::palette_count, 3},
      {"3,2\n" + palette + "\n" + palette + "\n" + palette, Kind::missing_rows, 5},
      {"3,2\n" + palette + "\n" + palette + "\n" + palette + "\r", Kind::missing_rows, 5},
      {"3,2\n" + palette + "\n" + palette + "\n" + palette + "\n1,2,3", Kind::missing_rows, 6},
      {"3,2\n" + palette + "\n" + palette + "\n" + palette + "\n1,2,\"3\"", Kind::missing_rows, 6},
      {"3,2\n" + palette + "\n" + palette + "\n" + palette + "\n1,2,3 ", Kind::missing_rows, 6},
  };
  for (const auto& [text, kind, line] : cases) {
    // One byte at a time, a final CR arrives with nothing after it, and the reader must settle
    // that no LF follows.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      const Read read = read_all(text, piece);
      EXPECT_FALSE(read.accepted);
      EXPECT_EQ(read.problem.kind, kind) << text.substr(text.size() - 8);
      EXPECT_EQ(read.problem.line, line) << text.substr(text.size() - 8);
      EXPECT_EQ(read.problem.column, 1);
      EXPECT_EQ(read.problem.found, "");
    }
  }
}

// ---- The encodings. ----

TEST(CsvText, MarksAreDroppedAndUtf16BecomesAscii) {
  // Strings with zero bytes carry their length, since a plain literal would end at the first zero.
  // FF FE puts the low byte of each unit first, FE FF the high byte. A unit outside ASCII, such as
  // E9 00, comes out as the single byte 0x80, and so does half a unit at the end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "abc"},
      {"\xEF\xBB\xBF"
       "abc",
       "abc"},
      {std::string("\xFF\xFE"
                   "a\0b\0",
                   6),
       "ab"},
      {std::string("\xFE\xFF\0a\0b", 6), "ab"},
      {std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "a\x80"},
      {std::string("\xFF\xFE"
                   "a\0b",
                   5),
       "a\x80"},                 // a unit cut in half
      {"\xEF\xBB", "\xEF\xBB"},  // too short for a mark
      {"", ""},
  };
  for (const auto& [bytes, ascii] : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      MemorySource source(bytes, piece);
      CsvText text(source);
      std::string out;
      // Seven bytes, an odd number, so a read's end does not keep step with the two-byte units. A
      // read of 0 bytes ends the loop, at once for the empty text.
      unsigned char buffer[7];
      while (const std::size_t n = text.read(buffer, sizeof buffer)) {
        out.append(reinterpret_cast<const char*>(buffer), n);
      }
      EXPECT_EQ(out, ascii) << "pieces of " << piece;
    }
  }
}

// ---- The bitmap writer. ----

TEST(BitmapWriter, RowsCrossingBlockEndsGiveTheSameBytes) {
  std::vector<std::uint8_t> palette(256, 9);
  std::vector<std::uint8_t> row(37);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 5);
  std::string expected;
  // The largest block must come first: it holds the whole file of 1198 bytes, and its output
  // becomes `expected` for the others. Blocks of 50 and 7 bytes then end inside the headers, the
  // palette and the rows.
  for (const std::size_t block : {std::size_t{1} << 20, std::size_t{50}, std::size_t{7}}) {
    MemorySink sink;
    BitmapWriter writer(sink, false, block);
    writer.write_start(37, -3, palette.data(), palette.data(), palette.data());
    for (int r = 0; r < 3; ++r) writer.write_row(row.data());
    ASSERT_TRUE(writer.finish());
    // 1078 is 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes. Each
    // row of 37 is padded to 40, the next multiple of four. The height of -3 still means three
    // rows.
    ASSERT_EQ(sink.bytes().size(), 1078U + 3 * 40);
    if (expected.empty()) expected = sink.bytes();
    EXPECT_EQ(sink.bytes(), expected) << "blocks of " << block;
  }
  // The row's last value is 36 * 5 = 180, so these zeros cannot be pixels.
  EXPECT_EQ(expected.substr(1078 + 37, 3), std::string(3, '\0'));  // the row's padding
}

TEST(BitmapWriter, AFailedWriteIsTold) {
  std::vector<std::uint8_t> palette(256, 0);
  MemorySink sink;
  sink.force_error_at(1);
  BitmapWriter writer(sink, false, 4096);
  writer.write_start(4, 1, palette.data(), palette.data(), palette.data());
  // The failure is forced in the sink during the writing, and the test learns of it from `finish`.
  EXPECT_FALSE(writer.finish());
}

TEST(BitmapWriter, FileSizesUpTo4GiBFit) {
  std::uint32_t size = 0;
  // 16384 * 262143 is 2^32 - 16384, which leaves room for the 1078 bytes before the pixels. One
  // row more makes the pixels alone 2^32, too many for the 32-bit size.
  EXPECT_TRUE(bitmap_file_size(16384, 262143, size));
  EXPECT_EQ(size, 1078U + 16384U * 262143U);
  EXPECT_TRUE(bitmap_file_size(16384, -262143, size));
  EXPECT_FALSE(bitmap_file_size(16384, 262144, size));
  // The lowest 32-bit height, written as a difference because 2147483648 does not fit an int,
  // means 2^31 rows. One pixel takes four bytes with its padding, so they need 2^33 bytes;
  // unpadded they would have fitted. At width 0 the same rows take nothing and 1078 bytes remain.
  EXPECT_FALSE(bitmap_file_size(1, -2147483647 - 1, size));
  EXPECT_TRUE(bitmap_file_size(0, -2147483647 - 1, size));
  EXPECT_EQ(size, 1078U);
}

}  // namespace
