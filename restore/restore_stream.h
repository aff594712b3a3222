// The way back from the CSV text into the bitmap writer, once line 1 has passed: the palette
// lines, the pixel rows and what follows them. Nothing here touches a file or the console; the
// row counter is a function it is given.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_writer.h"
#include "csv/csv_reader.h"

// Told of pixel rows as they are read, in order: `count` rows from the 1-based `first`. A row
// with a problem is told too, before the problem is returned.
using RowCounter = void (*)(std::int64_t first, std::int64_t count);

// The order in which the sheet's pixel rows go to the bitmap, once line 1 is read: the last
// first where they run from the top (the top-down marker) and the height says the bitmap
// stores them bottom row first.
BitmapWriter::RowOrder row_order(const CsvReader& sheet, std::int32_t height);

// Reads lines 2 to 4 (and the alpha line, where line 1 says there is one) and writes the start
// of the picture, then reads and writes each of the height's rows (-height of them for a
// negative height), then reads the rest of the text, which must hold no value. False where the
// picture cannot be placed: at a problem that ends the reading, which sheet.problem()
// describes, or at the text's end where sheet.refused_cells() holds cells; the writer then
// holds a part of the picture (no row after the first refused cell).
bool restore_stream(CsvReader& sheet, PictureWriter& writer, std::int32_t width,
                    std::int32_t height, RowCounter counter);
