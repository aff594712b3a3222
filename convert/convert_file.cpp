#include "convert/convert_file.h"

#include <cstdio>
#include <memory>

#include "app/run_mode.h"
#include "bitmap/bitmap_reader.h"
#include "bitmap/file_signature.h"
#include "console/output.h"
#include "console/progress.h"
#include "convert/convert_stream.h"
#include "csv/csv_text.h"
#include "csv/csv_writer.h"
#include "gif/gif_reader.h"
#include "io/byte_source.h"
#include "io/file_streams.h"
#include "io/platform.h"
#include "io/replacing_file.h"
#include "png/png_reader.h"
#include "text/messages.h"
#include "workbook/ods_writer.h"
#include "workbook/workbook_reader.h"
#include "workbook/xlsx_writer.h"

namespace {

// Ends a failed run, after the line that says what failed. Once the source is open, every
// failure adds the run-stopped line and closes the source; its own open failure adds nothing.
[[noreturn]] void stop_run(std::FILE* source, int status) {
  if (source != nullptr) {
    console_write(msg::run_stopped);
    std::fclose(source);
  }
  abort_run(status);
}

// Opens the target for writing: where it can, a temporary file in `replacing`, which takes
// the target's place only once whole, so that a run that fails or is ended part way leaves an
// earlier file of that name as it was. A target that is no file a new one may replace (a
// terminal, a pipe, a device) or whose folder takes no new file (no permission, a read-only
// disk) is written in place, as it always was: created or emptied, failing where the system
// refuses the name. Any other reason the temporary file cannot be made (a full disk, a quota)
// fails, and the target is kept. Fails, like a name the system refuses, when the target is
// the source itself: writing it would lose the bitmap while it is being read.
std::FILE* open_target(const std::string& source_name, const std::string& target_name,
                       ReplacingFile& replacing) {
  if (same_file(source_name, target_name)) return nullptr;
  FileFailure not_replaceable;
  std::FILE* target = replacing.create(target_name, not_replaceable);
  if (target != nullptr) return target;
  if (replacing.tried_temporary() && not_replaceable.problem != FileProblem::no_permission &&
      not_replaceable.problem != FileProblem::read_only) {
    return nullptr;
  }
  target = open_file(target_name, "wb");
  // The CSV writer hands over large blocks; a stdio buffer would only hide a failed write.
  if (target != nullptr) std::setvbuf(target, nullptr, _IONBF, 0);
  return target;
}

// Closes the target; a temporary file, once it is on the disk, is put in the target's place.
// False when any of it fails, or `written` is false: a temporary file is then removed, unless
// it holds the only whole copy of the new content (replacing.kept_name()).
bool close_target(std::FILE* target, ReplacingFile& replacing, bool written) {
  if (target != replacing.file()) return std::fclose(target) == 0 && written;
  const bool replaced = written && replacing.commit();
  replacing.drop();
  return replaced;
}

// The name of what an existing target is, where it is of a kind this run does not write, so
// that a slip of the names loses nothing; null where it may be replaced: by a CSV, an empty
// file or a text; by a workbook, an empty file or a workbook of its format. What is no
// regular file (a terminal, a pipe, a device) is written as it always was.
const char* kept_kind(const std::string& target_name, WorkbookKind writing) {
  ExistingKind existing = existing_file_kind(target_name);
  if (existing == ExistingKind::none || existing == ExistingKind::empty) return nullptr;
  bool excel = false;
  if (existing == ExistingKind::zip) {  // a workbook, or another kind of zip?
    std::FILE* file = open_file(target_name, "rb");
    const WorkbookKind kind = file != nullptr ? zip_workbook_kind(file) : WorkbookKind::none;
    if (file != nullptr) std::fclose(file);
    excel = kind == WorkbookKind::xlsx;
    if (kind == WorkbookKind::ods) existing = ExistingKind::ods;
  }
  const bool replaceable = writing == WorkbookKind::none  ? existing == ExistingKind::text
                           : writing == WorkbookKind::ods ? existing == ExistingKind::ods
                                                          : excel;
  return replaceable ? nullptr : kind_name(existing, excel);
}

// What a source whose first bytes say it is another kind than a bitmap, given by mistake, is
// told as: a CSV or a workbook (which gridpal turns into a bitmap), an old Excel workbook or
// a picture of another format (`format` for msg::picture_given). A null line for every other
// source, which the header's checks then take as they always did.
struct OtherKind {
  const char* line = nullptr;
  const char* format = "";
};

OtherKind other_kind(const LookAheadSource& start) {
  switch (file_kind(start.first_bytes(), start.first_size())) {
    case FileKind::zip:
      return {msg::zip_given};
    case FileKind::ole2_workbook:
      return {msg::ole2_given};
    case FileKind::png:
      return {msg::picture_given, "PNG"};
    case FileKind::gif:
      return {msg::picture_given, "GIF"};
    case FileKind::jpeg:
      return {msg::picture_given, "JPEG"};
    case FileKind::text:
      break;
    case FileKind::bitmap:
      return {};
  }
  // A CSV's size line would otherwise read as a width of millions.
  const bool whole_file = start.first_size() < LookAheadSource::look_ahead_capacity;
  if (starts_with_size_line(start.first_bytes(), start.first_size(), whole_file)) {
    return {msg::csv_given};
  }
  return {};
}

const char* picture_format(FileKind kind) { return kind == FileKind::png ? "PNG" : "GIF"; }

// A PNG or a GIF, opened up to its first row: null for every other source. A picture that
// cannot be read ends the run with the line that says why.
std::unique_ptr<PictureReader> open_picture(FileKind kind, ByteSource& bytes, std::FILE* source) {
  std::unique_ptr<PictureReader> picture;
  if (kind == FileKind::png) {
    picture = std::make_unique<PngReader>(bytes);
  } else if (kind == FileKind::gif) {
    picture = std::make_unique<GifReader>(bytes);
  } else {
    return nullptr;
  }
  int colours = 0;
  switch (picture->open(colours)) {
    case PictureProblem::none:
      return picture;
    case PictureProblem::too_wide:
      console_write(msg::too_wide);
      stop_run(source, exit_status::too_wide);
    case PictureProblem::too_many_colours: {
      const std::string count =
          std::to_string(colours) + (colours >= colour_count_cap ? msg::colours_at_least : "");
      // The count's words are a fixed text too, shown in the console's character set.
      std::string shown;
      console_print(msg::too_many_colours, console_shown(count.c_str(), shown));
      stop_run(source, exit_status::not_8_bits);
    }
    case PictureProblem::scratch_failed:
      console_print_name(msg::scratch_failed, temporary_folder());
      stop_run(source, exit_status::not_8_bits);
    case PictureProblem::broken:
    case PictureProblem::unsupported:
      break;
  }
  console_print(msg::picture_broken, picture_format(kind));
  stop_run(source, exit_status::not_8_bits);
}

// The header fields whose values a picture's stage lines show: its size, and its palette's
// entries as biClrUsed (in its low half) and as the palette count. Its rows are counted from
// the top, so that the height is the number of rows.
HeaderFields picture_facts(const PictureInfo& info) {
  HeaderFields header;
  header.width = info.width;
  header.height = info.height;
  header.clr_used_low = static_cast<std::uint16_t>(info.entries & 0xFFFF);
  header.clr_used_high = static_cast<std::uint16_t>(info.entries >> 16);
  header.bit_count = required_bit_count;
  return header;
}

}  // namespace

