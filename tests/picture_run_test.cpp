// The runs of a PNG or a GIF, by their console bytes, their products and their statuses:
// palgrid's CSV of a small PNG and GIF byte for byte, its refusals (broken, too many colours,
// too wide), a GIF's further images told, gridpal's alpha line and its PNG, read back here
// with zlib alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"

namespace {

using namespace test;

std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data, bool wrong_crc = false) {
  const std::string body = type + data;
  auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  if (wrong_crc) crc ^= 1;
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

std::string inflated(const std::string& data) {
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  EXPECT_EQ(
      uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
      Z_OK);
  out.resize(size);
  return out;
}

const char png_signature[] = "\x89PNG\r\n\x1A\n";

std::string ihdr(std::uint32_t width, std::uint32_t height, char depth, char type) {
  return chunk("IHDR", be32(width) + be32(height) + std::string{depth, type, 0, 0, 0});
}

// A 3 x 2 palette PNG of three entries, the first transparent: rows 0 1 2 and 2 2 1.
std::string small_png(bool wrong_idat_crc = false) {
  const std::string rows = std::string("\0\0\1\2", 4) + std::string("\0\2\2\1", 4);
  return std::string(png_signature, 8) + ihdr(3, 2, 8, 3) +
         chunk("PLTE", std::string("\xFF\0\0\0\xFF\0\0\0\xFF", 9)) +
         chunk("tRNS", std::string("\0", 1)) + chunk("IDAT", deflated(rows), wrong_idat_crc) +
         chunk("IEND", "");
}

std::string palette_lines_of(const std::vector<int>& blue, const std::vector<int>& green,
                             const std::vector<int>& red) {
  std::string out;
  for (const std::vector<int>* line : {&blue, &green, &red}) {
    std::string text;
    for (std::size_t i = 0; i < 256; ++i) {
      text += (i ? "," : "") + std::to_string(i < line->size() ? (*line)[i] : 0);
    }
    out += text + "\n";
  }
  return out;
}

std::string alpha_line_of(const std::vector<int>& alpha) {
  std::string text;
  for (std::size_t i = 0; i < 256; ++i) {
    text += (i ? "," : "") + std::to_string(i < alpha.size() ? alpha[i] : 255);
  }
  return text + "\n";
}

const std::string small_png_csv = "3,2,top-down,alpha\n" +
                                  palette_lines_of({0, 0, 255}, {0, 255, 0}, {255, 0, 0}) +
                                  alpha_line_of({0}) + "0,1,2\n2,2,1\n";

std::string picture_console(int entries, int width, int height) {
  return clr_used_line(static_cast<unsigned>(entries), 0) + size_lines(width, height, entries) +
         progress_rows(height) + "\r";
}

RunResult palgrid_in(const std::string& directory, const std::string& source,
                     const std::string& target) {
  RunOptions options;
  options.directory = directory;
  options.operands = {source, target};
  return run_palgrid(options);
}

RunResult gridpal_in(const std::string& directory, const std::string& source,
                     const std::string& target) {
  RunOptions options;
  options.command = gridpal_command();
  options.directory = directory;
  options.operands = {source, target};
  return run_palgrid(options);
}

TEST(PictureRuns, APalettepngWithTransparencyGivesItsCsv) {
  TempDir dir;
  write_file(dir.file("sprite.png"), small_png());
  const RunResult run = palgrid_in(dir.path(), "sprite.png", "out.csv");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, name_lines("sprite.png", "out.csv") + picture_console(3, 3, 2));
  EXPECT_EQ(read_file(dir.file("out.csv")), small_png_csv);
}

// A GIF of two images of 2 x 1, the first of codes 1 and 0 over a table of two entries
// (black, white), its first entry transparent.
std::string two_image_gif() {
  const std::string screen = std::string("GIF89a\x02\x00\x01\x00\x80\x00\x00", 13) +
                             std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  const std::string control = std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
  // Code size 2: clear (4), 1, 0, end (5) in 3 bits each, least significant first.
  const std::string image = std::string("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00", 10) +
                            std::string("\x02\x02\x0C\x0A\x00", 5);
  return screen + control + image + image + "\x3B";
}

TEST(PictureRuns, AGifGivesItsFirstImageAndTellsOfTheOthers) {
  TempDir dir;
  write_file(dir.file("anim.gif"), two_image_gif());
  const RunResult run = palgrid_in(dir.path(), "anim.gif", "out.csv");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.output,
      name_lines("anim.gif", "out.csv") + picture_console(2, 2, 1) +
          shown_format(Shown::shift_jis,
                       "変換したのはGIFの最初の画像だけです。残りの%d枚は変換していません。\n", 1));
  EXPECT_EQ(read_file(dir.file("out.csv")), "2,1,top-down,alpha\n" +
                                                palette_lines_of({0, 255}, {0, 255}, {0, 255}) +
                                                alpha_line_of({0}) + "1,0\n");
}

