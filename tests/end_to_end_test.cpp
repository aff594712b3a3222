// Runs the built palgrid and compares console bytes, CSV bytes and exit status exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/printf_oracle.h"
#include "tests/program_runner.h"

namespace {

using namespace test;
using namespace std::string_literals;

TEST(Batch, TwoByTwoExampleGivesSixLinesAndStatus0) {
  TempDir dir;
  const std::string source = dir.file("in.bmp");
  const std::string target = dir.file("out.csv");
  write_file(source, two_by_two_bitmap());
  const RunResult run = run_batch(source, target);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines(source, target) + two_by_two_console());
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(read_file(target), two_by_two_csv());
}

TEST(Batch, ExistingTargetIsReplaced) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  write_file(dir.file("out.csv"), std::string(100000, 'x'));
  EXPECT_EQ(run_batch(dir.file("in.bmp"), dir.file("out.csv")).status, 0);
  EXPECT_EQ(read_file(dir.file("out.csv")), two_by_two_csv());
}

// A typed line as the dialogue reads it. "<dir>" in `typed` stands for the test's folder.
struct TypedCase {
  const char* name;
  std::string typed;             // standard input
  std::string source;            // the bitmap's name in the folder, as palgrid must hold it
  std::string file;              // the file in the folder that holds the bitmap
  int status;                    // 0: converted; 2: the name held fails to open
  bool no_windows_name = false;  // Windows refuses the name: it fails to open there
};

NAMED_CASE(TypedCase)

std::string in_folder(std::string text, const TempDir& dir) {
  for (std::size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>")) {
    text.replace(at, 5, dir.path());
  }
  return text;
}

class TypedNameLines : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedNameLines, IsHeldByTheLineRules) {
  const TypedCase& c = GetParam();
  TempDir dir;
  const std::string source = dir.file(c.source);
  const std::string target = dir.file("out.csv");
  write_file(dir.file(c.file), two_by_two_bitmap());
  const RunResult run = run_dialogue(in_folder(c.typed, dir));
  const int status = c.no_windows_name && testing_windows_build() ? 2 : c.status;
  EXPECT_EQ(run.status, status);
  const std::string asked = banner() + ask_source() + ask_target() + name_lines(source, target);
  if (status == 0) {
    EXPECT_EQ(run.output, asked + two_by_two_console());
    EXPECT_EQ(read_file(target), two_by_two_csv());
  } else {
    EXPECT_EQ(run.output, asked + open_failed(source) + press_enter());
    EXPECT_FALSE(file_exists(target));
  }
}

const std::string zero(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Lines, TypedNameLines,
    ::testing::Values(
        TypedCase{"BlankIsPartOfTheName", "<dir>/in put.bmp\n<dir>/out.csv\n", "in put.bmp",
                  "in put.bmp", 0},
        // Quotes that do not enclose the whole name are part of it.
        TypedCase{"QuotesInsideTheNameStay", "<dir>/'in.bmp'\n<dir>/out.csv\n", "'in.bmp'",
                  "'in.bmp'", 0},
        // The target line has no line feed: Ctrl-Z ends the input, and what follows is never read.
        TypedCase{"CarriageReturnBeforeLineFeedIsDroppedAndCtrlZEndsInput",
                  "<dir>/in.bmp\r\n<dir>/out.csv\x1A"
                  "junk\n",
                  "in.bmp", "in.bmp", 0},
        TypedCase{"ZeroByteEndsTheName", "<dir>/in.bmp" + zero + "rest\n<dir>/out.csv\n", "in.bmp",
                  "in.bmp", 0},
        TypedCase{"InputEndingMidLineGivesWhatWasTyped", "<dir>/in.bmp\n<dir>/out.csv", "in.bmp",
                  "in.bmp", 0},
        // Only a zero byte ends a name: other control bytes are part of it (and no Windows file
        // name holds one).
        TypedCase{"ControlByteIsPartOfTheName",
                  "<dir>/a\x01"
                  "b.bmp\n<dir>/out.csv\n",
                  "a\x01"
                  "b.bmp",
                  "a\x01"
                  "b.bmp",
                  0, true},
        TypedCase{"LoneCarriageReturnStaysInTheName", "<dir>/a\rb\n<dir>/out.csv\n", "a\rb",
                  "in.bmp", 2},
        // The carriage return is not before a line feed, so it stays; the zero byte ends the
        // name there, and the file "a\rb" is not the one named.
        TypedCase{"CarriageReturnThenZeroByte", "<dir>/a\r" + zero + "b\n<dir>/out.csv\n", "a\r",
                  "a\rb", 2}),
    test::case_name);

