// The conversion from a byte source into the CSV writer, once the header has passed the
// checks: the size line, the palette lines and the pixel rows, plain or RLE8. Nothing here
// touches a file or the console; the row counter is a function it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap_reader.h"
#include "io/byte_source.h"
#include "io/grid_writer.h"
#include "io/picture_reader.h"

// A step of pixel rows takes at most about this many bytes of them (a wider row goes alone),
// so that narrow rows go many to a call.
constexpr std::size_t row_step_bytes = 4096;

// How many rows of `row_bytes` bytes each go in one step: at least one.
std::size_t rows_per_step(std::size_t row_bytes);

// Told before each step of pixel rows: the 1-based number of its first row, and its rows.
using RowProgress = void (*)(std::int64_t first, std::int64_t count);

// CSV line 1, the palette read and written as lines 2 to 4, any gap up to bfOffBits dropped,
// then every pixel row in file order: RLE8 rows for biCompression 1, plain rows for every
// other value.
void convert_stream(const HeaderFields& header, ByteReader& reader, GridWriter& writer,
                    RowProgress progress);

// A picture that is no bitmap, once open: line 1 with the top-down marker (its rows come top
// row first) and, where it has transparency, the alpha marker; the palette lines, the alpha
// line, then every row. False where a row is broken: the writer then holds a part of it all.
bool convert_picture(PictureReader& reader, GridWriter& writer, RowProgress progress);

// CSV lines 2 to 4: the blue, green and red components of palette entries 0 to 255.
void write_palette_lines(GridWriter& writer, const PaletteTables& palette);

// Copies `rows` pixel rows of a bitmap `width` pixels wide into one line each: each row's
// pixels, then its row_padding filler bytes, read and dropped, a step of rows at a time.
void write_pixel_rows(ByteReader& reader, GridWriter& writer, std::int32_t width, std::int64_t rows,
                      RowProgress progress);

// Decodes `rows` pixel rows of an RLE8 bitmap `width` pixels wide (see Rle8Rows) into one
// line each, a step of rows at a time.
void write_rle8_rows(ByteReader& reader, GridWriter& writer, std::int32_t width, std::int64_t rows,
                     RowProgress progress);
