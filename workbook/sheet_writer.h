// What palgrid's two workbook formats share as they write their sheet: one number a cell, in
// the CSV's layout (row 1 the width, the height and the top-down marker, rows 2 to 4 the
// palette's blue, green and red), then the pixel rows always from the picture's top row down,
// so that the sheet shows the picture upright. The rows of a bitmap stored bottom row first
// wait in a scratch file and are made from its end back once they are all there. The sheet's
// XML is made row by row in a buffer and deflated into the zip as it is made, in constant
// memory; each format gives its own texts for the parts, the rows and the cells.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "io/byte_sink.h"
#include "io/grid_writer.h"
#include "workbook/cell_names.h"
#include "workbook/zip_writer.h"

// The pixel rows a sheet holds: its first four rows hold the size and the palette.
constexpr std::int64_t max_workbook_rows = sheet_max_rows - 4;

// The workbook format a target's name asks for: .xlsx or .ods at its end, in any case.
enum class WorkbookKind { none, xlsx, ods };
WorkbookKind workbook_kind(const std::string& name);

// What the spreadsheet says when a value that is no whole number from 0 to 255 is typed into
// the palette or a pixel cell, in UTF-8.
constexpr char validation_title[] = "パレット番号";  // "palette number"
constexpr char validation_message[] =
    "0から255までの整数を入力してください。";  // "Type a whole number from 0 to 255."

// What the spreadsheet shows on a palette cell when it is selected: that a changed entry is
// marked, and how the pixel cells take its new colour.
constexpr char palette_title[] = "パレット";  // "palette"
constexpr char palette_prompt[] =
    "値を変えたセルには斜線の印が付きます。画素のセルは元の色のままです。新しい色にするには、"
    "gridpalでこのブックを新しいブックに書き直します（gridpal 編集したブック 新しいブック）。";
// "A changed cell is marked with a hatch. The pixel cells keep the old colour. For the new
// colours, gridpal writes this workbook again as a new one (gridpal EDITED NEW)."

// The marks that come before the entries' colours: a cell that holds no whole number from 0
// to 255 (a paste, a text, an empty cell), whose colour no rule can show; and a palette cell
// whose value is not the one palgrid wrote, whose entry the pixel cells still show in the old
// colour. `cell` is the cell the formula is written for, relative to the rule's range; the
// Excel form separates arguments with ",", the OpenDocument form with ";" and names cells as
// "[.A5]".
std::string refused_formula(const std::string& cell, bool opendocument);
std::string changed_formula(const std::string& cell, const std::uint8_t (&written)[3],
                            bool opendocument);

// What the spreadsheet shows on C1, the top-down marker's cell: when the cell is selected (a
// title and a message), and when another text is typed into it, in UTF-8. The cell takes
// only the word.
constexpr char marker_title[] = "top-down";
constexpr char marker_prompt[] =
    "画素の行が画像の上から並んでいることを示す語です。消すと、gridpalで戻した画像の上下が逆"
    "になります。";  // "The word says that the pixel rows run from the picture's top. Deleted,
                     // the picture gridpal gives back is upside down."
constexpr char marker_error[] = "C1に書けるのはtop-downだけです。";  // "C1 may hold only top-down."

// A cell of a value from 0 to 255 as a format writes it, made once, with room for a copy of
// `Copy` bytes: the loop copies the whole room and moves on by `size`.
template <std::size_t Copy>
struct CellText {
  char text[Copy];
  std::uint8_t size;
};

// The texts of the 256 cells of a format, made once from `format`, whose one conversion is
// the value.
template <std::size_t Copy>
std::array<CellText<Copy>, 256> cell_texts_of(const char* format) {
  std::array<CellText<Copy>, 256> cells{};
  for (int value = 0; value < 256; ++value) {
    CellText<Copy>& cell = cells[static_cast<std::size_t>(value)];
    const int size = std::snprintf(cell.text, sizeof cell.text, format, value);
    cell.size = static_cast<std::uint8_t>(size);
  }
  return cells;
}

class SheetWriter : public GridWriter {
 public:
  // The most bytes of pixel rows read back from the scratch file at a time.
  static constexpr std::size_t scratch_read_size = std::size_t{256} * 1024;

  ~SheetWriter() override;

  void write_size_line(std::int32_t width, std::int32_t height, SizeLineWords words) final;
  void write_values_line(const std::uint8_t* values, std::size_t count) final;
  void write_values_lines(const std::uint8_t* values, std::size_t count, std::size_t stride,
                          std::size_t lines) final;
  bool finish() final;
  bool scratch_failed() const final { return scratch_failed_; }

 protected:
  // `scratch_read`: scratch_read_size, but where a test reads back a few rows at a time.
  SheetWriter(ByteSink& sink, std::size_t scratch_read);

