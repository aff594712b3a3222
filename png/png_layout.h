// What a PNG's reader and writer share: the signature, the chunk names, the header's rules
// and the seven passes of Adam7. Every number in the file is big-endian, whatever the
// processor's own order.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint16_t be16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

constexpr unsigned char png_signature_bytes[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A chunk's type as the big-endian number of its four letters.
constexpr std::uint32_t chunk_type(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}
constexpr std::uint32_t chunk_ihdr = chunk_type("IHDR");
constexpr std::uint32_t chunk_plte = chunk_type("PLTE");
constexpr std::uint32_t chunk_idat = chunk_type("IDAT");
constexpr std::uint32_t chunk_iend = chunk_type("IEND");
constexpr std::uint32_t chunk_trns = chunk_type("tRNS");

// A chunk whose first letter is upper case is critical: a reader must know it.
constexpr bool is_critical(std::uint32_t type) { return (type & 0x20000000U) == 0; }

// The largest chunk length and image side the format allows.
constexpr std::uint32_t png_max_length = 0x7FFFFFFFU;

enum PngColourType : unsigned {
  png_grey = 0,
  png_truecolour = 2,
  png_indexed = 3,
  png_grey_alpha = 4,
  png_truecolour_alpha = 6,
};

// Samples per pixel of a colour type; 0 for a type the format does not define.
constexpr unsigned png_channels(unsigned colour_type) {
  switch (colour_type) {
    case png_grey:
    case png_indexed:
      return 1;
    case png_grey_alpha:
      return 2;
    case png_truecolour:
      return 3;
    case png_truecolour_alpha:
      return 4;
    default:
      return 0;
  }
}

// Whether the format allows `bit_depth` for `colour_type`.
constexpr bool png_depth_allowed(unsigned colour_type, unsigned bit_depth) {
  switch (colour_type) {
    case png_grey:
      return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 ||
             bit_depth == 16;
    case png_indexed:
      return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
    case png_truecolour:
    case png_grey_alpha:
    case png_truecolour_alpha:
      return bit_depth == 8 || bit_depth == 16;
    default:
      return false;
  }
}

// Adam7: pass p holds the pixels at x0 + i * dx, y0 + j * dy.
struct Adam7Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr Adam7Pass adam7_passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// How many of `size` pixels (a width or a height) a pass takes, starting at `start` and
// stepping by `step`.
constexpr std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

// The bytes of a row of `width` pixels of `bits_per_pixel`, without its filter byte.
constexpr std::size_t png_row_bytes(std::uint32_t width, unsigned bits_per_pixel) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(width) * bits_per_pixel + 7) / 8);
}