// On Linux a name in one pair of quotes, and the blanks a terminal types after a dropped file's
// name, opens the file; palgrid.exe drops only double quotes (see the Windows tests).
TEST(TypedName, DroppedNameOpensOnLinux) {
  if (testing_windows_build()) GTEST_SKIP() << "palgrid.exe drops only double quotes";
  TempDir dir;
  const std::string source = dir.file("my in.bmp");
  const std::string target = dir.file("out.csv");
  write_file(source, two_by_two_bitmap());
  for (const std::string& typed :
       {"'" + source + "' ", "'" + source + "'", '"' + source + "\"  "}) {
    std::remove(target.c_str());
    const RunResult run = run_dialogue(typed + "\n" + target + "\n");
    EXPECT_EQ(run.status, 0) << typed;
    EXPECT_EQ(run.output, banner() + ask_source() + ask_target() + name_lines(source, target) +
                              two_by_two_console())
        << typed;
    EXPECT_EQ(read_file(target), two_by_two_csv()) << typed;
  }
}

// Each failure, in both modes: the lines, then (dialogue only) the Enter line, and the status.
struct FailureCase {
  const char* name;
  std::function<std::string(const TempDir&)> make_source;  // returns the source name
  std::function<std::string(const TempDir&)> make_target;
  std::function<std::string(const std::string&, const std::string&)> lines;
  int status;
};

NAMED_CASE(FailureCase)

std::string bitmap_with(const HeaderSpec& fields) {
  return header_bytes(fields) + palette_bytes({{1, 2, 3}}) + row_bytes({0, 0}, 2);
}

std::string write_source(const TempDir& dir, const std::string& bytes) {
  write_file(dir.file("in.bmp"), bytes);
  return dir.file("in.bmp");
}

HeaderSpec header_with(std::int32_t width, std::uint16_t bit_count) {
  HeaderSpec fields;
  fields.width = width;
  fields.bit_count = bit_count;
  return fields;
}

std::string plain_target(const TempDir& dir) { return dir.file("out.csv"); }
std::string good_source(const TempDir& dir) { return write_source(dir, two_by_two_bitmap()); }

std::string source_refused(const std::string& source, const std::string&) {
  return open_failed(source);
}
std::string width_refused(const std::string&, const std::string&) { return too_wide(); }
std::string depth_refused(const std::string&, const std::string&) { return not_8bit(); }
std::string target_refused(const std::string&, const std::string& target) {
  return clr_used_line(2, 0) + open_failed(target) + run_stopped();
}

const FailureCase failure_cases[] = {
    {"MissingSource", [](const TempDir& d) { return d.file("missing.bmp"); }, plain_target,
     source_refused, 2},
    {"EmptySourceName", [](const TempDir&) { return std::string(); }, plain_target, source_refused,
     2},
    {"SourceNameOf5000Bytes", [](const TempDir& d) { return d.file(std::string(5000, 'n')); },
     plain_target, source_refused, 2},
    {"Width16385",
     [](const TempDir& d) { return write_source(d, bitmap_with(header_with(16385, 8))); },
     plain_target, width_refused, 3},
    {"WidthCheckComesBeforeBitDepth",
     [](const TempDir& d) { return write_source(d, bitmap_with(header_with(20000, 24))); },
     plain_target, width_refused, 3},
    {"TwentyFourBit",
     [](const TempDir& d) { return write_source(d, bitmap_with(header_with(2, 24))); },
     plain_target, depth_refused, 4},
    {"FourBit", [](const TempDir& d) { return write_source(d, bitmap_with(header_with(2, 4))); },
     plain_target, depth_refused, 4},
    {"EmptySourceFile", [](const TempDir& d) { return write_source(d, ""); }, plain_target,
     depth_refused, 4},
    {"TargetInMissingFolder", good_source,
     [](const TempDir& d) { return d.file("no/such/folder/out.csv"); }, target_refused, 5},
    {"EmptyTargetName", good_source, [](const TempDir&) { return std::string(); }, target_refused,
     5},
    {"TargetIsTheSource", good_source, [](const TempDir& d) { return d.file("in.bmp"); },
     target_refused, 5},
    {"TargetIsTheSourceByAnotherPath", good_source,
     [](const TempDir& d) { return d.path() + "/./in.bmp"; }, target_refused, 5},
    {"TargetIsASymbolicLinkToTheSource", good_source,
     [](const TempDir& d) {
       EXPECT_EQ(symlink(d.file("in.bmp").c_str(), d.file("link.csv").c_str()), 0);
       return d.file("link.csv");
     },
     target_refused, 5},
    {"TargetIsAHardLinkToTheSource", good_source,
     [](const TempDir& d) {
       EXPECT_EQ(link(d.file("in.bmp").c_str(), d.file("hard.csv").c_str()), 0);
       return d.file("hard.csv");
     },
     target_refused, 5},
};

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, BatchPrintsTheLinesAndEndsAtOnce) {
  TempDir dir;
  const std::string source = GetParam().make_source(dir);
  const std::string target = GetParam().make_target(dir);
  const std::string source_before = read_file(source);
  const RunResult run = run_batch(source, target);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.output, name_lines(source, target) + GetParam().lines(source, target));
  EXPECT_EQ(read_file(source), source_before);  // the bitmap is never touched
  if (target == dir.file("out.csv")) {
    EXPECT_FALSE(file_exists(target));  // no target is created
  }
}

