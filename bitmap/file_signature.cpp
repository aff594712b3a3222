#include "bitmap/file_signature.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "bitmap/bitmap_layout.h"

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

}  // namespace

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