  // The format's parts before the sheet, the sheet's start and row 1 (the size, the marker).
  virtual void begin_sheet() = 0;
  // Row `number` (2 to 4): a palette line.
  virtual void write_palette_row(std::int64_t number, const std::uint8_t* values,
                                 std::size_t count) = 0;
  // Pixel row `number` (from 5), `count` cells: the row's start, then put_cells, its end.
  virtual void write_pixel_row(std::int64_t number, const std::uint8_t* values,
                               std::size_t count) = 0;
  // The rest of the sheet after its last row, and the parts after it.
  virtual void end_sheet() = 0;

  // The cells of `values` from the table of their texts, `longest` bytes at most each.
  template <std::size_t Copy>
  void put_cells(const std::array<CellText<Copy>, 256>& cells, std::size_t longest,
                 const std::uint8_t* values, std::size_t count);
  // The cells of `values`, each named: the `heads` of their columns (the first at
  // heads[0]), then `row`, the row's part of the name, then the texts of their values;
  // `longest` bytes at most each, the three parts together.
  template <std::size_t Head, std::size_t Row, std::size_t Copy>
  void put_named_cells(const CellText<Head>* heads, const CellText<Row>& row,
                       const std::array<CellText<Copy>, 256>& cells, std::size_t longest,
                       const std::uint8_t* values, std::size_t count);
  // A small member of the zip, whole: a part the format fixes, or one made at the end.
  void write_fixed_member(const char* name, const std::string& text);
  void reserve(std::size_t size);  // room for `size` more bytes of sheet XML, at most 64 KiB
  void append(const char* text, std::size_t size);
  void append(const std::string& text) { append(text.data(), text.size()); }
  void write_out();  // the sheet's XML so far, to the zip
  char* out() { return xml_.get() + used_; }
  void advance(std::size_t size) { used_ += size; }
  std::string pixel_range() const;  // "A5:X20", empty where there are no pixel cells
  // The last row before the pixel rows: 4, or 5 where row 5 holds the alpha values.
  std::int64_t last_palette_row() const { return alpha_ ? 5 : 4; }

  ZipWriter zip_;
  std::int32_t line_width_ = 0;  // as line 1 gives it
  std::int32_t width_ = 0;       // the cells of a pixel row: 0 for a negative width
  std::int32_t height_ = 0;
  std::int64_t pixel_rows_ = 0;
  std::uint8_t palette_[3][256] = {};    // blue, green, red, as rows 2 to 4 hold them
  bool alpha_ = false;                   // row 5 holds the entries' alpha values, D1 says so
  std::uint8_t alpha_values_[256] = {};  // as row 5 holds them: 255 where there is no row 5

 private:
  static constexpr std::size_t xml_capacity = std::size_t{256} * 1024;
  static constexpr std::size_t xml_slack = 256;  // a cell's copy may write past its end

  void write_row(const std::uint8_t* values, std::size_t count);
  void keep_row(const std::uint8_t* values, std::size_t count);  // in the scratch file
  bool write_kept_rows();  // the scratch file's rows, last first

  std::unique_ptr<char[]> xml_;  // sheet XML not yet handed to the zip
  std::size_t used_ = 0;
  std::int64_t row_ = 0;  // the last row made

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

template <std::size_t Copy>
void SheetWriter::put_cells(const std::array<CellText<Copy>, 256>& cells, std::size_t longest,
                            const std::uint8_t* values, std::size_t count) {
  static_assert(Copy <= xml_slack, "a cell's copy must fit in the slack");
  // As many cells as surely fit go in a loop without a check of the room.
  for (std::size_t done = 0; done < count;) {
    reserve(longest * 64);
    const std::size_t fitting = std::min(count - done, (xml_capacity - used_) / longest);
    char* to = out();
    for (std::size_t i = done; i < done + fitting; ++i) {
      const CellText<Copy>& cell = cells[values[i]];
      std::memcpy(to, cell.text, Copy);
      to += cell.size;
    }
    used_ = static_cast<std::size_t>(to - xml_.get());
    done += fitting;
  }
}

template <std::size_t Head, std::size_t Row, std::size_t Copy>
void SheetWriter::put_named_cells(const CellText<Head>* heads, const CellText<Row>& row,
                                  const std::array<CellText<Copy>, 256>& cells, std::size_t longest,
                                  const std::uint8_t* values, std::size_t count) {
  static_assert(Head <= xml_slack && Row <= xml_slack && Copy <= xml_slack,
                "a part's copy must fit in the slack");
  for (std::size_t done = 0; done < count;) {
    reserve(longest * 64);
    const std::size_t fitting = std::min(count - done, (xml_capacity - used_) / longest);
    char* to = out();
    for (std::size_t i = done; i < done + fitting; ++i) {
      std::memcpy(to, heads[i].text, Head);
      to += heads[i].size;
      std::memcpy(to, row.text, Row);
      to += row.size;
      const CellText<Copy>& cell = cells[values[i]];
      std::memcpy(to, cell.text, Copy);
      to += cell.size;
    }
    used_ = static_cast<std::size_t>(to - xml_.get());
    done += fitting;
  }
}
