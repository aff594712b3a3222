// Where gridpal's sheet goes: a bitmap or a PNG, chosen by the run. The rows are given in the
// sheet's order; the writer puts them in its format's.
#pragma once

#include <cstdint>

// The palette lines of a sheet: 256 values each; alpha null where the sheet has no alpha line
// (every entry opaque).
struct PaletteLines {
  const std::uint8_t* blue;
  const std::uint8_t* green;
  const std::uint8_t* red;
  const std::uint8_t* alpha;
};

class PictureWriter {
 public:
  virtual ~PictureWriter() = default;

  // The size as line 1 gives it (a negative height: the rows run from the top) and the
  // palette. `rows_from_top`: the rows given run from the picture's top row down, as the
  // top-down marker says.
  virtual void write_start(std::int32_t width, std::int32_t height, const PaletteLines& palette,
                           bool rows_from_top) = 0;

  // The next of the sheet's pixel rows: the width's palette numbers.
  virtual void write_row(const std::uint8_t* pixels) = 0;

  // Writes out what is collected and waits for every write. True when all succeeded.
  virtual bool finish() = 0;
};