TEST_P(Failure, DialogueAddsTheEnterLine) {
  TempDir dir;
  const std::string source = GetParam().make_source(dir);
  const std::string target = GetParam().make_target(dir);
  const std::string source_before = read_file(source);
  const RunResult run = run_dialogue(source + "\n" + target + "\n");
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.output, banner() + ask_source() + ask_target() + name_lines(source, target) +
                            GetParam().lines(source, target) + press_enter());
  EXPECT_EQ(read_file(source), source_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(failure_cases), test::case_name);

TEST(Usage, OneOrThreeOperandsShowTheUsageTextAndStatus1) {
  for (const std::vector<std::string>& operands :
       {std::vector<std::string>{"a.bmp"}, std::vector<std::string>{"a", "b", "c"}}) {
    RunOptions options;
    options.operands = operands;
    options.input = "\n";
    const RunResult run = run_palgrid(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, usage_text());
  }
}

// Successful conversions of unusual but accepted bitmaps.
struct ConversionCase {
  const char* name;
  std::string bitmap;
  std::string console;  // after the two name lines
  std::string csv;
};

NAMED_CASE(ConversionCase)

// What a run shows and writes for `bitmap`, whose header shows `clr_used` and gives `count`
// palette entries, and whose picture is `palette` and `rows` (the palette numbers of its rows
// in file order).
ConversionCase shown_case(const char* name, const std::string& bitmap, std::uint32_t clr_used,
                          int count, std::int32_t width, std::int32_t height,
                          const std::vector<Rgb>& palette,
                          const std::vector<std::vector<std::uint8_t>>& rows) {
  return {name, bitmap,
          clr_used_line(clr_used & 0xFFFF, clr_used >> 16) + size_lines(width, height, count) +
              progress_rows(static_cast<std::int64_t>(rows.size())) + "\r",
          printf_csv(width, height, palette_components(palette), rows)};
}

// A bitmap that converts to its picture: the header, the palette, then `pixel_bytes`. The
// console and the CSV follow from the header, the palette and the rows.
ConversionCase picture_case(const char* name, const HeaderSpec& fields,
                            const std::vector<Rgb>& palette, const std::string& pixel_bytes,
                            const std::vector<std::vector<std::uint8_t>>& rows) {
  const unsigned low = fields.clr_used & 0xFFFF;
  return shown_case(name, header_bytes(fields) + palette_bytes(palette) + pixel_bytes,
                    fields.clr_used, low == 0 ? 256 : static_cast<int>(low), fields.width,
                    fields.height, palette, rows);
}

HeaderSpec picture_fields(std::int32_t width, std::int32_t height, std::uint32_t clr_used,
                          std::uint32_t compression = 0, std::uint32_t info_size = 40) {
  HeaderSpec fields;
  fields.width = width;
  fields.height = height;
  fields.clr_used = clr_used;
  fields.compression = compression;
  fields.info_size = info_size;
  return fields;
}

