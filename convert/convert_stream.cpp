/*
 * Turns an opened image into CSV lines through a GridWriter: size line first, then palette lines,
 * then pixel rows. A bitmap's bytes are drawn from one ByteReader in file order, so header-driven
 * reads must follow each other exactly; other pictures hand over finished rows through a
 * PictureReader. The three row loops share in_steps, which reports progress and then has a
 * callback fill and write one batch. Batches hold as many rows as rows_per_step allows, in one
 * buffer reused from step to step.
 */
#include "convert/convert_stream.h"

#include <algorithm>
#include <cstddef>
#include <memory>

void convert_stream(const HeaderFields& header, ByteReader& reader, GridWriter& writer,
                    RowProgress progress) {
  // The size line takes header.height as it stands, while the row loops below count with
  // row_count(header).
  writer.write_size_line(header.width, header.height, {});
  PaletteTables palette;
  read_palette(reader, palette_count(header), palette, palette_entry_size(header));
  write_palette_lines(writer, palette);
  // Must come after the palette read and before the first row: the gap is counted from the
  // palette's end, and a wrong position here would shift every pixel.
  reader.skip(static_cast<std::size_t>(gap_before_pixels(header)));
  if (header.compression == bi_rle8) {
    write_rle8_rows(reader, writer, header.width, row_count(header), progress);
  } else {  // plain rows, GIMP's "bit fields" at 8 bits and unknown methods alike
    write_pixel_rows(reader, writer, header.width, row_count(header), progress);
  }
}

void write_palette_lines(GridWriter& writer, const PaletteTables& palette) {
  writer.write_values_line(palette.blue, palette_size);
  writer.write_values_line(palette.green, palette_size);
  writer.write_values_line(palette.red, palette_size);
}

namespace {

// Calls `convert_step(rows_in_step)` for steps of at most `step` rows, after telling
// `progress` of each, until one returns false. 64-bit, so that a height of 2147483647 ends
// after its last row. False when a step did.
template <typename ConvertStep>
bool in_steps(std::int64_t rows, std::size_t step, RowProgress progress, ConvertStep convert_step) {
  for (std::int64_t first = 1; first <= rows;) {
    // The last step shrinks to what is left: 1000 rows in steps of 819 give progress(1, 819), then
    // progress(820, 181). With no rows or a negative count, nothing is called.
    const auto step_rows =
        static_cast<std::size_t>(std::min(rows - first + 1, static_cast<std::int64_t>(step)));
    progress(first, static_cast<std::int64_t>(step_rows));
    if (!convert_step(step_rows)) return false;
    first += static_cast<std::int64_t>(step_rows);
  }
  return true;
}

// A negative width counts as 0 here, since a direct cast to size_t would wrap to a huge buffer
// size.
std::size_t pixels_of(std::int32_t width) {
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

}  // namespace

std::size_t rows_per_step(std::size_t row_bytes) {
  // The added 1 avoids dividing by zero for empty rows. Rows of 4 bytes go 4096 / 5 = 819 to a
  // step; rows of 5000 give 0, raised to 1.
  return std::max<std::size_t>(1, row_step_bytes / (row_bytes + 1));
}

void write_pixel_rows(ByteReader& reader, GridWriter& writer, std::int32_t width, std::int64_t rows,
                      RowProgress progress) {
  const std::size_t pixels = pixels_of(width);
  const std::size_t row_size = pixels + static_cast<std::size_t>(row_padding(width));
  const std::size_t step = rows_per_step(row_size);
  const std::unique_ptr<unsigned char[]> scratch(new unsigned char[step * row_size + 1]);
  in_steps(rows, step, progress, [&](std::size_t step_rows) {
    // Uses the pointer that take returns, which need not be scratch. The stride row_size is larger
    // than pixels by the filler, so the writer steps over it.
    writer.write_values_lines(reader.take(step_rows * row_size, scratch.get()), pixels, row_size,
                              step_rows);
    return true;
  });
}

bool convert_picture(PictureReader& reader, GridWriter& writer, RowProgress progress) {
  const PictureInfo& info = reader.info();
  writer.write_size_line(info.width, info.height, {true, info.has_alpha});
  writer.write_values_line(info.blue, palette_size);
  writer.write_values_line(info.green, palette_size);
  writer.write_values_line(info.red, palette_size);
  if (info.has_alpha) writer.write_values_line(info.alpha, palette_size);
  const std::size_t pixels = pixels_of(info.width);
  const std::size_t step = rows_per_step(pixels);
  const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[step * pixels + 1]);
  return in_steps(info.height, step, progress, [&](std::size_t step_rows) {
    for (std::size_t row = 0; row < step_rows; ++row) {
      // A broken row drops its whole step: rows decoded before it in this step are never written,
      // though progress has already announced them.
      if (!reader.next_row(rows.get() + row * pixels)) return false;
    }
    writer.write_values_lines(rows.get(), pixels, pixels, step_rows);
    return true;
  });
}

void write_rle8_rows(ByteReader& reader, GridWriter& writer, std::int32_t width, std::int64_t rows,
                     RowProgress progress) {
  const std::size_t pixels = pixels_of(width);
  const std::size_t step = rows_per_step(pixels);
  const std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[step * pixels + 1]);
  // Built once outside the steps, so decoding continues across step boundaries; rows must be asked
  // for in order.
  Rle8Rows decoder(reader, width);
  in_steps(rows, step, progress, [&](std::size_t step_rows) {
    for (std::size_t row = 0; row < step_rows; ++row) decoder.next(decoded.get() + row * pixels);
    writer.write_values_lines(decoded.get(), pixels, pixels, step_rows);
    return true;
  });
}
