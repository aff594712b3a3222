// Writes palgrid's lines as an Excel workbook (.xlsx) of one sheet, one number a cell, in the
// CSV's layout: row 1 the width and the height, rows 2 to 4 the palette's blue, green and red,
// then the pixel rows. The sheet shows the picture: every palette entry has one conditional
// format over the pixel cells, "equal to n: entry n's colour" (the colour rows 2 to 4 hold as
// the sheet is written), so that a cell takes its new colour as soon as any number from 0 to
// 255 is typed in; the palette's columns show their colours too. The palette and pixel cells
// take only whole numbers from 0 to 255 as they are typed. The cells are square, and rows 1 to
// 4 stay in view.
//
// The sheet's XML is made row by row and deflated into the zip as it is made, in constant
// memory; the styles, which name the entries' colours, follow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/byte_sink.h"
#include "io/grid_writer.h"
#include "workbook/cell_names.h"
#include "workbook/zip_writer.h"

// The pixel rows a sheet holds: its first four rows hold the size and the palette.
constexpr std::int64_t max_workbook_rows = sheet_max_rows - 4;

// True when `name` ends in ".xlsx", in any case: palgrid then writes a workbook.
bool names_a_workbook(const std::string& name);

// True when the sheet of a picture `width` wide (0 or more) with `pixel_rows` rows may take
// 4 GiB or more of XML, before or after deflate: its zip member then takes the Zip64 sizes.
bool sheet_needs_zip64(std::int32_t width, std::int64_t pixel_rows);

class WorkbookWriter : public GridWriter {
 public:
  explicit WorkbookWriter(ByteSink& sink);
  ~WorkbookWriter() override;

  void write_size_line(std::int32_t width, std::int32_t height) override;
  void write_values_line(const std::uint8_t* values, std::size_t count) override;
  void write_values_lines(const std::uint8_t* values, std::size_t count, std::size_t stride,
                          std::size_t lines) override;
  bool finish() override;

 private:
  void write_fixed_member(const char* name, const std::string& text);
  void begin_row();
  void reserve(std::size_t size);  // room for `size` more bytes of sheet XML
  void write_out();
  void append(const std::string& text);
  std::string rules() const;
  std::string styles() const;

  ZipWriter zip_;
  std::unique_ptr<char[]> xml_;  // sheet XML not yet handed to the zip
  std::size_t used_ = 0;
  std::int64_t row_ = 0;  // the last row begun
  std::int32_t width_ = 0;
  std::int64_t pixel_rows_ = 0;
  std::uint8_t palette_[3][256] = {};  // blue, green, red, as rows 2 to 4 hold them
};
