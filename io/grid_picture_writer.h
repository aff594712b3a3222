// A picture writer that hands the sheet's lines to a grid writer: how gridpal writes a
// workbook again, with fresh colours, from the sheet it read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/grid_writer.h"
#include "io/picture_writer.h"

class GridPictureWriter : public PictureWriter {
 public:
  explicit GridPictureWriter(GridWriter& grid) : grid_(grid) {}

  // Line 1 as it was read (the top-down marker where the rows run from the top, the alpha
  // marker where there is an alpha line), then the palette lines.
  void write_start(std::int32_t width, std::int32_t height, const PaletteLines& palette,
                   bool rows_from_top) override {
    width_ = width > 0 ? static_cast<std::size_t>(width) : 0;
    grid_.write_size_line(width, height, {rows_from_top, palette.alpha != nullptr});
    grid_.write_values_line(palette.blue, 256);
    grid_.write_values_line(palette.green, 256);
    grid_.write_values_line(palette.red, 256);
    if (palette.alpha != nullptr) grid_.write_values_line(palette.alpha, 256);
  }

  void write_row(const std::uint8_t* pixels) override { grid_.write_values_line(pixels, width_); }

  bool finish() override { return grid_.finish(); }

 private:
  GridWriter& grid_;
  std::size_t width_ = 0;
};
