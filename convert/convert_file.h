// The whole conversion of one bitmap into one CSV file, with its console report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/bitmap_reader.h"
#include "convert/csv_writer.h"

// Converts `source_name` into `target_name`. Returns 0 when every byte of the CSV was written
// and the file closed without error, -1 otherwise. Every other failure (a file that cannot be
// opened, an image too wide or not of 8 bits) prints its lines and ends through abort_run.
int convert_file(const std::string& source_name, const std::string& target_name);

// The steps of the run that work on streams alone.

// CSV lines 2 to 4: the blue, green and red components of palette entries 0 to 255.
void write_palette_lines(CsvWriter& writer, const PaletteTables& palette);

// Copies pixel rows of a bitmap of the given width into CSV lines, one row per call.
class RowCopier {
 public:
  explicit RowCopier(std::int32_t width);
  // Reads one row, its pixels and then its row_padding filler bytes, and writes its line.
  void copy_row(ByteReader& reader, CsvWriter& writer);

 private:
  std::size_t pixels_;    // 0 for a width of 0 or less
  std::size_t row_size_;  // pixels and filler
  std::unique_ptr<unsigned char[]> scratch_;
};
