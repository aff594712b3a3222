#include "convert/convert_file.h"

#include <algorithm>
#include <cstdio>

#include "app/run_mode.h"
#include "console/console.h"
#include "convert/bitmap_reader.h"
#include "convert/csv_writer.h"
#include "convert/platform.h"
#include "text/messages.h"

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    return std::fread(buffer, 1, capacity, file_);
  }

 private:
  std::FILE* file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool write(const char* data, std::size_t size) override {
    return std::fwrite(data, 1, size, file_) == size;
  }

 private:
  std::FILE* file_;
};

// A failed header check: the source is closed first, then the two lines are printed.
[[noreturn]] void refuse_image(std::FILE* source, const char* reason, int status) {
  std::fclose(source);
  console_write(reason);
  console_write(msg::run_stopped);
  abort_run(status);
}

// Creates or empties the target. Fails, like a name the system refuses, when the target is
// the source itself: opening it for writing would empty the bitmap while it is being read.
std::FILE* open_target(const std::string& source_name, const std::string& target_name) {
  if (same_file(source_name, target_name)) return nullptr;
  std::FILE* target = open_file(target_name, "wb");
  // The CSV writer hands over large blocks; a stdio buffer would only hide a failed write.
  if (target != nullptr) std::setvbuf(target, nullptr, _IONBF, 0);
  return target;
}

}  // namespace

void write_palette_lines(CsvWriter& writer, const PaletteTables& palette) {
  writer.write_values_line(palette.blue, palette_size);
  writer.write_values_line(palette.green, palette_size);
  writer.write_values_line(palette.red, palette_size);
}

// A step takes at most about this many bytes of rows, so that narrow rows go many to a call.
constexpr std::size_t step_bytes = 4096;

RowCopier::RowCopier(std::int32_t width)
    : pixels_(width > 0 ? static_cast<std::size_t>(width) : 0),
      row_size_(pixels_ + static_cast<std::size_t>(row_padding(width))),
      rows_per_step_(std::max<std::size_t>(1, step_bytes / (row_size_ + 1))),
      scratch_(new unsigned char[rows_per_step_ * row_size_ + 1]) {}

void RowCopier::copy(ByteReader& reader, CsvWriter& writer, std::int64_t rows,
                     void (*progress)(std::int64_t first, std::int64_t count)) {
  for (std::int64_t first = 1; first <= rows;) {
    // 64-bit, so that a height of 2147483647 ends after its last row.
    const auto count = static_cast<std::size_t>(
        std::min(rows - first + 1, static_cast<std::int64_t>(rows_per_step_)));
    progress(first, static_cast<std::int64_t>(count));
    writer.write_values_lines(reader.take(count * row_size_, scratch_.get()), pixels_, row_size_,
                              count);
    first += static_cast<std::int64_t>(count);
  }
}

int convert_file(const std::string& source_name, const std::string& target_name) {
  console_print_name(msg::source_name_line, source_name);
  console_print_name(msg::target_name_line, target_name);

  std::FILE* source = open_file(source_name, "rb");
  if (source == nullptr) {
    console_print_name(msg::open_failed, source_name);
    abort_run(2);
  }
  FileSource source_bytes(source);
  ByteReader reader(source_bytes);

  const HeaderFields header = read_header(reader);
  // The width is checked before the bit depth: a wide 24-bit image gets the width message.
  if (header.width > max_width) refuse_image(source, msg::too_wide, 3);
  if (header.bit_count != required_bit_count) refuse_image(source, msg::not_8bit, 4);
  console_print(msg::clr_used_line, header.clr_used_low, header.clr_used_high);

  std::FILE* target = open_target(source_name, target_name);
  if (target == nullptr) {
    console_print_name(msg::open_failed, target_name);
    console_write(msg::run_stopped);
    std::fclose(source);
    abort_run(5);
  }
  FileSink target_bytes(target);
  CsvWriter writer(target_bytes, CsvWriter::default_buffer_size, writing_thread_pays());

  console_print(msg::image_width, header.width);
  console_print(msg::image_height, header.height);
  writer.write_size_line(header.width, header.height);

  const int count = palette_count(header);
  console_print(msg::palette_count_line, count);
  PaletteTables palette;
  read_palette(reader, count, palette);
  write_palette_lines(writer, palette);

  RowCopier(header.width).copy(reader, writer, header.height, console_progress);
  console_write("\r");

  std::fclose(source);  // nothing was written to it; its result says nothing about the CSV
  const bool written = writer.finish();
  const bool closed = std::fclose(target) == 0;
  return written && closed ? 0 : -1;
}