const std::vector<Rgb> four_colours = {{0, 0, 0}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
constexpr std::uint32_t rle8 = 1;

// The bitmaps that today's programs write: larger info headers, GIMP's "bit fields" label,
// RLE8 with every escape, and top-down rows.
std::vector<ConversionCase> picture_cases() {
  std::vector<ConversionCase> cases;
  const std::string two_by_two_rows = row_bytes({1, 0}, 2) + row_bytes({0, 1}, 2);
  const std::vector<std::vector<std::uint8_t>> two_by_two = {{1, 0}, {0, 1}};
  // The published larger sizes: the rest of the header is skipped.
  const struct {
    const char* name;
    std::uint32_t size;
  } sizes[] = {{"InfoHeader52", 52},
               {"InfoHeader56", 56},
               {"InfoHeader64", 64},
               {"InfoHeader108", 108},
               {"InfoHeader124", 124}};
  for (const auto& size : sizes) {
    cases.push_back(picture_case(size.name, picture_fields(2, 2, 2, 0, size.size),
                                 {{0, 0, 0}, {255, 255, 255}}, two_by_two_rows, two_by_two));
  }
  {
    // GIMP's 8-bit export: a V5 header, biCompression 3 ("bit fields"), then plain rows.
    std::vector<Rgb> palette;
    for (int i = 0; i < 200; ++i) {
      palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i / 2)});
    }
    cases.push_back(picture_case("V5BitFieldsWithAPaletteOf200", picture_fields(3, 2, 200, 3, 124),
                                 palette, row_bytes({0, 100, 199}, 1) + row_bytes({199, 1, 2}, 1),
                                 {{0, 100, 199}, {199, 1, 2}}));
  }
  cases.push_back(picture_case("Rle8EncodedAndOddAbsoluteRuns", picture_fields(6, 2, 4, rle8),
                               four_colours,
                               "\x03\x01"
                               "\x00\x03\x02\x03\x01\x00"  // three pixels, then a filler byte
                               "\x00\x00"
                               "\x02\x02\x00\x00\x00\x01"s,
                               {{1, 1, 1, 2, 3, 1}, {2, 2, 0, 0, 0, 0}}));
  cases.push_back(picture_case(
      "Rle8MovesWithinARowAndAcrossRows", picture_fields(6, 4, 4, rle8), four_colours,
      "\x01\x01"
      "\x00\x02\x02\x00"  // two right
      "\x01\x02"
      "\x00\x02\x01\x02"  // one right and two rows on
      "\x01\x03\x00\x00"
      "\x02\x01\x00\x01"s,
      {{1, 0, 0, 2, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 3}, {1, 1, 0, 0, 0, 0}}));
  cases.push_back(picture_case("Rle8RunsPastTheWidthAreCut", picture_fields(3, 2, 4, rle8),
                               four_colours,
                               "\x05\x07\x00\x00"
                               "\x00\x05\x01\x02\x03\x04\x05\x00\x00\x00\x00\x01"s,
                               {{7, 7, 7}, {1, 2, 3}}));
  cases.push_back(picture_case("Rle8EarlyEndOfBitmapLeavesZeros", picture_fields(4, 3, 4, rle8),
                               four_colours, std::string("\x02\x05\x00\x01", 4),
                               {{5, 5, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
  // A stream that ends reads as bytes of 255: the rest of its row is 255 and never ends.
  cases.push_back(picture_case("Rle8StreamCutInARun", picture_fields(5, 3, 4, rle8), four_colours,
                               std::string("\x02\x04\x00\x00\x01\x06", 6),
                               {{4, 4, 0, 0, 0}, {6, 255, 255, 255, 255}, {0, 0, 0, 0, 0}}));
  cases.push_back(picture_case("Rle8StreamCutInAnAbsoluteRun", picture_fields(5, 2, 4, rle8),
                               four_colours, std::string("\x00\x04\x09", 3),
                               {{9, 255, 255, 255, 255}, {0, 0, 0, 0, 0}}));
  cases.push_back(picture_case("Rle8TopDown", picture_fields(2, -2, 4, rle8), four_colours,
                               std::string("\x02\x01\x00\x00\x02\x02\x00\x01", 8),
                               {{1, 1}, {2, 2}}));
  cases.push_back(
      picture_case("TopDownRowsInFileOrder", picture_fields(3, -3, 4), four_colours,
                   row_bytes({1, 2, 3}, 1) + row_bytes({3, 2, 1}, 1) + row_bytes({0, 0, 1}, 1),
                   {{1, 2, 3}, {3, 2, 1}, {0, 0, 1}}));
  // Other methods are read as plain rows: RLE4's label at 8 bits, and values that only look
  // like RLE8's in their low byte or half.
  const struct {
    const char* name;
    std::uint32_t compression;
  } plain_labels[] = {{"Rle4LabelIsReadAsPlainRows", 2},
                      {"Compression0x101IsReadAsPlainRows", 0x101},
                      {"Compression0x10001IsReadAsPlainRows", 0x10001}};
  for (const auto& label : plain_labels) {
    cases.push_back(picture_case(label.name, picture_fields(2, 1, 4, label.compression),
                                 four_colours, row_bytes({3, 0}, 2), {{3, 0}}));
  }
  return cases;
}

// A palette of `count` entries, each unlike the others.
std::vector<Rgb> distinct_palette(int count) {
  std::vector<Rgb> palette;
  for (int i = 0; i < count; ++i) {
    palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i * 7)});
  }
  return palette;
}

