// The whole conversion of one bitmap into one CSV file, with its console report.
#pragma once

#include <string>

#include "convert/bitmap_reader.h"
#include "convert/csv_writer.h"

// Converts `source_name` into `target_name`. Returns 0 when every byte of the CSV was written
// and the file closed without error, -1 otherwise. Every other failure (a file that cannot be
// opened, an image too wide or not of 8 bits) prints its lines and ends through abort_run.
int convert_file(const std::string& source_name, const std::string& target_name);

// The two checks, in their order: 3 when the image is more than 16384 pixels wide, 4 when it
// is not of 8 bits, 0 when it passes. The width comes first: a wide 24-bit image gets the
// width message.
int refusal_status(const HeaderFields& header);

// The steps of the run that work on streams alone, after the header has passed the checks:
// CSV line 1, the palette read and written as lines 2 to 4, then every pixel row, plain or
// RLE8, in file order.
void convert_stream(const HeaderFields& header, ByteReader& reader, CsvWriter& writer,
                    RowProgress progress);
