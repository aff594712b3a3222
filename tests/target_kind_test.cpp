// A slip of the names never replaces a file of another kind: an existing target whose first
// bytes say it is a kind the run does not write is kept byte for byte, and the run fails as
// when the target cannot be opened (palgrid status 5, gridpal 3). A file of the kind the run
// writes, or an empty one, is replaced as it always was.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "io/byte_sink.h"
#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/expected_texts.h"
#include "tests/program_runner.h"
#include "workbook/zip_writer.h"

namespace {

using namespace test;

// What palgrid writes of the 2 x 2 example into `target`: a CSV, an .xlsx or an .ods.
std::string palgrid_product(const std::string& target) {
  TempDir dir;
  write_file(dir.file("in.bmp"), two_by_two_bitmap());
  const RunResult run = run_batch(dir.file("in.bmp"), dir.file(target));
  EXPECT_EQ(run.status, 0);
  return read_file(dir.file(target));
}

class StringSink : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

// A zip that is no workbook: one text member.
std::string plain_zip() {
  StringSink sink;
  {
    ZipWriter zip(sink);
    zip.write_stored_member("notes.txt", "a note\n");
    zip.finish();
  }
  return sink.bytes;
}

// A Word document: a zip of the same packaging as an Excel workbook, but no workbook.
std::string word_document() {
  StringSink sink;
  {
    ZipWriter zip(sink);
    zip.write_stored_member(
        "[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    zip.write_stored_member(
        "_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    zip.write_stored_member("word/document.xml", "<w:document/>");
    zip.write_stored_member(
        "word/_rels/document.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
    zip.finish();
  }
  return sink.bytes;
}

// An OpenDocument spreadsheet whose "mimetype" is deflated, which its first bytes do not show.
std::string deflated_mimetype_ods() {
  StringSink sink;
  {
    ZipWriter zip(sink);
    zip.begin_member("mimetype");
    const std::string type = "application/vnd.oasis.opendocument.spreadsheet";
    zip.write(type.data(), type.size());
    zip.end_member();
    zip.write_stored_member("content.xml", "<office:document-content/>");
    zip.finish();
  }
  return sink.bytes;
}

// The existing files of the slips, by what they are.
enum class Existing {
  word,
  deflated_ods,
  bitmap,
  bitmap_and_more,
  png,
  gif,
  jpeg,
  xls,
  xlsx,
  ods,
  zip,
  csv,
  utf16_text,
  binary,
  empty
};

std::string existing_bytes(Existing kind) {
  switch (kind) {
    case Existing::bitmap:
      return two_by_two_bitmap();
    case Existing::word:
      return word_document();
    case Existing::deflated_ods:
      return deflated_mimetype_ods();
    case Existing::bitmap_and_more:
      return two_by_two_bitmap() + std::string(5000, 'x');
    case Existing::png:
      return std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    case Existing::gif:
      return std::string("GIF89a\x02\0\x02\0\x80\0\0", 13);
    case Existing::jpeg:
      return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    case Existing::xls:
      return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
    case Existing::xlsx:
      return palgrid_product("made.xlsx");
    case Existing::ods:
      return palgrid_product("made.ods");
    case Existing::zip:
      return plain_zip();
    case Existing::csv:
      return "my,edited\n1,2\n";
    case Existing::utf16_text:
      return std::string(
          "\xFF\xFE"
          "1\0,\0"
          "2\0\n\0",
          10);
    case Existing::binary:
      return std::string("1,2\n\0\0\0\x01", 8);
    case Existing::empty:
      return "";
  }
  return "";
}

struct Slip {
  std::string name;
  const char* target;  // the name given as the target
  Existing existing;
  const char* kind;  // readable Japanese of what it is, where it is kept; null where replaced
};
NAMED_CASE(Slip)

// palgrid writes a CSV for every name but .xlsx and .ods.
const Slip palgrid_slips[] = {
    {"BitmapAsCsv", "other.bmp", Existing::bitmap, "BMP画像"},
    {"PngAsCsv", "sprite.png", Existing::png, "PNG画像"},
    {"GifAsCsv", "anim.gif", Existing::gif, "GIF画像"},
    {"JpegAsCsv", "photo.jpg", Existing::jpeg, "JPEG画像"},
    {"XlsAsCsv", "book.xls", Existing::xls, "Excelのブック（.xls）"},
    {"XlsmAsCsv", "book.xlsm", Existing::xlsx, "Excelのブック（.xlsx）"},
    {"ZipAsCsv", "notes.zip", Existing::zip, "zipファイル"},
    {"BinaryAsCsv", "out.csv", Existing::binary, "テキストではないファイル"},
    {"OdsAsXlsx", "out.xlsx", Existing::ods, "OpenDocumentの表計算ファイル（.ods）"},
    {"WordAsXlsx", "report.xlsx", Existing::word, "zipファイル"},
    {"DeflatedOdsAsXlsx", "book.xlsx", Existing::deflated_ods,
     "OpenDocumentの表計算ファイル（.ods）"},
    {"DeflatedOdsIsReplaced", "book.ods", Existing::deflated_ods, nullptr},
    {"CsvAsXlsx", "out.xlsx", Existing::csv, "テキストファイル"},
    {"ZipAsXlsx", "out.xlsx", Existing::zip, "zipファイル"},
    {"XlsxAsOds", "out.ods", Existing::xlsx, "Excelのブック（.xlsx）"},
    {"BitmapAsOds", "out.ods", Existing::bitmap, "BMP画像"},
    {"CsvIsReplaced", "out.csv", Existing::csv, nullptr},
    {"Utf16TextIsReplaced", "out.csv", Existing::utf16_text, nullptr},
    {"EmptyFileIsReplaced", "out.csv", Existing::empty, nullptr},
    {"XlsxIsReplaced", "out.xlsx", Existing::xlsx, nullptr},
    {"OdsIsReplaced", "out.ods", Existing::ods, nullptr},
    {"EmptyFileIsReplacedByAWorkbook", "out.xlsx", Existing::empty, nullptr},
};

class PalgridSlips : public ::testing::TestWithParam<Slip> {};

TEST_P(PalgridSlips, KeepAFileOfAnotherKindAndReplaceOneOfTheirOwn) {
  const Slip& slip = GetParam();
  const std::string product = palgrid_product(slip.target);
  const std::string earlier = existing_bytes(slip.existing);
  for (const bool dialogue : {false, true}) {
    TempDir dir;
    write_file(dir.file("in.bmp"), two_by_two_bitmap());
    write_file(dir.file(slip.target), earlier);
    RunOptions options;
    options.directory = dir.path();
    if (dialogue) {
      options.input = std::string("in.bmp\n") + slip.target + "\n\n";
    } else {
      options.operands = {"in.bmp", slip.target};
    }
    const RunResult run = run_palgrid(options);
    const std::string start = (dialogue ? banner() + ask_source() + ask_target() : "") +
                              name_lines("in.bmp", slip.target);
    if (slip.kind == nullptr) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, start + two_by_two_console());
      EXPECT_EQ(read_file(dir.file(slip.target)), product);
    } else {
      EXPECT_EQ(run.status, 5);
      EXPECT_EQ(run.output, start + clr_used_line(2, 0) + target_kept(slip.target, slip.kind) +
                                (dialogue ? press_enter() : ""));
      EXPECT_EQ(read_file(dir.file(slip.target)), earlier);
    }
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.bmp", slip.target}));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, PalgridSlips, ::testing::ValuesIn(palgrid_slips), case_name);

// gridpal writes a PNG for a name in .png, a workbook for one in .xlsx or .ods, a bitmap for
// every other.
const Slip gridpal_slips[] = {
    {"XlsxAsBitmap", "my_work.bmp", Existing::xlsx, "Excelのブック（.xlsx）"},
    {"OdsAsBitmap", "my_work.bmp", Existing::ods, "OpenDocumentの表計算ファイル（.ods）"},
    {"OdsAsXlsx", "my_work.xlsx", Existing::ods, "OpenDocumentの表計算ファイル（.ods）"},
    {"BitmapAsOds", "my_work.ods", Existing::bitmap, "BMP画像"},
    {"XlsxIsReplacedByAWorkbook", "my_work.xlsx", Existing::xlsx, nullptr},
    {"WordAsXlsx", "report.xlsx", Existing::word, "zipファイル"},
    {"OdsIsReplacedByAWorkbook", "my_work.ods", Existing::ods, nullptr},
    {"CsvAsBitmap", "my_work.csv", Existing::csv, "テキストファイル"},
    {"XlsAsBitmap", "old.xls", Existing::xls, "Excelのブック（.xls）"},
    {"PngAsBitmap", "sprite.bmp", Existing::png, "PNG画像"},
    {"BitmapAsPng", "sprite.png", Existing::bitmap, "BMP画像"},
    {"GifAsBitmap", "anim.gif", Existing::gif, "GIF画像"},
    {"JpegAsBitmap", "photo.jpg", Existing::jpeg, "JPEG画像"},
    {"ZipAsBitmap", "notes.zip", Existing::zip, "zipファイル"},
    {"BinaryAsBitmap", "out.bmp", Existing::binary, "テキストではないファイル"},
    {"BitmapIsReplaced", "out.bmp", Existing::bitmap, nullptr},
    {"LongerBitmapIsReplaced", "out.bmp", Existing::bitmap_and_more, nullptr},
    {"EmptyFileIsReplaced", "out.bmp", Existing::empty, nullptr},
    {"PngIsReplacedByAPng", "sprite.png", Existing::png, nullptr},
    {"EmptyFileIsReplacedByAPng", "sprite.png", Existing::empty, nullptr},
};

class GridpalSlips : public ::testing::TestWithParam<Slip> {};

RunResult run_gridpal_in(const std::string& directory, const std::string& target) {
  RunOptions options;
  options.command = gridpal_command();
  options.directory = directory;
  options.operands = {"in.csv", target};
  return run_palgrid(options);
}

// What gridpal writes of the 2 x 2 example's CSV into `target` where nothing was before: a
// PNG for a name in .png, a bitmap for every other.
std::string gridpal_product(const std::string& target) {
  TempDir dir;
  write_file(dir.file("in.csv"), two_by_two_csv());
  EXPECT_EQ(run_gridpal_in(dir.path(), target).status, 0);
  return read_file(dir.file(target));
}

TEST_P(GridpalSlips, KeepAFileOfAnotherKindAndReplaceABitmap) {
  const Slip& slip = GetParam();
  const std::string earlier = existing_bytes(slip.existing);
  TempDir dir;
  write_file(dir.file("in.csv"), two_by_two_csv());
  write_file(dir.file(slip.target), earlier);
  const RunResult run = run_gridpal_in(dir.path(), slip.target);
  const std::string start = gridpal_name_lines("in.csv", slip.target) + gridpal_size_line(2, 2);
  if (slip.kind == nullptr) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, start + progress_rows(2) + "\r");
    EXPECT_EQ(read_file(dir.file(slip.target)), gridpal_product(slip.target));
  } else {
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, start + target_kept(slip.target, slip.kind));
    EXPECT_EQ(read_file(dir.file(slip.target)), earlier);
  }
  EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"in.csv", slip.target}));
}

INSTANTIATE_TEST_SUITE_P(Targets, GridpalSlips, ::testing::ValuesIn(gridpal_slips), case_name);

}  // namespace
