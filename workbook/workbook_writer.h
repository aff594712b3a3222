// Writes palgrid's lines as an Excel workbook (.xlsx) of one sheet, one number a cell, in the
// CSV's layout: row 1 the width and the height, rows 2 to 4 the palette's blue, green and red,
// then the pixel rows, but always from the picture's top row down, so that the sheet shows the
// picture upright; C1 holds the top-down marker that says so. The sheet shows the picture: every
// palette entry has one conditional format over the pixel cells, "equal to n: entry n's colour"
// (the colour rows 2 to 4 hold as the sheet is written), so that a cell takes its new colour as
// soon as any number from 0 to 255 is typed in; the palette's columns show their colours too. The
// palette and pixel cells take only whole numbers from 0 to 255 as they are typed. The cells are
// square, and rows 1 to 4 stay in view.
//
// The sheet's XML is made row by row and deflated into the zip as it is made, in constant
// memory; the styles, which name the entries' colours, follow it. The rows of a bitmap stored
// bottom row first wait in a scratch file, and are made from its end back when they are all
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

class WorkbookWriter : public GridWriter {
 public:
  // The most bytes of pixel rows read back from the scratch file at a time.
  static constexpr std::size_t scratch_read_size = std::size_t{256} * 1024;

  // `scratch_read`: scratch_read_size, but where a test reads back a few rows at a time.
  explicit WorkbookWriter(ByteSink& sink, std::size_t scratch_read = scratch_read_size);
  ~WorkbookWriter() override;

  void write_size_line(std::int32_t width, std::int32_t height) override;
  void write_values_line(const std::uint8_t* values, std::size_t count) override;
  void write_values_lines(const std::uint8_t* values, std::size_t count, std::size_t stride,
                          std::size_t lines) override;
  bool finish() override;

 private:
  void write_fixed_member(const char* name, const std::string& text);
  void write_row(const std::uint8_t* values, std::size_t count);
  void keep_row(const std::uint8_t* values, std::size_t count);  // in the scratch file
  bool write_kept_rows();  // the scratch file's rows, last first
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

  // The pixel rows of a bitmap stored bottom row first, until finish().
  struct ScratchClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::size_t scratch_read_;
  bool reversed_ = false;
  std::unique_ptr<std::FILE, ScratchClose> scratch_;
  std::int64_t kept_rows_ = 0;
  bool scratch_failed_ = false;
};
