// A workbook as gridpal's CSV text, inflated as it is read: an Excel workbook (.xlsx) by the
// first worksheet that the zip's relationships name, read as SheetXmlText reads it; an
// OpenDocument spreadsheet (.ods, its "mimetype" says so) by the first table of its
// content.xml, read as OdsTableText reads it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "workbook/sheet_writer.h"
#include "workbook/sheet_xml.h"
#include "workbook/zip_reader.h"

enum class WorkbookProblem {
  none,
  not_workbook,  // a zip, but no workbook in it (an OpenDocument text among them)
  no_sheet,      // a workbook without a worksheet
  encrypted,     // a workbook protected by a password
  broken,        // the zip or the XML cannot be read
};

class WorkbookReader {
 public:
  // Small parts (relationships, the workbook) are read whole, up to this size.
  static constexpr std::size_t max_part_size = std::size_t{4} * 1024 * 1024;
  // The most empty shared strings that are known as such, and read as empty cells: beyond
  // them, an empty shared string is read as text.
  static constexpr std::size_t max_empty_shared_strings = 4096;
  // Likewise, the shared strings that are the top-down marker (a spreadsheet keeps one).
  static constexpr std::size_t max_marker_shared_strings = 16;
  // Likewise, the shared strings that are a number as the CSV reader takes it, kept with
  // their text: the first 65536 of them (a sheet holds a few thousand distinct ones at most).
  // Beyond them, a shared string that is a number is read as text, and refused as text.
  static constexpr std::size_t max_number_shared_strings = NumberStrings::max_count;
  // The most bytes of the shared strings part that are read: before the sheet, to find the
  // empty ones, a longer part is taken as broken; after it, to show a text, the search ends
  // there. A picture's sheet holds numbers, and the shared strings only what was typed as
  // text; a spreadsheet keeps one of each, so that even a million texts of 50 bytes fit.
  static constexpr std::uint64_t max_shared_strings_size = std::uint64_t{64} * 1024 * 1024;

  explicit WorkbookReader(std::FILE* file) : zip_(file) {}

  // Finds the first worksheet and starts reading it, with the empty shared strings known.
  WorkbookProblem open();

  // After open(): the file is an OpenDocument spreadsheet, not an Excel workbook.
  bool opendocument() const { return opendocument_; }

  // The sheet as CSV text.
  ByteSource& text() { return *text_; }

  // Found while the sheet was read: its zip data or its XML broken, or encrypted.
  WorkbookProblem read_problem() const;

  // The text to show for a refusal at `line` and `column`, where the sheet's cell there is one
  // that is not a number, among those SheetText keeps (the shared strings' texts are looked
  // up at the first call, once the sheet is read). False for any other place.
  bool text_at(std::int64_t line, std::int64_t column, std::size_t limit, std::string& shown);

  // True where the cell at `line` and `column` is a text cell (a string) that is no number.
  bool text_cell_at(std::int64_t line, std::int64_t column);

  // True where the cell at `line` and `column` is a formula that is no number only because
  // the workbook asks for every formula to be computed again on opening.
  bool stale_formula_at(std::int64_t line, std::int64_t column);

 private:
  bool read_part(const std::string& name, std::string& data, WorkbookProblem& problem);
  // The kept cell at `line` and `column`, its shared text looked up (all of them, at the
  // first call); null where none is kept.
  const TextCell* text_cell(std::int64_t line, std::int64_t column);
  void look_up_shared_texts();
  WorkbookProblem open_xlsx();
  WorkbookProblem open_ods();

  ZipReader zip_;
  bool opendocument_ = false;
  std::string shared_strings_;  // the shared strings' part name, if any
  std::unique_ptr<ZipMemberSource> sheet_;
  std::unique_ptr<SheetText> text_;
  std::vector<TextCell> shown_cells_;  // the text cells, their shared texts looked up
  bool texts_looked_up_ = false;
};

// True when an OLE2 compound file holds an "EncryptedPackage": a workbook saved with a
// password, which Excel keeps in that container whatever its format.
bool encrypted_package(std::FILE* file);

// What the zip `file` is: an Excel workbook (.xlsx, .xlsm) with a worksheet, an OpenDocument
// spreadsheet (its "mimetype" says so, stored or not), or neither (none): a Word or
// PowerPoint file, a workbook without a worksheet, any other zip.
WorkbookKind zip_workbook_kind(std::FILE* file);
