// Writes palgrid's lines as an Excel workbook (.xlsx) of one sheet, laid out as SheetWriter
// says. The sheet shows the picture: every palette entry has one conditional format over the
// pixel cells, "equal to n: entry n's colour" (the colour rows 2 to 4 hold as the sheet is
// written), so that a cell takes its new colour as soon as any number from 0 to 255 is typed
// in; the palette's columns show their colours too. The palette and pixel cells take only
// whole numbers from 0 to 255 as they are typed. Every row and cell is named (r="B5"), as
// readers other than Excel and Calc need. The cells are square, the rows above the pixel rows
// stay in view, and the print area is the pixel rows, fitted to the page's width. The styles,
// which name the entries' colours, follow the sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

  using XlsxHead = CellText<16>;  // '<c r="XFD' at the longest
  std::vector<XlsxHead> heads_;   // each column's '<c r="AB', from column 1
  CellText<8> row_name_{};        // the row's number and the quote after it: '1048576"'
  std::size_t longest_cell_ = 0;
};
