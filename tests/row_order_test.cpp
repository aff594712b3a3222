// The pixel rows in the order each side needs: the workbook writer gives its rows from the
// picture's top row down whatever order the bitmap stores them in, reading a bottom-up
// bitmap's rows back from its scratch file a few at a time; the bitmap writer puts rows given
// top first where a bottom-up bitmap keeps them, block by block from the file's end back.
// Each is compared with a plain model of the same job across its block ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap_writer.h"
#include "io/file_streams.h"
#include "tests/memory_io.h"
#include "workbook/xlsx_writer.h"
#include "workbook/zip_reader.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string file_bytes(std::FILE* file) {
  std::string bytes;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, got);
  }
  return bytes;
}

// `height` rows of `width` values, each row unlike the others.
std::vector<std::vector<std::uint8_t>> rows_of(int width, int height) {
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint8_t>(x * 7 + y * 31 + 1));
    }
  }
  return rows;
}

// ---- The workbook writer. ----

std::string row_xml(int number, const std::vector<std::uint8_t>& values) {
  std::string xml = "<row r=\"" + std::to_string(number) + "\" ht=\"18.75\" customHeight=\"1\">";
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string letters;
    for (std::size_t column = i + 1; column > 0; column = (column - 1) / 26) {
      letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    }
    xml += "<c r=\"" + letters + std::to_string(number) + "\"><v>" + std::to_string(values[i]) +
           "</v></c>";
  }
  return xml + "</row>";
}

// The sheet's rows as they must be: the size and the marker, the palette, then the pixel rows
// from the picture's top row down (`stored` in the bitmap's order, bottom first for a
// positive height).
std::string expected_rows(int width, int height, const std::vector<std::uint8_t>& palette,
                          std::vector<std::vector<std::uint8_t>> stored) {
  if (height > 0) std::reverse(stored.begin(), stored.end());
  std::string xml = "<row r=\"1\" ht=\"18.75\" customHeight=\"1\"><c r=\"A1\" s=\"1\"><v>" +
                    std::to_string(width) + "</v></c><c r=\"B1\" s=\"1\"><v>" +
                    std::to_string(height) +
                    "</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>top-down</t></is></c></row>";
  for (int line = 2; line <= 4; ++line) xml += row_xml(line, palette);
  int number = 5;
  for (const auto& row : stored) xml += row_xml(number++, row);
  return xml;
}

// The rows of the sheet that XlsxWriter makes of a picture, given in the bitmap's order.
std::string written_rows(int width, int height, const std::vector<std::uint8_t>& palette,
                         const std::vector<std::vector<std::uint8_t>>& stored,
                         std::size_t scratch_read) {
  test::MemorySink sink;
  XlsxWriter writer(sink, scratch_read);
  writer.write_size_line(width, height, {});
  for (int line = 0; line < 3; ++line) writer.write_values_line(palette.data(), palette.size());
  // Two rows at a time where there are, as the conversion hands them over.
  for (std::size_t y = 0; y < stored.size(); y += 2) {
    const std::size_t lines = std::min<std::size_t>(2, stored.size() - y);
    std::vector<std::uint8_t> both(stored[y]);
    if (lines == 2) both.insert(both.end(), stored[y + 1].begin(), stored[y + 1].end());
    writer.write_values_lines(both.data(), static_cast<std::size_t>(width),
                              static_cast<std::size_t>(width), lines);
  }
  EXPECT_TRUE(writer.finish());
  File file(std::tmpfile());
  std::fwrite(sink.bytes().data(), 1, sink.bytes().size(), file.get());
  ZipReader zip(file.get());
  EXPECT_TRUE(zip.read_directory());
  const ZipMember* member = zip.find("xl/worksheets/sheet1.xml");
  if (member == nullptr) return "(no sheet)";
  const std::unique_ptr<ZipMemberSource> source = zip.open(*member);
  std::string xml;
  unsigned char buffer[4096];
  for (std::size_t got; (got = source->read(buffer, sizeof buffer)) > 0;) {
    xml.append(reinterpret_cast<const char*>(buffer), got);
  }
  const std::size_t start = xml.find("<sheetData>") + 11;
  return xml.substr(start, xml.find("</sheetData>") - start);
}

TEST(WorkbookRows, RunFromThePicturesTopRowWhateverTheBitmapsOrder) {
  std::vector<std::uint8_t> palette(256);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(255 - i);
  for (const int width : {1, 4, 9}) {
    for (const int height : {1, 2, 3, 7, -1, -5}) {
      const auto stored = rows_of(width, height < 0 ? -height : height);
      const auto row_size = static_cast<std::size_t>(width);
      // Read back a row at a time, across rows, a row and some, and all at once.
      for (const std::size_t scratch_read :
           {std::size_t{1}, row_size, row_size * 2 + 1, row_size * 3, std::size_t{1} << 18}) {
        EXPECT_EQ(written_rows(width, height, palette, stored, scratch_read),
                  expected_rows(width, height, palette, stored))
            << width << " x " << height << ", " << scratch_read << " bytes read back at once";
      }
    }
  }
}

TEST(WorkbookRows, WidthZeroGivesItsEmptyRows) {
  const std::vector<std::uint8_t> palette(256, 3);
  const std::vector<std::vector<std::uint8_t>> stored(3);
  EXPECT_EQ(written_rows(0, 3, palette, stored, 1), expected_rows(0, 3, palette, stored));
}

// ---- The bitmap writer. ----

// Each write lands before the one before it, as BackwardFileSink puts them: the file's bytes.
class BackwardMemorySink : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    bytes_.insert(0, data, size);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

TEST(BitmapRows, GivenTopFirstLandWhereABottomUpBitmapKeepsThem) {
  const std::vector<std::uint8_t> palette(256, 9);
  for (const int width : {1, 5, 37, 64}) {
    for (const int height : {2, 3, 9}) {
      const auto rows = rows_of(width, height);  // top first
      const std::size_t row_size = static_cast<std::size_t>((width + 3) / 4 * 4);
      // The model: the rows given bottom first, in file order.
      test::MemorySink model;
      BitmapWriter forward(model, false, 1 << 20);
      forward.write_start(width, height, palette.data(), palette.data(), palette.data());
      for (auto row = rows.rbegin(); row != rows.rend(); ++row) forward.write_row(row->data());
      ASSERT_TRUE(forward.finish());
      for (const std::size_t block : {std::size_t{1} << 20, std::size_t{7}, row_size, row_size + 1,
                                      std::size_t{1078}, std::size_t{1079}, 1078 + row_size * 2}) {
        for (const bool background : {false, true}) {
          BackwardMemorySink sink;
          BitmapWriter writer(sink, background, block);
          writer.write_start(width, height, palette.data(), palette.data(), palette.data(),
                             BitmapWriter::RowOrder::last_given_first);
          for (const auto& row : rows) writer.write_row(row.data());
          ASSERT_TRUE(writer.finish());
          EXPECT_EQ(sink.bytes(), model.bytes())
              << width << " x " << height << ", blocks of " << block;
        }
      }
    }
  }
}

TEST(BackwardFileSink, WritesEachBlockBeforeTheOneBefore) {
  File file(std::tmpfile());
  BackwardFileSink sink(file.get(), 7);
  EXPECT_TRUE(sink.write("efg", 3));
  EXPECT_TRUE(sink.write("cd", 2));
  EXPECT_TRUE(sink.write("ab", 2));
  EXPECT_FALSE(sink.write("z", 1));  // before the file's start
  EXPECT_EQ(file_bytes(file.get()), "abcdefg");
}

}  // namespace
