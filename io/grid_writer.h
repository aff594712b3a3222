// Where palgrid's lines go: the size line, the three palette lines, then one line per pixel
// row, in that order. A CSV writer makes them text lines; a workbook writer, sheet rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The word in line 1 after the size (cell C1) of a sheet whose pixel rows run from the
// picture's top row down, whatever order its bitmap stores them in: palgrid's workbook, which
// shows the picture upright. A cell and not metadata, so that it stays when a spreadsheet
// saves the sheet again, as a workbook or as CSV; without it the rows are the bitmap's own
// order, as in palgrid's CSV.
constexpr char top_down_marker[] = "top-down";

// The word in line 1 after the top-down marker (cell D1) of a sheet whose three palette
// lines are followed by a line of the 256 entries' alpha values, 0 fully transparent to 255
// opaque: a picture with transparency (a PNG's or a GIF's). Without it there is no such line,
// as in a bitmap's CSV.
constexpr char alpha_marker[] = "alpha";

// Whether `text` is the marker word `marker`, in any case ("Top-Down" typed back) and with
// blanks around it, as a CSV field may hold it.
inline bool is_marker_word(std::string_view text, const char* marker) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::string_view word(marker);
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

// The most cells that one refusal of a sheet lists, in the order read; the count of any more
// follows them.
constexpr std::size_t listed_refused_cells = 20;

// What line 1 says after the size.
struct SizeLineWords {
  bool rows_from_top = false;  // the rows are given top row first: top_down_marker in C1
  bool alpha = false;          // an alpha line follows the palette lines: alpha_marker in D1
};

class GridWriter {
 public:
  virtual ~GridWriter() = default;

  // Line 1: the width and the height, and `words`. Then the three palette lines, the alpha
  // line where words.alpha, and the pixel rows: in the bitmap's order, or top row first
  // where words.rows_from_top.
  virtual void write_size_line(std::int32_t width, std::int32_t height, SizeLineWords words) = 0;

  // One line of `count` values 0 to 255.
  virtual void write_values_line(const std::uint8_t* values, std::size_t count) = 0;

  // `lines` lines of `count` values each, the first at `values`, each next one `stride` bytes on.
  virtual void write_values_lines(const std::uint8_t* values, std::size_t count, std::size_t stride,
                                  std::size_t lines) = 0;

  // Writes out what is buffered and waits for every write: when it returns, no write is under
  // way. True when every write to the sink succeeded.
  virtual bool finish() = 0;

  // True when what failed was the scratch file that holds rows until they can be written,
  // not the sink.
  virtual bool scratch_failed() const { return false; }
};
