#include "restore/restore_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/run_mode.h"
#include "bitmap/bitmap_writer.h"
#include "bitmap/file_signature.h"
#include "console/output.h"
#include "console/progress.h"
#include "csv/csv_reader.h"
#include "csv/csv_text.h"
#include "io/file_streams.h"
#include "io/grid_picture_writer.h"
#include "io/platform.h"
#include "io/replacing_file.h"
#include "png/png_writer.h"
#include "restore/restore_stream.h"
#include "text/gridpal_messages.h"
#include "text/messages.h"
#include "workbook/cell_names.h"
#include "workbook/ods_writer.h"
#include "workbook/workbook_reader.h"
#include "workbook/xlsx_writer.h"

namespace {

// The open files of a run, closed (and the temporary bitmap removed) however it ends.
struct OpenFiles {
  std::FILE* source = nullptr;
  ReplacingFile bitmap{"gridpal"};
  std::FILE* copy = nullptr;  // of a workbook that came through a pipe, read in its place
  std::string copy_name;
  // Once line 1 is read: tells the cells refused so far (C1's word), returning the status of
  // the first, before a problem that stops the run before the rows are read; that status is
  // then the run's.
  std::function<int()> refused_so_far;
  int first_status = 0;

  // Before the line of a problem that stops the run: the cells refused so far, once.
  void tell_refused_so_far() {
    if (!refused_so_far) return;
    first_status = refused_so_far();
    refused_so_far = nullptr;
  }

  // Closes them all; the temporary bitmap and the copy are removed.
  void drop() {
    if (source != nullptr) std::fclose(source);
    source = nullptr;
    bitmap.drop();
    drop_copy();
  }

