/*
 * Takes a picture's size line, palette lines and pixel lines, in that order, and passes them row
 * by row to a subclass's hooks, whose text goes through a buffer into a zip archive. The count of
 * rows made decides which hook takes the next one. Pixel rows that come bottom first wait in a
 * scratch file until finish, which writes them in reverse before it ends the sheet.
 */
#include "workbook/sheet_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "io/platform.h"

namespace {

// Only the name's letters are lowered, so suffix must be in lower case: "A.XLSX" ends in ".xlsx".
bool ends_in(const std::string& name, const char* suffix) {
  const std::size_t size = std::strlen(suffix);
  if (name.size() < size) return false;
  return std::equal(name.end() - static_cast<std::ptrdiff_t>(size), name.end(), suffix,
                    [](char a, char b) {
                      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                    });
}

}  // namespace

WorkbookKind workbook_kind(const std::string& name) {
  if (ends_in(name, ".xlsx")) return WorkbookKind::xlsx;
  if (ends_in(name, ".ods")) return WorkbookKind::ods;
  return WorkbookKind::none;
}

SheetWriter::SheetWriter(ByteSink& sink, std::size_t scratch_read)
    : zip_(sink), xml_(new char[xml_capacity + xml_slack]), scratch_read_(scratch_read) {}

SheetWriter::~SheetWriter() = default;

void SheetWriter::write_size_line(std::int32_t width, std::int32_t height, SizeLineWords words) {
  line_width_ = width;
  alpha_ = words.alpha;
  std::fill(std::begin(alpha_values_), std::end(alpha_values_), std::uint8_t{255});
  width_ = std::max(width, 0);
  height_ = height;
  // Widened before the minus, as -2147483648 has no positive counterpart in 32 bits.
  pixel_rows_ = height < 0 ? -static_cast<std::int64_t>(height) : height;
  // Stored bottom row first: the rows wait for the last one, which the sheet shows first.
  reversed_ = !words.rows_from_top && height > 1 && width_ > 0;
  if (reversed_) {
    scratch_.reset(open_scratch_file());
    scratch_failed_ = scratch_ == nullptr;
  }
  row_ = 1;
  begin_sheet();
}

void SheetWriter::write_values_line(const std::uint8_t* values, std::size_t count) {
  write_values_lines(values, count, 0, 1);
}

void SheetWriter::write_values_lines(const std::uint8_t* values, std::size_t count,
                                     std::size_t stride, std::size_t lines) {
  for (; lines > 0; --lines, values += stride) {
    // keep_row leaves row_ alone, so it stays on the last palette row while pixel rows are put
    // aside.
    if (reversed_ && row_ >= last_palette_row()) {  // a pixel row, the palette's rows made
      keep_row(values, count);
    } else {
      write_row(values, count);
    }
  }
}

void SheetWriter::write_row(const std::uint8_t* values, std::size_t count) {
  ++row_;
  if (row_ > last_palette_row()) {
    write_pixel_row(row_, values, count);
    return;
  }
  // Rows 2 to 4 go to palette_[0] to palette_[2], copied before the hook runs so that it finds
  // them there.
  std::memcpy(row_ == 5 ? alpha_values_ : palette_[row_ - 2], values,
              std::min<std::size_t>(count, 256));
  write_palette_row(row_, values, count);
}

void SheetWriter::keep_row(const std::uint8_t* values, std::size_t count) {
  if (scratch_failed_) return;
  scratch_failed_ = std::fwrite(values, 1, count, scratch_.get()) != count;
  ++kept_rows_;
}

// Reads blocks from the file's end, each written last row first: of 7 rows, 3 at once, it reads 4
// to 6, 1 to 3, then 0. Offsets are multiples of width_, so each kept row must have exactly that
// many bytes.
bool SheetWriter::write_kept_rows() {
  if (!reversed_) return true;
  reversed_ = false;
  if (scratch_failed_) return false;
  const auto width = static_cast<std::size_t>(width_);
  // width is above 0 wherever reversed_ was set; a row longer than scratch_read_ is read alone.
  const std::size_t at_once = std::max<std::size_t>(1, scratch_read_ / width);
  const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[at_once * width]);
  for (auto end = static_cast<std::uint64_t>(kept_rows_); end > 0;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(end, at_once));
    const std::uint64_t first = end - count;
    if (!seek_file(scratch_.get(), first * width) ||
        std::fread(rows.get(), width, count, scratch_.get()) != count) {
      scratch_failed_ = true;
      return false;
    }
    for (std::size_t i = count; i-- > 0;) write_row(rows.get() + i * width, width);
    end = first;
  }
  scratch_.reset();
  return true;
}

void SheetWriter::write_fixed_member(const char* name, const std::string& text) {
  zip_.begin_member(name);
  zip_.write(text.data(), text.size());
  zip_.end_member();
}

// size must be at most xml_capacity, as writing out frees no more than that.
void SheetWriter::reserve(std::size_t size) {
  if (xml_capacity - used_ < size) write_out();
}

void SheetWriter::write_out() {
  zip_.write(xml_.get(), used_);
  used_ = 0;
}

void SheetWriter::append(const char* text, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    // One free byte is enough to make part at least 1, so a text longer than the buffer passes in
    // pieces.
    reserve(1);
    const std::size_t part = std::min(size - done, xml_capacity - used_);
    std::memcpy(xml_.get() + used_, text + done, part);
    used_ += part;
    done += part;
  }
}

// True for an empty cell, a text, a fraction or a number outside 0 to 255. The operators are
// already escaped for XML, so the result must not be escaped again.
std::string refused_formula(const std::string& cell, bool opendocument) {
  const std::string x = opendocument ? "[." + cell + "]" : cell;
  const char* const s = opendocument ? ";" : ",";
  // IF, not AND: a text makes INT an error, which AND would pass on.
  return "IF(ISNUMBER(" + x + ")" + s + "OR(" + x + "&lt;&gt;INT(" + x + ")" + s + x + "&lt;0" + s +
         x + "&gt;255)" + s + (opendocument ? "TRUE()" : "TRUE") + ")";
}

// With 10, 20, 30 written, B3 gives CHOOSE(2,10,20,30), so it is true once B3 is not 20. Row 5
// would ask for a fourth value and get an error.
std::string changed_formula(const std::string& cell, const std::uint8_t (&written)[3],
                            bool opendocument) {
  const std::string x = opendocument ? "[." + cell + "]" : cell;
  const char* const s = opendocument ? ";" : ",";
  // The first palette row is row 2: blue, then green, then red.
  return x + "&lt;&gt;CHOOSE(ROW(" + x + ")-1" + s + std::to_string(written[0]) + s +
         std::to_string(written[1]) + s + std::to_string(written[2]) + ")";
}

// Width 16, 8 pixel rows and a last palette row of 4 give A5:P12; a picture without pixels gives
// an empty text.
std::string SheetWriter::pixel_range() const {
  const std::int64_t first = last_palette_row() + 1;
  return width_ > 0 && pixel_rows_ > 0
             ? cell_name(1, first) + ":" + cell_name(width_, last_palette_row() + pixel_rows_)
             : "";
}

bool SheetWriter::finish() {
  const bool rows_kept = write_kept_rows();
  end_sheet();
  // zip_.finish() stands first so that the archive is ended even when the kept rows failed.
  return zip_.finish() && rows_kept;
}