struct Refusal {
  std::string name;
  std::string source;
  std::string lines;
  int status;
};
NAMED_CASE(Refusal)

std::vector<Refusal> refusals() {
  // 17 x 17 truecolour pixels, each its own colour.
  std::string many;
  for (int y = 0; y < 17; ++y) {
    many += '\0';
    for (int x = 0; x < 17; ++x) many += std::string{static_cast<char>(x), static_cast<char>(y), 9};
  }
  const std::string many_colours = std::string(png_signature, 8) + ihdr(17, 17, 8, 2) +
                                   chunk("IDAT", deflated(many)) + chunk("IEND", "");
  const std::string wide = std::string(png_signature, 8) + ihdr(16385, 1, 8, 3) +
                           chunk("PLTE", std::string(3, '\0')) + chunk("IEND", "");
  const std::string broken =
      shown_format(Shown::shift_jis, "変換元の%s画像は壊れているため、変換できません。\n", "PNG");
  return {
      // Its rows come before the chunk's check value: the run has begun, and its temporary
      // file goes.
      {"WrongCrc", small_png(true), picture_console(3, 3, 2) + broken + run_stopped(), 4},
      {"CutShort", small_png().substr(0, 60), broken + run_stopped(), 4},
      {"TooManyColours", many_colours,
       shown_format(Shown::shift_jis,
                    "変換元の画像には%s色が使われていて、palgridが扱える256色を超えています。"
                    "画像編集ソフトで256色以下に減色してから、pngかgif形式で保存してください。\n",
                    "289") +
           run_stopped(),
       4},
      {"TooWide", wide, too_wide(), 3},
  };
}

class PictureRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(PictureRefusals, SayWhyAndWriteNothing) {
  const Refusal& c = GetParam();
  TempDir dir;
  write_file(dir.file("in.png"), c.source);
  const RunResult run = palgrid_in(dir.path(), "in.png", "out.csv");
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.output, name_lines("in.png", "out.csv") + c.lines);
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.png"}));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureRefusals, ::testing::ValuesIn(refusals()), case_name);

// The alpha line takes a sheet row: a transparent picture as tall as the most rows a
// bitmap's workbook takes does not fit a workbook.
TEST(PictureRuns, TheAlphaLineCountsAgainstTheSheetsRows) {
  const std::uint32_t rows = 1048572;
  std::string raw;
  for (std::uint32_t row = 0; row < rows; ++row) raw += std::string("\0\0", 2);
  const std::string png =
      std::string(png_signature, 8) + ihdr(1, rows, 8, 3) + chunk("PLTE", std::string(3, '\0')) +
      chunk("tRNS", std::string(1, '\0')) + chunk("IDAT", deflated(raw)) + chunk("IEND", "");
  TempDir dir;
  write_file(dir.file("tall.png"), png);
  const RunResult run = palgrid_in(dir.path(), "tall.png", "out.xlsx");
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.output,
            name_lines("tall.png", "out.xlsx") + clr_used_line(1, 0) +
                shown("画像の高さが1048572ピクセルを超えていてExcelのシートに収まりません。"
                      "csvファイルに変換してください。\n") +
                run_stopped());
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"tall.png"}));
}

// The chunks of a PNG, by type, in order.
std::vector<std::pair<std::string, std::string>> chunks_of(const std::string& png) {
  std::vector<std::pair<std::string, std::string>> chunks;
  EXPECT_EQ(png.substr(0, 8), std::string(png_signature, 8));
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto size = static_cast<std::size_t>(
        static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
        static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, size);
    EXPECT_EQ(png.substr(at + 8 + size, 4), chunk(type, data).substr(8 + size, 4)) << type;
    chunks.emplace_back(type, data);
    at += 12 + size;
  }
  return chunks;
}

// gridpal's PNG of the small PNG's CSV: the palette, the transparent entry, the rows.
TEST(PictureRuns, GridpalWritesAPaletteNumberedPngWithItsTransparency) {
  TempDir dir;
  write_file(dir.file("in.csv"), small_png_csv);
  const RunResult run = gridpal_in(dir.path(), "in.csv", "back.PNG");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, gridpal_name_lines("in.csv", "back.PNG") + gridpal_size_line(3, 2) +
                            progress_rows(2) + "\r");
  const auto chunks = chunks_of(read_file(dir.file("back.PNG")));
  ASSERT_EQ(chunks.size(), 5U);
  EXPECT_EQ(chunks[0], std::make_pair(std::string("IHDR"),
                                      be32(3) + be32(2) + std::string("\x08\x03\0\0\0", 5)));
  std::string palette = std::string("\xFF\0\0\0\xFF\0\0\0\xFF", 9) + std::string(253 * 3, '\0');
  EXPECT_EQ(chunks[1], std::make_pair(std::string("PLTE"), palette));
  EXPECT_EQ(chunks[2], std::make_pair(std::string("tRNS"), std::string(1, '\0')));
  EXPECT_EQ(chunks[3].first, "IDAT");
  EXPECT_EQ(inflated(chunks[3].second), std::string("\0\0\1\2\0\2\2\1", 8));
  EXPECT_EQ(chunks[4], std::make_pair(std::string("IEND"), std::string()));
}