  void drop_copy() {
    if (copy != nullptr) {
      std::fclose(copy);
      remove_file(copy_name);
      keep_on_interrupt(copy_name);
    }
    copy = nullptr;
  }
};

// Ends a failed run after the line that says what failed: the run-stopped line once the CSV
// is open, and the files dropped.
[[noreturn]] void stop_run(OpenFiles& files, int status) {
  if (files.source != nullptr) console_write(msg::run_stopped);
  files.drop();
  abort_run(files.first_status != 0 ? files.first_status : status);
}

// What a problem is told as, and the status it ends with. The two texts with a conversion
// (the width, the rows) are printed by print_problem.
struct Refusal {
  int status;
  const char* reason;
};

Refusal refusal_of(SheetProblem::Kind kind) {
  using Kind = SheetProblem::Kind;
  switch (kind) {
    case Kind::size_line:
      return {gridpal_status::bad_size_line, gridpal_msg::bad_size_line};
    case Kind::marker_word:
      return {gridpal_status::bad_size_line, gridpal_msg::not_the_marker};
    case Kind::value:
      return {gridpal_status::bad_value, gridpal_msg::not_a_value};
    case Kind::palette_count:
      return {gridpal_status::wrong_count, gridpal_msg::palette_count};
    case Kind::row_count:
      return {gridpal_status::wrong_count, gridpal_msg::row_count};
    case Kind::missing_rows:
      return {gridpal_status::missing_rows, gridpal_msg::missing_rows};
    case Kind::after_last_row:
      return {gridpal_status::after_last_row, gridpal_msg::after_last_row};
    case Kind::unclosed_quote:
      return {gridpal_status::unreadable, gridpal_msg::unclosed_quote};
    case Kind::second_separator:
      return {gridpal_status::unreadable, gridpal_msg::second_separator};
    case Kind::not_ascii:
    case Kind::none:
      break;
  }
  return {gridpal_status::unreadable, gridpal_msg::not_ascii};
}

// The refusal's lines: where, then what is wrong.
void print_problem(const SheetProblem& problem, const char* reason, std::int32_t width,
                   std::int64_t rows) {
  console_print(gridpal_msg::where, std::to_string(problem.line).c_str(),
                std::to_string(problem.column).c_str(), column_letters(problem.column).c_str(),
                problem.found.c_str());
  if (problem.kind == SheetProblem::Kind::row_count) {
    console_print(reason, static_cast<int>(width));
  } else if (problem.kind == SheetProblem::Kind::missing_rows) {
    console_print(reason, std::to_string(rows).c_str());
    if (4 + rows > sheet_max_rows) console_write(gridpal_msg::sheet_limit);
  } else {
    console_write(reason);
  }
}

bool rows_counted = false;  // the row counter has started, and is ended before a refusal

void count_rows(std::int64_t first, std::int64_t count) {
  rows_counted = true;
  console_progress(first, count);
}

Refusal refusal_of(WorkbookProblem problem) {
  switch (problem) {
    case WorkbookProblem::not_workbook:
      return {gridpal_status::not_csv, gridpal_msg::zip_not_workbook};
    case WorkbookProblem::no_sheet:
      return {gridpal_status::bad_workbook, gridpal_msg::no_worksheet};
    case WorkbookProblem::encrypted:
      return {gridpal_status::bad_workbook, gridpal_msg::encrypted_workbook};
    case WorkbookProblem::none:
    case WorkbookProblem::broken:
      break;
  }
  return {gridpal_status::bad_workbook, gridpal_msg::broken_workbook};
}

// Ends the run for a workbook that cannot be read, with the line that says why.
[[noreturn]] void refuse_workbook(OpenFiles& files, WorkbookProblem problem) {
  const Refusal refusal = refusal_of(problem);
  console_write(refusal.reason);
  stop_run(files, refusal.status);
}

// One problem of the sheet told: where, then what is wrong. A workbook's cell that is not a
// number shows its own text, and a text or a stale formula is told as such.
Refusal tell_problem(SheetProblem problem, std::int32_t width, std::int64_t rows,
                     WorkbookReader* workbook) {
  Refusal refusal = refusal_of(problem.kind);
  if (workbook != nullptr) {
    workbook->text_at(problem.line, problem.column, found_limit, problem.found);
    // A text cell where a value belongs: the line says that it is text.
    if (problem.kind == SheetProblem::Kind::value &&
        workbook->text_cell_at(problem.line, problem.column)) {
      refusal.reason = gridpal_msg::text_not_a_value;
    }
    // A formula whose value the workbook itself calls stale: the spreadsheet can mend that.
    const bool one_line_reason =
        problem.kind == SheetProblem::Kind::value || problem.kind == SheetProblem::Kind::size_line;
    if (one_line_reason && workbook->stale_formula_at(problem.line, problem.column)) {
      refusal.reason = gridpal_msg::stale_formula;
    }
  }
  print_problem(problem, refusal.reason, width, rows);
  return refusal;
}

// Every refused cell, up to the bound and then how many more; the status of the first, or 0
// where there is none.
int tell_refused_cells(const CsvReader& sheet, std::int32_t width, std::int64_t rows,
                       WorkbookReader* workbook) {
  const RefusedCells& cells = sheet.refused_cells();
  int status = 0;
  for (const SheetProblem& cell : cells.first) {
    const Refusal refusal = tell_problem(cell, width, rows, workbook);
    if (status == 0) status = refusal.status;
  }
  if (cells.count > static_cast<std::int64_t>(cells.first.size())) {
    console_print(
        gridpal_msg::more_refused_cells,
        std::to_string(cells.count - static_cast<std::int64_t>(cells.first.size())).c_str());
  }
  return status;
}

// A refusal of the CSV's text, or of a workbook's sheet: every refused cell, up to the bound
// and then how many more, then the problem that ended the reading, if one did (where the
// sheet's zip or XML broke off, that is the problem, whatever the text that ended there left
// unread). The status is that of the first line told.
[[noreturn]] void refuse(OpenFiles& files, const CsvReader& sheet, std::int32_t width,
                         std::int64_t rows, WorkbookReader* workbook) {
  if (rows_counted) console_progress_end();
  // Asked before the cells' texts are looked up, which ends the sheet's reading.
  const WorkbookProblem broken =
      workbook != nullptr ? workbook->read_problem() : WorkbookProblem::none;
  const int status = tell_refused_cells(sheet, width, rows, workbook);
  Refusal last{0, nullptr};
  if (broken != WorkbookProblem::none) {
    last = refusal_of(broken);
    console_write(last.reason);
  } else if (sheet.problem().kind != SheetProblem::Kind::none) {
    last = tell_problem(sheet.problem(), width, rows, workbook);
  }
  stop_run(files, status != 0 ? status : last.status);
}

// The line after an open-failure line that says why, for each reason the system's words do
// not give.
struct ReasonLine {
  FileProblem problem;
  const char* line;
};
constexpr ReasonLine reason_lines[] = {
    {FileProblem::no_file, gridpal_msg::reason::no_file},
    {FileProblem::no_folder, gridpal_msg::reason::no_folder},
    {FileProblem::folder, gridpal_msg::reason::is_folder},
    {FileProblem::no_permission, gridpal_msg::reason::no_permission},
    {FileProblem::read_only, gridpal_msg::reason::read_only},
    {FileProblem::device_or_pipe, gridpal_msg::reason::device_or_pipe},
    {FileProblem::name_too_long, gridpal_msg::reason::name_too_long},
};

// The line after an open-failure line that says why: none for FileProblem::none.
void print_reason(const FileFailure& failure) {
  if (failure.problem == FileProblem::other) {
    console_print_name(gridpal_msg::reason::system_reason, failure.system_reason);
    return;
  }
  for (const ReasonLine& reason : reason_lines) {
    if (reason.problem == failure.problem) console_write(reason.line);
  }
}

// Ends the run for a bitmap that cannot be created or replaced, with the lines that say why.
[[noreturn]] void refuse_target(OpenFiles& files, const std::string& target_name, bool is_source,
                                const FileFailure& failure) {
  files.tell_refused_so_far();
  console_print_name(msg::open_failed, target_name);
  if (is_source) {
    console_write(gridpal_msg::reason::is_source);
  } else {
    print_reason(failure);
  }
  stop_run(files, gridpal_status::no_target);
}

// A zip's directory is at its end, so a workbook that comes through a pipe, a FIFO or a device
// is read from a copy of it in the bitmap's folder, which is removed however the run ends. The
// copy takes all that is left of `source`, its first bytes included, in a fixed buffer. A copy
// that cannot be made is told as the bitmap would be: it cannot be created there, or writing
// it failed (a full disk).
std::FILE* copy_of_workbook(OpenFiles& files, ByteSource& source, const std::string& target_name) {
  std::string destination;
  FileFailure failure = replaceable_file(target_name, destination);
  if (failure.problem == FileProblem::none) {
    files.copy = create_temporary(destination, "gridpal", files.copy_name, failure);
  }
  if (files.copy == nullptr) refuse_target(files, target_name, false, failure);
  constexpr std::size_t buffer_size = std::size_t{64} * 1024;
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[buffer_size]);
  bool written = true;
  for (std::size_t got = 0; written && (got = source.read(buffer.get(), buffer_size)) > 0;) {
    written = std::fwrite(buffer.get(), 1, got, files.copy) == got;
  }
  if (!written || std::fflush(files.copy) != 0) {
    // As every other write failure: the write-failure line alone.
    console_print_name(msg::write_failed, target_name);
    files.drop();
    abort_run(gridpal_status::bitmap_failed);
  }
  return files.copy;
}

