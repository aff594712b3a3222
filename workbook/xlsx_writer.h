// Writes palgrid's lines as an Excel workbook (.xlsx) of one sheet, laid out as SheetWriter
// says. The sheet shows the picture: every palette entry has one conditional format over the
// pixel cells, "equal to n: entry n's colour" (the colour rows 2 to 4 hold as the sheet is
// written), so that a cell takes its new colour as soon as any number from 0 to 255 is typed
// in; the palette's columns show their colours too. The palette and pixel cells take only
// whole numbers from 0 to 255 as they are typed. The cells are square, and rows 1 to 4 stay
// in view. The styles, which name the entries' colours, follow the sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_sink.h"
#include "workbook/sheet_writer.h"

// True when the sheet of a picture `width` wide (0 or more) with `pixel_rows` rows may take
// 4 GiB or more of XML, before or after deflate: its zip member then takes the Zip64 sizes.
bool sheet_needs_zip64(std::int32_t width, std::int64_t pixel_rows);

class XlsxWriter : public SheetWriter {
 public:
  explicit XlsxWriter(ByteSink& sink, std::size_t scratch_read = scratch_read_size);

 private:
  void begin_sheet() override;
  void write_palette_row(std::int64_t number, const std::uint8_t* values,
                         std::size_t count) override;
  void write_pixel_row(std::int64_t number, const std::uint8_t* values, std::size_t count) override;
  void end_sheet() override;

  void begin_row(std::int64_t number);
  void end_row();
  std::string rules() const;
  std::string styles() const;
};