// Rows that deflate cannot shrink (random numbers) are stored as they are, and rows after them
// that it can are deflated again: the PNG holds every row, and is hardly larger than the
// random rows alone.
TEST(PictureRuns, RowsDeflateCannotShrinkAreStoredAndTheRestDeflated) {
  const int width = 1024;
  const int random_rows = 600;
  const int height = 3000;
  std::string csv = std::to_string(width) + "," + std::to_string(height) + ",top-down\n" +
                    palette_lines_of({}, {}, {});
  std::string raw;
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      const int value = y < random_rows ? static_cast<int>(seed >> 24) : (x / 64) % 4;
      raw += static_cast<char>(value);
      csv += std::to_string(value) + (x + 1 < width ? "," : "\n");
    }
  }
  TempDir dir;
  write_file(dir.file("in.csv"), csv);
  ASSERT_EQ(gridpal_in(dir.path(), "in.csv", "out.png").status, 0);
  const std::string png = read_file(dir.file("out.png"));
  std::string data;
  for (const auto& [type, bytes] : chunks_of(png)) {
    if (type == "IDAT") data += bytes;
  }
  std::string rows(raw.size() + 16, '\0');
  uLongf size = rows.size();
  ASSERT_EQ(
      uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
      Z_OK);
  rows.resize(size);
  EXPECT_TRUE(rows == raw);
  // The random rows, and at most the three stretches of 128 KiB stored after them before
  // deflate is tried again.
  EXPECT_LT(png.size(), std::size_t{random_rows} * (width + 1) * 101 / 100 + 3 * 131072 + 20000);
  EXPECT_GT(png.size(), std::size_t{random_rows} * width);
}

// A bitmap's CSV, stored bottom row first, gives a PNG of its top row first, without tRNS.
TEST(PictureRuns, ABitmapsCsvGivesAPngTheRightWayUp) {
  TempDir dir;
  write_file(dir.file("in.csv"), two_by_two_csv());
  EXPECT_EQ(gridpal_in(dir.path(), "in.csv", "out.png").status, 0);
  const auto chunks = chunks_of(read_file(dir.file("out.png")));
  ASSERT_EQ(chunks.size(), 4U);
  EXPECT_EQ(chunks[2].first, "IDAT");
  EXPECT_EQ(inflated(chunks[2].second), std::string("\0\0\1\0\1\0", 6));
}

// The alpha word stands only in D1 (column C takes the top-down marker alone); a PNG needs a
// pixel.
TEST(PictureRuns, GridpalRefusesAMisplacedAlphaWordAndAPngOfNoPixel) {
  TempDir dir;
  write_file(dir.file("in.csv"), "3,2,alpha\n");
  RunResult run = gridpal_in(dir.path(), "in.csv", "out.png");
  EXPECT_EQ(run.status, 4);
  // The word is refused as a cell, and the reading goes on to the missing palette line.
  EXPECT_EQ(
      run.output,
      gridpal_name_lines("in.csv", "out.png") + gridpal_size_line(3, 2) +
          shown_format(Shown::shift_jis, "%s行目%s列目（%s列）の内容は[%s]です。\n", "1", "3", "C",
                       "alpha") +
          shown("3列目（C列）に書けるのはtop-downだけです。top-downは画素の行が画像の上から並ん"
                "でいることを示し、消すと画像の上下が逆になります。\n") +
          shown_format(Shown::shift_jis, "%s行目%s列目（%s列）の内容は[%s]です。\n", "2", "1", "A",
                       "") +
          shown("パレットの行には256個の値が必要です。\n") + run_stopped());
  write_file(dir.file("in.csv"), "0,2,top-down\n");
  run = gridpal_in(dir.path(), "in.csv", "out.png");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.output,
            gridpal_name_lines("in.csv", "out.png") +
                shown_format(Shown::shift_jis, "%s行目%s列目（%s列）の内容は[%s]です。\n", "1", "1",
                             "A", "0") +
                shown("pngファイルの画像には横にも縦にも1ピクセル以上が必要です。\n") +
                run_stopped());
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv"}));
}

}  // namespace
