#include "bitmap/file_signature.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "bitmap/bitmap_layout.h"
#include "io/platform.h"
#include "text/messages.h"

namespace {

bool starts_with(const unsigned char* bytes, std::size_t size,
                 std::initializer_list<unsigned char> signature) {
  return size >= signature.size() && std::equal(signature.begin(), signature.end(), bytes);
}

// A byte that a CSV, in any encoding without a byte-order mark, never begins with.
bool binary_byte(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte >= 0x7F;
}

// "BM", then a biSize that the BMP formats define. Such a biSize has three zero bytes, which
// no text has. bfOffBits is not looked at: palgrid takes a bitmap whose bfOffBits is 0.
bool bitmap_header(const unsigned char* bytes, std::size_t size) {
  if (size < bi_size + 4 || !starts_with(bytes, size, {'B', 'M'})) return false;
  const std::uint32_t info_size = le32(bytes + bi_size);  // bfSize, bfReserved1, bfReserved2
                                                          // and bfOffBits are not looked at
  return info_size == core_header_size || (info_size >= 16 && info_size <= 64) ||
         info_size == 108 || info_size == largest_header_size;
}

// "GIF87a" or "GIF89a", then a logical screen descriptor: its seven bytes (width, height,
// flags, background, aspect) hold a byte that no text holds in every GIF but the rarest.
bool gif_header(const unsigned char* bytes, std::size_t size) {
  if (size < 13) return false;
  if (!starts_with(bytes, size, {'G', 'I', 'F', '8', '7', 'a'}) &&
      !starts_with(bytes, size, {'G', 'I', 'F', '8', '9', 'a'})) {
    return false;
  }
  return std::any_of(bytes + 6, bytes + 13, binary_byte);
}

// A stored first member named "mimetype" whose content is the OpenDocument spreadsheet's
// type, as every OpenDocument file begins.
bool opendocument_spreadsheet(const unsigned char* bytes, std::size_t size) {
  constexpr unsigned char name[] = {'m', 'i', 'm', 'e', 't', 'y', 'p', 'e'};
  constexpr char type[] = "application/vnd.oasis.opendocument.spreadsheet";
  constexpr std::size_t header_size = 30;  // a zip's local file header
  if (size < header_size) return false;
  const auto stored = static_cast<unsigned>(bytes[8] | bytes[9] << 8);
  const auto name_size = static_cast<std::size_t>(bytes[26] | bytes[27] << 8);
  const auto extra_size = static_cast<std::size_t>(bytes[28] | bytes[29] << 8);
  const std::size_t data = header_size + name_size + extra_size;
  return stored == 0 && name_size == sizeof name && size >= data + sizeof type - 1 &&
         std::equal(name, name + sizeof name, bytes + header_size) &&
         std::equal(type, type + sizeof type - 1, bytes + data);
}

// A control byte that no text holds: text has line ends, tabs, form feeds, the escapes of
// ISO-2022-JP and the end-of-file mark of old editors, and any byte from 0x80 (Shift_JIS,
// UTF-8).
bool control_byte(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' &&
         byte != 0x1A && byte != 0x1B;
}

}  // namespace

ExistingKind existing_kind(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return ExistingKind::empty;
  switch (file_kind(bytes, std::min(size, signature_size))) {
    case FileKind::zip:
      return opendocument_spreadsheet(bytes, size) ? ExistingKind::ods : ExistingKind::zip;
    case FileKind::ole2_workbook:
      return ExistingKind::ole2_workbook;
    case FileKind::bitmap:
      return ExistingKind::bitmap;
    case FileKind::png:
      return ExistingKind::png;
    case FileKind::gif:
      return ExistingKind::gif;
    case FileKind::jpeg:
      return ExistingKind::jpeg;
    case FileKind::text:
      break;
  }
  // Text in UTF-16 (a spreadsheet's "Unicode text") starts with its byte-order mark.
  if (size >= 2 &&
      ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    return ExistingKind::text;
  }
  return std::any_of(bytes, bytes + size, control_byte) ? ExistingKind::binary : ExistingKind::text;
}

ExistingKind existing_file_kind(const std::string& name) {
  unsigned char start[existing_start_size];
  std::size_t size = 0;
  if (!read_file_start(name, start, sizeof start, size)) return ExistingKind::none;
  return existing_kind(start, size);
}

const char* kind_name(ExistingKind kind, bool excel_workbook) {
  switch (kind) {
    case ExistingKind::none:
    case ExistingKind::empty:
    case ExistingKind::text:
      break;
    case ExistingKind::binary:
      return msg::kind::binary;
    case ExistingKind::zip:
      return excel_workbook ? msg::kind::xlsx : msg::kind::zip;
    case ExistingKind::ods:
      return msg::kind::ods;
    case ExistingKind::ole2_workbook:
      return msg::kind::xls;
    case ExistingKind::bitmap:
      return msg::kind::bitmap;
    case ExistingKind::png:
      return msg::kind::png;
    case ExistingKind::gif:
      return msg::kind::gif;
    case ExistingKind::jpeg:
      return msg::kind::jpeg;
  }
  return msg::kind::text;
}

FileKind file_kind(const unsigned char* bytes, std::size_t size) {
  if (starts_with(bytes, size, {'P', 'K', 3, 4})) return FileKind::zip;  // a local file header
  if (starts_with(bytes, size, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
    return FileKind::ole2_workbook;
  }
  if (bitmap_header(bytes, size)) return FileKind::bitmap;
  if (starts_with(bytes, size, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    return FileKind::png;
  }
  if (gif_header(bytes, size)) return FileKind::gif;
  if (starts_with(bytes, size, {0xFF, 0xD8, 0xFF})) return FileKind::jpeg;
  return FileKind::text;
}
