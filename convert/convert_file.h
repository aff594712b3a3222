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

// Copies the pixel rows of a bitmap of the given width into CSV lines.
class RowCopier {
 public:
  explicit RowCopier(std::int32_t width);

  // Copies `rows` rows, each its pixels and then its row_padding filler bytes, into one line
  // each. Before each step it calls `progress` with the 1-based number of the step's first row
  // and the step's number of rows: one row at a time for wide images, several for narrow ones,
  // so that a tall narrow image does not pay the calls of every row.
  void copy(ByteReader& reader, CsvWriter& writer, std::int64_t rows,
            void (*progress)(std::int64_t first, std::int64_t count));

 private:
  std::size_t pixels_;         // 0 for a width of 0 or less
  std::size_t row_size_;       // pixels and filler
  std::size_t rows_per_step_;  // at least 1
  std::unique_ptr<unsigned char[]> scratch_;
};
