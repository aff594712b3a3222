// What a file is, told by its first bytes: a bitmap, or a workbook or a picture given in the
// place of a CSV or of a bitmap by mistake.
#pragma once

#include <cstddef>
#include <string>

enum class FileKind { text, zip, ole2_workbook, bitmap, png, gif, jpeg };

// Enough first bytes for every signature that file_kind checks.
constexpr std::size_t signature_size = 18;

// What the first `size` bytes of a file (signature_size, or fewer where the file is shorter)
// say it is. Only a whole signature counts, with the bytes after it that no text holds where
// the signature itself is letters (BM, GIF87a): a CSV that starts with those letters is text.
FileKind file_kind(const unsigned char* bytes, std::size_t size);

// What an existing file that a run would write over is, told by its first bytes: a kind
// file_kind tells, an empty file, an OpenDocument spreadsheet (a zip whose first member, its
// "mimetype", says so), or a file that holds bytes no text holds (binary).
enum class ExistingKind {
  none,
  empty,
  text,
  binary,
  zip,
  ods,
  ole2_workbook,
  bitmap,
  png,
  gif,
  jpeg
};

// What the file `name` is: none where it is no regular file (nothing of that name, a folder,
// a terminal, a pipe, a device) or cannot be read.
ExistingKind existing_file_kind(const std::string& name);

// Enough first bytes for existing_kind.
constexpr std::size_t existing_start_size = 512;

// What the first `size` bytes of an existing file (existing_start_size, or fewer where the
// file is shorter) say it is.
ExistingKind existing_kind(const unsigned char* bytes, std::size_t size);

// The text that names `kind` (one of msg::kind): a zip named as an Excel workbook where
// `excel_workbook`.
const char* kind_name(ExistingKind kind, bool excel_workbook);
