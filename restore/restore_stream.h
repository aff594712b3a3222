// The way back from the CSV text into the bitmap writer, once line 1 has passed: the palette
// lines, the pixel rows and what follows them. Nothing here touches a file or the console; the
// row counter is a function it is given.
#pragma once

#include <cstdint>

#include "restore/bitmap_writer.h"
#include "restore/sheet_reader.h"

// Told before each pixel row is read: its 1-based number.
using RowCounter = void (*)(std::int64_t row);

// Reads lines 2 to 4 and writes the headers and the palette, then reads and writes each of the
// height's rows (-height of them for a negative height), then reads the rest of the text,
// which must hold no value. False at the first problem, which sheet.problem() describes; the
// writer then holds a part of the bitmap.
bool restore_stream(SheetReader& sheet, BitmapWriter& writer, std::int32_t width,
                    std::int32_t height, RowCounter counter);
