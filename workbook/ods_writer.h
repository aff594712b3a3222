// Writes palgrid's lines as an OpenDocument spreadsheet (.ods), Calc's own format, of one
// table laid out as SheetWriter says: the same cells as the Excel workbook, each entry's
// colour over the pixel cells by a conditional format "equal to n" (Calc's own form, over the
// pixel range), the palette's cells in their colours, whole numbers from 0 to 255 only in the
// palette and pixel cells, square cells and the rows above the pixel rows frozen. The pixel
// cells' style also holds the standard conditions, as Calc writes them beside its own form,
// and every cell its number as text and its font and alignment in its own style, for readers
// other than Calc. The print area is the pixel rows, on pages as wide as it. The "mimetype"
// member comes first and stored, as the format asks; the styles, which name the entries'
// colours, follow the table.
#pragma once

#include <cstddef>
#include <string>

#include "io/byte_sink.h"
#include "workbook/sheet_writer.h"

class OdsWriter : public SheetWriter {
 public:
  explicit OdsWriter(ByteSink& sink, std::size_t scratch_read = scratch_read_size);

 private:
  void begin_sheet() override;
  void write_palette_row(std::int64_t number, const std::uint8_t* values,
                         std::size_t count) override;
  void write_pixel_row(std::int64_t number, const std::uint8_t* values, std::size_t count) override;
  void end_sheet() override;

  void start_table();
  std::string palette_styles() const;
  std::string styles() const;

  std::string held_;  // row 1 and the palette's rows, until the table starts
  bool table_started_ = false;
};