// Ends the run where an existing file of the picture's name is of a kind gridpal does not
// write there, so that a slip of the names loses nothing: only an empty file or a file of the
// kind it writes (a PNG for a name in .png, a workbook of that format for one in .xlsx or
// .ods, a bitmap for every other) is replaced. What is no
// regular file (a device, a pipe) is refused or written as before.
void keep_other_kinds(OpenFiles& files, const std::string& target_name, bool png,
                      WorkbookKind workbook) {
  ExistingKind existing = existing_file_kind(target_name);
  if (existing == ExistingKind::none || existing == ExistingKind::empty) return;
  bool excel = false;
  if (existing == ExistingKind::zip) {  // a workbook, or another kind of zip?
    std::FILE* file = open_file(target_name, "rb");
    const WorkbookKind kind = file != nullptr ? zip_workbook_kind(file) : WorkbookKind::none;
    if (file != nullptr) std::fclose(file);
    excel = kind == WorkbookKind::xlsx;
    if (kind == WorkbookKind::ods) existing = ExistingKind::ods;
  }
  const bool replaceable = workbook == WorkbookKind::xlsx ? excel
                           : workbook == WorkbookKind::ods
                               ? existing == ExistingKind::ods
                               : existing == (png ? ExistingKind::png : ExistingKind::bitmap);
  if (replaceable) return;
  files.tell_refused_so_far();
  console_print_name(msg::open_failed, target_name);
  std::string shown;  // the kind's name is a fixed text too
  console_print(msg::target_kept, console_shown(kind_name(existing, excel), shown));
  stop_run(files, gridpal_status::no_target);
}

