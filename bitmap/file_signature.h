// What a file is, told by its first bytes: a bitmap, or a workbook or a picture given in the
// place of a CSV or of a bitmap by mistake.
#pragma once

#include <cstddef>

enum class FileKind { text, zip, ole2_workbook, bitmap, png, gif, jpeg };

// Enough first bytes for every signature that file_kind checks.
constexpr std::size_t signature_size = 18;

// What the first `size` bytes of a file (signature_size, or fewer where the file is shorter)
// say it is. Only a whole signature counts, with the bytes after it that no text holds where
// the signature itself is letters (BM, GIF87a): a CSV that starts with those letters is text.
FileKind file_kind(const unsigned char* bytes, std::size_t size);
