// The whole conversion of one bitmap into one CSV file, with its console report.
#pragma once

#include <string>

#include "bitmap/bitmap_reader.h"

// Converts `source_name` into `target_name`. Returns exit_status::converted when every byte
// of the CSV was written and the file closed without error, csv_failed otherwise. Every other
// failure (a file that cannot be opened, an image too wide or not of 8 bits) prints its lines
// and ends through abort_run.
int convert_file(const std::string& source_name, const std::string& target_name);

// The two checks, in their order: exit_status::too_wide when the image is more than 16384
// pixels wide, not_8_bits when it is not of 8 bits, converted when it passes. The width comes
// first: a wide 24-bit image gets the width message.
int refusal_status(const HeaderFields& header);