int refusal_status(const HeaderFields& header) {
  if (header.width > max_width) return exit_status::too_wide;
  if (header.bit_count != required_bit_count) return exit_status::not_8_bits;
  return exit_status::converted;
}

int convert_file(const std::string& source_name, const std::string& target_name) {
  console_print_name(msg::source_name_line, source_name);
  console_print_name(msg::target_name_line, target_name);

  std::FILE* source = open_file(source_name, "rb");
  if (source == nullptr) {
    console_print_name(msg::open_failed, source_name);
    stop_run(nullptr, exit_status::no_source);
  }
  FileSource file_bytes(source);
  LookAheadSource source_bytes(file_bytes, LookAheadSource::look_ahead_capacity);
  const FileKind source_kind = file_kind(source_bytes.first_bytes(), source_bytes.first_size());
  const std::unique_ptr<PictureReader> picture = open_picture(source_kind, source_bytes, source);
  if (picture == nullptr) {
    if (const OtherKind other = other_kind(source_bytes); other.line != nullptr) {
      console_print(other.line, other.format);
      stop_run(source, exit_status::not_8_bits);
    }
  }
  ByteReader reader(source_bytes);

  HeaderFields header;
  if (picture != nullptr) {
    header = picture_facts(picture->info());
  } else {
    header = read_header(reader);
    if (const int status = refusal_status(header); status != exit_status::converted) {
      console_write(status == exit_status::too_wide ? msg::too_wide : msg::not_8bit);
      stop_run(source, status);
    }
  }
  console_print(msg::clr_used_line, header.clr_used_low, header.clr_used_high);
  const WorkbookKind kind = workbook_kind(target_name);
  const bool workbook = kind != WorkbookKind::none;
  // A picture's alpha line takes a row of the sheet too.
  const bool alpha_line = picture != nullptr && picture->info().has_alpha;
  if (workbook && row_count(header) + (alpha_line ? 1 : 0) > max_workbook_rows) {
    console_write(msg::too_tall_for_sheet);
    stop_run(source, exit_status::too_tall);
  }

  const char* kept = same_file(source_name, target_name) ? nullptr : kept_kind(target_name, kind);
  if (kept != nullptr) {
    console_print_name(msg::open_failed, target_name);
    std::string shown;  // the kind's name is a fixed text too
    console_print(msg::target_kept, console_shown(kept, shown));
    stop_run(source, exit_status::no_target);
  }
  ReplacingFile replacing{"palgrid"};
  std::FILE* target = open_target(source_name, target_name, replacing);
  if (target == nullptr) {
    console_print_name(msg::open_failed, target_name);
    stop_run(source, exit_status::no_target);
  }
  FileSink target_bytes(target);
  // On one processor a writing thread would only take turns with the thread that fills the
  // blocks: they are then written in this one.
  std::unique_ptr<GridWriter> writer;
  if (workbook) {
    if (kind == WorkbookKind::ods) {
      writer = std::make_unique<OdsWriter>(target_bytes);
    } else {
      writer = std::make_unique<XlsxWriter>(target_bytes);
    }
  } else {
    writer = std::make_unique<CsvWriter>(target_bytes, CsvWriter::default_buffer_size,
                                         more_than_one_processor());
  }

  console_print(msg::image_width, header.width);
  console_print(msg::image_height, header.height);
  console_print(msg::palette_count_line, palette_count(header));
  // Written out before the long work, so that a log of a run that is killed or hangs still
  // names its files.
  console_flush();
  if (picture == nullptr) {
    convert_stream(header, reader, *writer, console_progress);
  } else if (!convert_picture(*picture, *writer, console_progress)) {
    console_progress_end();
    writer->finish();  // no write may still be under way when the file is closed and removed
    close_target(target, replacing, false);
    console_print(msg::picture_broken, picture_format(source_kind));
    stop_run(source, exit_status::not_8_bits);
  }
  console_progress_end();
  if (picture != nullptr) {
    if (const int left = picture->images_left(); left > 0) {
      console_print(msg::other_images_left, left);
    }
  }

  std::fclose(source);  // nothing was written to it; its result says nothing about the CSV
  const bool written = writer->finish();
  if (!close_target(target, replacing, written)) {
    // The CSV is cut short: said like every other failure, and in the dialogue waited on.
    if (writer->scratch_failed()) {
      console_print_name(msg::scratch_failed, temporary_folder());
    } else {
      console_print_name(msg::write_failed, target_name);
    }
    if (!replacing.kept_name().empty()) {
      console_print_name(msg::new_content_kept, replacing.kept_name());
    }
    abort_run(exit_status::csv_failed);
  }
  return exit_status::converted;
}
