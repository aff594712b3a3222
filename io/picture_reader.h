// What a reader of a picture format other than the bitmap (PNG, GIF) hands the conversion
// run: the size, a palette of up to 256 entries with their alpha, and the rows as palette
// numbers, the top row first. The run never sees chunks, filters or codes; the reader never
// sees the CSV.
#pragma once

#include <cstdint>

struct PictureInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, counted from the top
  // The palette: entries 0 to entries - 1 are the picture's; the others are 0 and opaque.
  std::uint8_t red[256] = {};
  std::uint8_t green[256] = {};
  std::uint8_t blue[256] = {};
  std::uint8_t alpha[256] = {};  // 255 opaque, 0 fully transparent
  int entries = 0;
  bool has_alpha = false;  // some entry of the palette is not fully opaque
};

enum class PictureProblem {
  none,
  broken,            // cut short, a wrong check value, an unknown critical part, bad image data
  too_wide,          // wider than a spreadsheet's 16384 columns
  too_many_colours,  // a picture without a palette of more than 256 colours
  unsupported,       // a form the format defines that this reader does not take
  scratch_failed,    // the scratch file that holds the rows could not be made or written
};

// The most distinct colours a reader counts of a picture that has more than 256.
constexpr int colour_count_cap = 65536;

class PictureReader {
 public:
  virtual ~PictureReader() = default;

  // Reads what comes before the first row. `colours` is set for too_many_colours: how many
  // the picture has, counted as far as the reader's cap (colour_count_cap: "at least" there).
  virtual PictureProblem open(int& colours) = 0;

  // After open(): the size and the palette.
  virtual const PictureInfo& info() const = 0;

  // The next row, top row first: `width` palette numbers. False where the data is broken;
  // every row after that is false too.
  virtual bool next_row(std::uint8_t* row) = 0;

  // After the last row: how many images follow the one read, which were left (an
  // animation's other frames), reading on to the file's end to count them.
  virtual int images_left() { return 0; }
};
