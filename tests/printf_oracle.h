// The oracle for CSV text: what C's printf writes, value by value. The unit tests, the
// end-to-end tests and the fuzz target all hold palgrid's fast formatting against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test {

// printf's "%d" of `value`. Those of 0 to 255 are made once, with snprintf like the rest, so
// that the fuzz target still runs thousands of inputs a second.
inline std::string printf_value(int value) {
  auto format = [](int v) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", v);
    return std::string(text, static_cast<std::size_t>(length));
  };
  static const std::vector<std::string> bytes = [&format] {
    std::vector<std::string> all;
    for (int v = 0; v < 256; ++v) all.push_back(format(v));
    return all;
  }();
  return value >= 0 && value < 256 ? bytes[static_cast<std::size_t>(value)] : format(value);
}

// One CSV line: printf's "%d" of each value, "," between them, "\n" at the end.
inline std::string printf_line(const std::uint8_t* values, std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    line += printf_value(values[i]);
    if (i + 1 < count) line += ',';
  }
  return line + "\n";
}

inline std::string printf_line(const std::vector<std::uint8_t>& values) {
  return printf_line(values.data(), values.size());
}

// A whole CSV: "%d,%d\n" of the size, the three palette lines (blue, green, red; each 256
// values, the entries not given 0), then one line per row.
inline std::string printf_csv(int width, int height,
                              const std::vector<std::vector<std::uint8_t>>& palette_lines,
                              const std::vector<std::vector<std::uint8_t>>& rows) {
  std::string csv = printf_value(width) + "," + printf_value(height) + "\n";
  for (std::vector<std::uint8_t> line : palette_lines) {
    line.resize(256, 0);
    csv += printf_line(line);
  }
  for (const auto& row : rows) csv += printf_line(row);
  return csv;
}

// The formatter's text: printf's "%d" and "," for each value.
inline std::string printf_values(const std::vector<std::uint8_t>& values) {
  std::string text;
  for (const std::uint8_t value : values) text += printf_value(value) + ",";
  return text;
}

}  // namespace test
