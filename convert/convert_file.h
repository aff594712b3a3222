// The whole conversion of one bitmap into one CSV file, with its console report.
#pragma once

#include <string>

// Converts `source_name` into `target_name`. Returns 0 when every byte of the CSV was written
// and the file closed without error, -1 otherwise. Every other failure (a file that cannot be
// opened, an image too wide or not of 8 bits) prints its lines and ends through abort_run.
int convert_file(const std::string& source_name, const std::string& target_name);
