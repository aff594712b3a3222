// Builds bitmap files byte by byte, so that each test shows the bytes that matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

inline void put_le16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

inline void put_le32(std::string& out, std::uint32_t value) {
  put_le16(out, value & 0xFFFF);
  put_le16(out, value >> 16);
}

struct HeaderSpec {
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bit_count = 8;
  std::uint32_t clr_used = 0;
  std::uint32_t compression = 0;
  std::uint32_t off_bits = 0;    // bfOffBits: 0, or where the pixels start
  std::uint32_t info_size = 40;  // biSize
};

// The 14-byte BITMAPFILEHEADER, then the info header that info_size names: for 12, OS/2 1.x's
// BITMAPCOREHEADER (16-bit width and height, no biCompression or biClrUsed); for less than 40,
// the BITMAPINFOHEADER cut to info_size bytes, as a shortened OS/2 2.x header; for more than
// 40, the BITMAPINFOHEADER and the header's further info_size - 40 bytes (masks and colour
// space, all 0xEE here).
inline std::string header_bytes(const HeaderSpec& fields) {
  std::string out = "BM";
  put_le32(out, 0);  // bfSize
  put_le32(out, 0);  // bfReserved1, bfReserved2
  put_le32(out, fields.off_bits);
  std::string info;
  put_le32(info, fields.info_size);
  if (fields.info_size == 12) {
    put_le16(info, static_cast<std::uint32_t>(fields.width));
    put_le16(info, static_cast<std::uint32_t>(fields.height));
    put_le16(info, 1);  // bcPlanes
    put_le16(info, fields.bit_count);
    return out + info;
  }
  put_le32(info, static_cast<std::uint32_t>(fields.width));
  put_le32(info, static_cast<std::uint32_t>(fields.height));
  put_le16(info, 1);  // biPlanes
  put_le16(info, fields.bit_count);
  put_le32(info, fields.compression);
  put_le32(info, 0);  // biSizeImage
  put_le32(info, 0);  // biXPelsPerMeter
  put_le32(info, 0);  // biYPelsPerMeter
  put_le32(info, fields.clr_used);
  put_le32(info, 0);  // biClrImportant
  if (fields.info_size < 40) info.resize(fields.info_size);
  if (fields.info_size > 40) info.append(fields.info_size - 40, '\xEE');
  return out + info;
}

struct Rgb {
  std::uint8_t blue, green, red;
};

// Palette entries of `entry_size` bytes: blue, green, red, then for an RGBQUAD (4) the
// rgbReserved byte, which is dropped.
inline std::string palette_bytes(const std::vector<Rgb>& entries, std::size_t entry_size = 4) {
  std::string out;
  for (const Rgb& e : entries) {
    out.push_back(static_cast<char>(e.blue));
    out.push_back(static_cast<char>(e.green));
    out.push_back(static_cast<char>(e.red));
    if (entry_size == 4) out.push_back('\x77');
  }
  return out;
}

// OS/2 1.x's palette: RGBTRIPLEs, three bytes an entry.
inline std::string core_palette_bytes(const std::vector<Rgb>& entries) {
  return palette_bytes(entries, 3);
}

// The palette as the CSV's lines 2 to 4 give it: its blue, green and red components.
inline std::vector<std::vector<std::uint8_t>> palette_components(const std::vector<Rgb>& entries) {
  std::vector<std::vector<std::uint8_t>> lines(3);
  for (const Rgb& e : entries) {
    lines[0].push_back(e.blue);
    lines[1].push_back(e.green);
    lines[2].push_back(e.red);
  }
  return lines;
}

// Pixel bytes followed by `padding` filler bytes.
inline std::string row_bytes(const std::vector<std::uint8_t>& pixels, int padding,
                             char filler = '\0') {
  std::string out(pixels.begin(), pixels.end());
  out.append(static_cast<std::size_t>(padding), filler);
  return out;
}

// The 2 x 2 image: palette 0 black, 1 white; bottom row 1 0, top row 0 1.
inline std::string two_by_two_bitmap() {
  HeaderSpec fields;
  fields.clr_used = 2;
  fields.off_bits = 62;
  return header_bytes(fields) + palette_bytes({{0, 0, 0}, {255, 255, 255}}) + row_bytes({1, 0}, 2) +
         row_bytes({0, 1}, 2);
}

// 16384 x 40 pixels: a CSV of about 2.4 MB, written in several blocks.
inline std::string wide_bitmap() {
  HeaderSpec fields;
  fields.width = 16384;
  fields.height = 40;
  fields.clr_used = 1;
  std::string bitmap = header_bytes(fields) + palette_bytes({{1, 2, 3}});
  for (int row = 0; row < fields.height; ++row) {
    std::vector<std::uint8_t> pixels(16384);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(row));
    }
    bitmap += row_bytes(pixels, 0);
  }
  return bitmap;
}

// Only a header: `height` rows of width 0 and one palette entry, all missing from the file.
inline std::string empty_rows_header(std::int32_t height) {
  HeaderSpec fields;
  fields.width = 0;
  fields.height = height;
  fields.clr_used = 1;
  return header_bytes(fields);
}

}  // namespace test
