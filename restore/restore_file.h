// The whole way back from one CSV file to one bitmap, with its console report.
#pragma once

#include <string>

// Reads the CSV `source_name` and writes the bitmap `target_name`, through a temporary file
// beside it that takes the bitmap's name only once the whole CSV has been read and checked
// and every byte written. Returns gridpal_status::restored, or bitmap_failed when writing,
// closing or putting the bitmap in place failed. Every other failure (a file that cannot be
// opened, a problem in the CSV) prints its lines and ends through abort_run; no temporary
// file is left behind, and an existing bitmap of that name stays as it was.
int restore_file(const std::string& source_name, const std::string& target_name);