// Refuses a file whose first bytes say it is no CSV, with a line that says what it is.
void refuse_other_kinds(OpenFiles& files, FileKind kind) {
  switch (kind) {
    case FileKind::text:
    case FileKind::zip:  // read as a workbook
      return;
    case FileKind::ole2_workbook:
      console_write(gridpal_msg::ole2_workbook);
      break;
    case FileKind::bitmap:
      console_write(gridpal_msg::bitmap_given);
      break;
    case FileKind::png:
      console_print(gridpal_msg::picture_given, "PNG");
      break;
    case FileKind::gif:
      console_print(gridpal_msg::picture_given, "GIF");
      break;
    case FileKind::jpeg:
      console_print(gridpal_msg::picture_given, "JPEG");
      break;
  }
  stop_run(files, gridpal_status::not_csv);
}

}  // namespace

int restore_file(const std::string& source_name, const std::string& target_name) {
  console_print_name(gridpal_msg::source_name_line, source_name);
  console_print_name(gridpal_msg::target_name_line, target_name);

  OpenFiles files;
  files.source = open_file(source_name, "rb");
  if (files.source == nullptr) {
    const FileFailure failure = last_file_failure(source_name);
    console_print_name(msg::open_failed, source_name);
    print_reason(failure);
    stop_run(files, gridpal_status::no_source);
  }
  FileSource file_bytes(files.source);
  LookAheadSource source_bytes(file_bytes, signature_size);
  const FileKind kind = file_kind(source_bytes.first_bytes(), source_bytes.first_size());
  if (kind == FileKind::ole2_workbook && encrypted_package(files.source)) {
    refuse_workbook(files, WorkbookProblem::encrypted);
  }
  refuse_other_kinds(files, kind);
  std::unique_ptr<WorkbookReader> workbook;
  ByteSource* csv = &source_bytes;
  if (kind == FileKind::zip) {
    // Where the source has no position to go to, the rewind fails and leaves it as it was.
    std::FILE* zip =
        source_bytes.rewind() ? files.source : copy_of_workbook(files, source_bytes, target_name);
    workbook = std::make_unique<WorkbookReader>(zip);
    const WorkbookProblem problem = workbook->open();
    if (problem != WorkbookProblem::none) refuse_workbook(files, problem);
    csv = &workbook->text();
  }
  CsvText text(*csv);
  CsvReader sheet(text);

  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!sheet.read_size_line(width, height)) refuse(files, sheet, width, 0, workbook.get());
  if (sheet.refused_cells().count > 0) {
    files.refused_so_far = [&sheet, width, &workbook] {
      return tell_refused_cells(sheet, width, 0, workbook.get());
    };
  }
  const bool png = png_name(target_name.c_str());
  // A workbook's name: the sheet again, as palgrid writes it, its colours made fresh.
  const WorkbookKind workbook_target = workbook_kind(target_name);
  if (workbook_target != WorkbookKind::none &&
      bitmap_rows(height) + (sheet.alpha_line() ? 1 : 0) > max_workbook_rows) {
    files.tell_refused_so_far();
    console_write(msg::too_tall_for_sheet);
    stop_run(files, gridpal_status::bad_size_line);
  }
  if (png && !png_size_allowed(width, height)) {
    // Told as a problem of line 1's width or height, whichever is 0.
    const int column = width <= 0 ? 1 : 2;
    const SheetProblem no_pixels{SheetProblem::Kind::size_line, 1, column,
                                 std::to_string(column == 1 ? width : height)};
    files.tell_refused_so_far();
    print_problem(no_pixels, gridpal_msg::png_needs_pixels, width, 0);
    stop_run(files, gridpal_status::bad_size_line);
  }
  std::uint32_t bitmap_size = 0;
  if (!png && workbook_target == WorkbookKind::none &&
      !bitmap_file_size(width, height, bitmap_size)) {
    // Told as a problem of line 1's height.
    const SheetProblem too_large{SheetProblem::Kind::size_line, 1, 2, std::to_string(height)};
    files.tell_refused_so_far();
    print_problem(too_large, gridpal_msg::too_large, width, 0);
    stop_run(files, gridpal_status::bad_size_line);
  }
  console_print(msg::image_width, width);
  console_print(msg::image_height, height);

  // Replacing the CSV itself would lose it: refused like a name the system refuses. So are a
  // folder, a device, a pipe and a file this user may not write, which a new file cannot
  // replace. A symbolic link keeps pointing at the bitmap it names.
  const bool is_source = same_file(source_name, target_name);
  if (!is_source) keep_other_kinds(files, target_name, png, workbook_target);
  FileFailure failure;
  std::FILE* bitmap = is_source ? nullptr : files.bitmap.create(target_name, failure);
  if (bitmap == nullptr) refuse_target(files, target_name, is_source, failure);

  // Written out before the long work, so that a log of a run that is killed or hangs still
  // names its files.
  console_flush();
  const std::int64_t rows = bitmap_rows(height);
  // Rows that run from the top, of a bitmap stored bottom row first, are written from the
  // file's end back.
  FileSink forward_bytes(bitmap);
  BackwardFileSink backward_bytes(bitmap, bitmap_size);
  ByteSink* target_bytes = &forward_bytes;
  if (!png && workbook_target == WorkbookKind::none &&
      row_order(sheet, height) == BitmapWriter::RowOrder::last_given_first) {
    target_bytes = &backward_bytes;
  }
  BitmapWriter bitmap_writer(*target_bytes, more_than_one_processor());
  PngWriter png_writer(forward_bytes);
  std::unique_ptr<SheetWriter> sheet_writer;
  if (workbook_target == WorkbookKind::xlsx) {
    sheet_writer = std::make_unique<XlsxWriter>(forward_bytes);
  } else if (workbook_target == WorkbookKind::ods) {
    sheet_writer = std::make_unique<OdsWriter>(forward_bytes);
  }
  std::unique_ptr<GridPictureWriter> grid_writer;
  if (sheet_writer != nullptr) grid_writer = std::make_unique<GridPictureWriter>(*sheet_writer);
  PictureWriter* chosen = &bitmap_writer;
  if (png) chosen = &png_writer;
  if (grid_writer != nullptr) chosen = grid_writer.get();
  PictureWriter& writer = *chosen;
  files.refused_so_far = nullptr;  // refuse() tells them all, in order
  if (!restore_stream(sheet, writer, width, height, count_rows)) {
    writer.finish();  // no write may still be under way when the file is closed and removed
    refuse(files, sheet, width, rows, workbook.get());
  }
  console_progress_end();
  if (workbook != nullptr && workbook->read_problem() != WorkbookProblem::none) {
    writer.finish();
    refuse_workbook(files, workbook->read_problem());
  }

  std::fclose(files.source);  // read to its end; its result says nothing about the bitmap
  files.source = nullptr;
  const bool replaced = writer.finish() && files.bitmap.commit();
  files.bitmap.drop();
  files.drop_copy();
  if (!replaced) {
    if ((png && png_writer.scratch_failed()) ||
        (sheet_writer != nullptr && sheet_writer->scratch_failed())) {
      console_print_name(msg::scratch_failed, temporary_folder());
    } else {
      console_print_name(msg::write_failed, target_name);
    }
    if (!files.bitmap.kept_name().empty()) {
      console_print_name(msg::new_content_kept, files.bitmap.kept_name());
    }
    abort_run(gridpal_status::bitmap_failed);
  }
  return gridpal_status::restored;
}