// `height` rows of `width` palette numbers below `colours`, with the rows' filler bytes.
struct PixelRows {
  std::string bytes;
  std::vector<std::vector<std::uint8_t>> rows;
};

PixelRows pixel_rows(std::int32_t width, std::int32_t height, int colours) {
  PixelRows out;
  for (std::int32_t y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row;
    for (std::int32_t x = 0; x < width; ++x) {
      row.push_back(static_cast<std::uint8_t>((x * 3 + y * 5) % colours));
    }
    out.bytes += row_bytes(row, (4 - width % 4) % 4, '\xFA');
    out.rows.push_back(row);
  }
  return out;
}

// The bitmaps of the rest of the format: a gap between the palette and the pixels (GDAL, for
// one, writes 256 entries whatever biClrUsed says), OS/2 1.x headers and shortened OS/2 2.x
// ones.
std::vector<ConversionCase> layout_cases() {
  std::vector<ConversionCase> cases;
  // GDAL: the unused entries (0xEE) and the filler of a gap that is not a palette must never
  // reach the CSV.
  const struct {
    const char* name;
    std::uint32_t clr_used;
    std::uint32_t compression;
    std::uint32_t info_size;
  } gdal[] = {{"GdalLayoutWith16Colours", 16, 0, 40},
              {"GdalLayoutWith200Colours", 200, 0, 40},
              {"GapBeforeRle8Pixels", 16, rle8, 40},
              {"GapAfterAV5Header", 2, 0, 124}};
  for (const auto& layout : gdal) {
    HeaderSpec fields = picture_fields(7, 5, layout.clr_used, layout.compression, layout.info_size);
    const auto written = static_cast<int>(layout.clr_used);
    fields.off_bits = 14 + layout.info_size + 4 * 256;
    const std::vector<Rgb> palette = distinct_palette(written);
    const std::string unused_entries(4 * static_cast<std::size_t>(256 - written), '\xEE');
    PixelRows pixels = pixel_rows(7, 5, written);
    if (layout.compression == rle8) {
      pixels.bytes.clear();
      for (const auto& row : pixels.rows) {
        for (const std::uint8_t value : row)
          pixels.bytes += std::string{'\x01', static_cast<char>(value)};
        pixels.bytes += "\x00\x00"s;
      }
    }
    cases.push_back(shown_case(
        layout.name, header_bytes(fields) + palette_bytes(palette) + unused_entries + pixels.bytes,
        layout.clr_used, written, 7, 5, palette, pixels.rows));
  }
  // Gaps at the edges: longer than 65535 bytes, and after more than 256 entries, where the
  // entries past the 256th still lie before the gap.
  const struct {
    const char* name;
    std::uint32_t clr_used;
    std::size_t gap;
  } gaps[] = {{"GapOf70000BytesBeforeThePixels", 2, 70000}, {"GapAfterAPaletteOf300", 300, 10}};
  for (const auto& g : gaps) {
    HeaderSpec fields = picture_fields(5, 3, g.clr_used);
    fields.off_bits = static_cast<std::uint32_t>(54 + 4 * g.clr_used + g.gap);
    const auto count = static_cast<int>(g.clr_used);
    const std::vector<Rgb> palette = distinct_palette(count);
    const PixelRows pixels = pixel_rows(5, 3, std::min(count, 256));
    cases.push_back(shown_case(
        g.name,
        header_bytes(fields) + palette_bytes(palette) + std::string(g.gap, '\xEE') + pixels.bytes,
        g.clr_used, count, 5, 3, palette, pixels.rows));
  }
  {
    // A gap that runs past the end of the file: every pixel is 255.
    HeaderSpec fields = picture_fields(3, 2, 2);
    fields.off_bits = 5000;
    cases.push_back(shown_case(
        "GapPastTheEndOfTheFile",
        header_bytes(fields) + palette_bytes({{1, 2, 3}, {4, 5, 6}}) + std::string(100, '\x01'), 2,
        2, 3, 2, {{1, 2, 3}, {4, 5, 6}}, {{255, 255, 255}, {255, 255, 255}}));
  }
  // bfOffBits at or before the palette's end (inside the palette, inside the header, 0): the
  // pixels follow the palette, as in every file before.
  for (const auto& [name, off_bits] :
       {std::pair{"BfOffBitsInsideThePalette", 60u}, std::pair{"BfOffBitsInsideTheHeader", 20u},
        std::pair{"BfOffBitsAtThePalettesEnd", 62u}}) {
    HeaderSpec fields = picture_fields(2, 2, 2);
    fields.off_bits = off_bits;
    cases.push_back(picture_case(name, fields, {{0, 0, 0}, {255, 255, 255}},
                                 row_bytes({1, 0}, 2) + row_bytes({0, 1}, 2), {{1, 0}, {0, 1}}));
  }
  // OS/2 1.x: 16-bit sizes, 3-byte entries; as many entries as bfOffBits leaves room for, or
  // 256 when it says nothing. The one or two bytes that a bfOffBits leaves after the last
  // whole entry are a gap.
  const struct {
    const char* name;
    std::int32_t width, height;
    int colours;
    std::uint32_t off_bits;
    std::size_t gap;
  } core[] = {{"Os2CoreHeader1x1", 1, 1, 256, 26 + 768, 0},
              {"Os2CoreHeader7x5With16Colours", 7, 5, 16, 26 + 48, 0},
              {"Os2CoreHeader7x5With16ColoursAndAOneByteGap", 7, 5, 16, 26 + 48 + 1, 1},
              {"Os2CoreHeader7x5With16ColoursAndATwoByteGap", 7, 5, 16, 26 + 48 + 2, 2},
              {"Os2CoreHeader123x45", 123, 45, 256, 26 + 768, 0},
              {"Os2CoreHeader123x45With200Colours", 123, 45, 200, 26 + 600, 0},
              {"Os2CoreHeaderWithoutBfOffBits", 6, 4, 256, 0, 0}};
  for (const auto& c : core) {
    HeaderSpec fields = picture_fields(c.width, c.height, 0);
    fields.info_size = 12;
    fields.off_bits = c.off_bits;
    const std::vector<Rgb> palette = distinct_palette(c.colours);
    const PixelRows pixels = pixel_rows(c.width, c.height, c.colours);
    cases.push_back(shown_case(c.name,
                               header_bytes(fields) + core_palette_bytes(palette) +
                                   std::string(c.gap, '\xEE') + pixels.bytes,
                               0, c.colours, c.width, c.height, palette, pixels.rows));
  }
  // A shortened OS/2 2.x header ends before biClrUsed: 256 entries follow it.
  for (const auto& [name, size] :
       {std::pair{"Os2ShortHeader16", 16u}, std::pair{"Os2ShortHeader20", 20u}}) {
    HeaderSpec fields = picture_fields(3, 2, 2, 0, size);
    const std::vector<Rgb> palette = distinct_palette(256);
    const PixelRows pixels = pixel_rows(3, 2, 256);
    cases.push_back(shown_case(name, header_bytes(fields) + palette_bytes(palette) + pixels.bytes,
                               0, 256, 3, 2, palette, pixels.rows));
  }
  return cases;
}

