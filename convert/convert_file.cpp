#include "convert/convert_file.h"

#include <cstdio>

#include "app/run_mode.h"
#include "console/output.h"
#include "console/progress.h"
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

int refusal_status(const HeaderFields& header) {
  if (header.width > max_width) return 3;
  if (header.bit_count != required_bit_count) return 4;
  return 0;
}

void convert_stream(const HeaderFields& header, ByteReader& reader, CsvWriter& writer,
                    RowProgress progress) {
  writer.write_size_line(header.width, header.height);
  PaletteTables palette;
  read_palette(reader, palette_count(header), palette);
  write_palette_lines(writer, palette);
  if (header.compression == bi_rle8) {
    write_rle8_rows(reader, writer, header.width, row_count(header), progress);
  } else {  // plain rows, GIMP's "bit fields" at 8 bits and unknown methods alike
    write_pixel_rows(reader, writer, header.width, row_count(header), progress);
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
  if (const int status = refusal_status(header); status != 0) {
    refuse_image(source, status == 3 ? msg::too_wide : msg::not_8bit, status);
  }
  console_print(msg::clr_used_line, header.clr_used_low, header.clr_used_high);

  std::FILE* target = open_target(source_name, target_name);
  if (target == nullptr) {
    console_print_name(msg::open_failed, target_name);
    console_write(msg::run_stopped);
    std::fclose(source);
    abort_run(5);
  }
  FileSink target_bytes(target);
  // On one processor a writing thread would only take turns with the thread that fills the
  // blocks: they are then written in this one.
  CsvWriter writer(target_bytes, CsvWriter::default_buffer_size, more_than_one_processor());

  console_print(msg::image_width, header.width);
  console_print(msg::image_height, header.height);
  console_print(msg::palette_count_line, palette_count(header));
  convert_stream(header, reader, writer, console_progress);
  console_write("\r");

  std::fclose(source);  // nothing was written to it; its result says nothing about the CSV
  const bool written = writer.finish();
  const bool closed = std::fclose(target) == 0;
  return written && closed ? 0 : -1;
}