// Accepted bitmaps at the edges of the rules: no rows, empty rows, filler of negative widths,
// palettes of other sizes, a file that ends early, the high byte of biBitCount, the widest.
std::vector<ConversionCase> conversion_cases() {
  std::vector<ConversionCase> cases;
  const std::vector<Rgb> black = {{0, 0, 0}};
  cases.push_back(picture_case("HeightZero", picture_fields(2, 0, 1), {{9, 8, 7}}, "", {}));
  cases.push_back(picture_case("WidthZeroGivesEmptyLines", picture_fields(0, 3, 1), black, "XYZ",
                               {{}, {}, {}}));
  // Width -5 consumes 5 filler bytes per row; the byte after them is read as the next row.
  cases.push_back(picture_case("NegativeWidthStillConsumesFiller", picture_fields(-5, 2, 1), black,
                               std::string(10, 'f'), {{}, {}}));
  // biClrUsed 16: pixels start at offset 118 when bfOffBits says no more (0 here).
  cases.push_back(picture_case("SixteenEntriesPutPixelsAtOffset118", picture_fields(3, 1, 16),
                               std::vector<Rgb>(16, Rgb{5, 6, 7}), row_bytes({10, 20, 30}, 1),
                               {{10, 20, 30}}));
  {
    // biClrUsed 300 (high half 1): 300 entries are consumed, the first 256 are kept.
    std::vector<Rgb> entries(300, Rgb{1, 1, 1});
    entries[0] = Rgb{4, 5, 6};
    cases.push_back(picture_case("PaletteCountAbove256", picture_fields(1, 1, 0x0001012C), entries,
                                 row_bytes({77}, 3), {{77}}));
  }
  cases.push_back(picture_case("FileEndingMidRowGives255", picture_fields(3, 2, 1), black,
                               row_bytes({1, 2, 3}, 1) + "\x04", {{1, 2, 3}, {4, 255, 255}}));
  {
    HeaderSpec fields = picture_fields(2, 2, 1);
    fields.bit_count = 264;  // low byte 8
    cases.push_back(picture_case("BitCount264IsConvertedAsEightBits", fields, black,
                                 row_bytes({2, 9}, 2) + row_bytes({0, 1}, 2), {{2, 9}, {0, 1}}));
  }
  {
    std::vector<std::uint8_t> row(16384);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i % 251);
    cases.push_back(picture_case("Width16384IsAccepted", picture_fields(16384, 1, 1), black,
                                 row_bytes(row, 0), {row}));
  }
  return cases;
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, WritesTheExactCsv) {
  TempDir dir;
  write_file(dir.file("in.bmp"), GetParam().bitmap);
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file("out.csv"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines(dir.file("in.bmp"), dir.file("out.csv")) + GetParam().console);
  EXPECT_EQ(read_file(dir.file("out.csv")), GetParam().csv);
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(conversion_cases()),
                         test::case_name);

INSTANTIATE_TEST_SUITE_P(Pictures, Conversion, ::testing::ValuesIn(picture_cases()),
                         test::case_name);

INSTANTIATE_TEST_SUITE_P(Layouts, Conversion, ::testing::ValuesIn(layout_cases()), test::case_name);

TEST(Batch, RowNumbersAboveFiveDigitsPrintInFull) {
  TempDir dir;
  write_file(dir.file("in.bmp"), empty_rows_header(123456));
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file("out.csv"));
  EXPECT_EQ(run.status, 0);
  const std::string head = name_lines(dir.file("in.bmp"), dir.file("out.csv")) +
                           clr_used_line(1, 0) + size_lines(0, 123456, 1);
  EXPECT_EQ(run.output, head + progress_rows(123456) + "\r");
  EXPECT_NE(run.output.find(sjis("\r99999行を処理中\r100000行を処理中")), std::string::npos);
  // The file ends after its header: the one palette entry reads as 255s.
  const std::string line = palette_line("255", 1);
  EXPECT_EQ(read_file(dir.file("out.csv")),
            "0,123456\n" + line + line + line + std::string(123456, '\n'));
}

// The CSV of a bitmap, by printf rules, one value at a time: the slow, obvious formatter.
TEST(Batch, LargeRandomImageMatchesTheSlowFormatter) {
  const std::int32_t width = 4099;  // 1 filler byte per row
  const std::int32_t height = 300;  // rows span many read blocks
  std::mt19937 random(7);
  std::vector<Rgb> palette(256);
  for (Rgb& rgb : palette) {
    rgb = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
           static_cast<std::uint8_t>(random())};
  }
  std::string pixel_bytes;
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(width));
    for (std::uint8_t& value : row) value = static_cast<std::uint8_t>(random());
    pixel_bytes += row_bytes(row, 1, '\xEE');
  }
  const ConversionCase large = picture_case("LargeRandomImage", picture_fields(width, height, 0),
                                            palette, pixel_bytes, rows);
  TempDir dir;
  write_file(dir.file("in.bmp"), large.bitmap);
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file("out.csv"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines(dir.file("in.bmp"), dir.file("out.csv")) + large.console);
  EXPECT_TRUE(read_file(dir.file("out.csv")) == large.csv);
}

}  // namespace

namespace {

// A bitmap 2 wide and `height` high, its rows all 0 (the file is cut short: they read as 255).
std::string bitmap_of_height(std::int32_t height) {
  HeaderSpec fields;
  fields.height = height;
  return bitmap_with(fields);
}

std::string too_tall_for_sheet() {
  return shown(
             "画像の高さが1048572ピクセルを超えていてExcelのシートに収まりません。"
             "csvファイルに変換してください。\n") +
         run_stopped();
}

struct TallCase {
  const char* name;
  std::int32_t height;
  const char* target;
};
NAMED_CASE(TallCase)

class TooTallForASheet : public ::testing::TestWithParam<TallCase> {};

TEST_P(TooTallForASheet, IsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  const std::string source = write_source(dir, bitmap_of_height(GetParam().height));
  const std::string target = dir.file(GetParam().target);
  write_file(target, "the old workbook");
  const RunResult run = run_batch(source, target);
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.output, name_lines(source, target) + clr_used_line(0, 0) + too_tall_for_sheet());
  EXPECT_EQ(read_file(target), "the old workbook");
}

INSTANTIATE_TEST_SUITE_P(Workbook, TooTallForASheet,
                         ::testing::Values(TallCase{"OneRowMore", 1048573, "out.xlsx"},
                                           TallCase{"TopDown", -1048573, "out.xlsx"},
                                           TallCase{"Tallest", 2147483647, "OUT.XLSX"}),
                         case_name);

struct TargetKindCase {
  const char* name;
  const char* target;
  const char* kind;  // "csv", "xlsx" or "ods"
};
NAMED_CASE(TargetKindCase)

class TargetKind : public ::testing::TestWithParam<TargetKindCase> {};

// A workbook is written for a name that ends in .xlsx or .ods in any case, CSV text for every
// other. An OpenDocument file starts with its "mimetype" member, stored.
TEST_P(TargetKind, FollowsTheNamesEnd) {
  TempDir dir;
  write_source(dir, two_by_two_bitmap());
  // Run from the folder, so that the target's name is passed as it is written.
  RunOptions options;
  options.directory = dir.path();
  options.operands = {"in.bmp", GetParam().target};
  const RunResult run = run_palgrid(options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines("in.bmp", GetParam().target) + two_by_two_console());
  const std::string written = read_file(dir.file(GetParam().target));
  const std::string kind = GetParam().kind;
  if (kind == "csv") {
    EXPECT_EQ(written, two_by_two_csv());
  } else {
    EXPECT_EQ(written.substr(0, 4), "PK\x03\x04"s);
  }
  if (kind == "ods") {
    EXPECT_EQ(written.substr(8, 2), std::string(2, '\0'));  // stored
    EXPECT_EQ(written.substr(30, 54), "mimetypeapplication/vnd.oasis.opendocument.spreadsheet");
  }
  if (kind == "xlsx") {
    EXPECT_EQ(written.substr(30, 19), "[Content_Types].xml");
  }
}

INSTANTIATE_TEST_SUITE_P(Workbook, TargetKind,
                         ::testing::Values(TargetKindCase{"Xlsx", "out.xlsx", "xlsx"},
                                           TargetKindCase{"UpperCase", "OUT.XLSX", "xlsx"},
                                           TargetKindCase{"MixedCase", "out.XlSx", "xlsx"},
                                           TargetKindCase{"OnlyTheSuffix", ".xlsx", "xlsx"},
                                           TargetKindCase{"Ods", "out.ods", "ods"},
                                           TargetKindCase{"OdsUpperCase", "OUT.ODS", "ods"},
                                           TargetKindCase{"OnlyTheOdsSuffix", ".ods", "ods"},
                                           TargetKindCase{"Csv", "out.csv", "csv"},
                                           TargetKindCase{"XlsxThenCsv", "out.xlsx.csv", "csv"},
                                           TargetKindCase{"Xls", "out.xls", "csv"},
                                           TargetKindCase{"Odt", "out.odt", "csv"},
                                           TargetKindCase{"XlsxWithoutDot", "outxlsx", "csv"}),
                         case_name);

// The tallest picture a sheet holds is written, and comes back whole through gridpal.
TEST(Workbook, TheTallestPictureASheetHoldsGoesThereAndBack) {
  TempDir dir;
  const std::string bitmap = bitmap_of_height(1048572);
  const std::string source = write_source(dir, bitmap);
  const RunResult run = run_batch(source, dir.file("out.xlsx"));
  EXPECT_EQ(run.status, 0);
  RunOptions gridpal;
  gridpal.command = gridpal_command();
  gridpal.operands = {dir.file("out.xlsx"), dir.file("back.bmp")};
  gridpal.keep_tail = 1000;
  EXPECT_EQ(run_palgrid(gridpal).status, 0);
  EXPECT_EQ(run_batch(source, dir.file("first.csv")).status, 0);
  EXPECT_EQ(run_batch(dir.file("back.bmp"), dir.file("back.csv")).status, 0);
  EXPECT_EQ(read_file(dir.file("back.csv")), read_file(dir.file("first.csv")));
}

}  // namespace
