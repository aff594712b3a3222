// The five row filters undone, and rows of packed samples and colours taken apart: what a PNG
// reader does to each row after inflating it.
#pragma once

#include <cstddef>
#include <cstdint>

// Undoes filter type `filter` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) on the `size` bytes of
// `row`, in place, against `prior`, the unfiltered row above (all zero above a first row);
// `pixel_bytes` is the distance to the byte on the left (1 where a pixel is less than a byte).
// False for a filter type past 4.
bool unfilter_row(unsigned filter, unsigned char* row, const unsigned char* prior, std::size_t size,
                  std::size_t pixel_bytes);

// The first `count` samples of `depth` bits (1, 2, 4 or 8), packed from the highest bits of
// each byte, one to a byte of `out`.
void unpack_samples(const unsigned char* row, std::size_t count, unsigned depth, std::uint8_t* out);

// How a row of a colour-counted picture (truecolour, the alpha forms, 16-bit grey) becomes
// colours. A colour is red | green << 8 | blue << 16 | alpha << 24, each 8 bits: 16-bit
// samples give their high byte. A pixel whose samples equal `key` (tRNS, compared at the full
// depth) has alpha 0.
struct ColourForm {
  unsigned colour_type = 0;
  unsigned depth = 8;
  bool keyed = false;
  std::uint16_t key[3] = {};  // grey, or red, green and blue
};

constexpr std::uint32_t pack_colour(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
  return static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
         static_cast<std::uint32_t>(blue) << 16 | static_cast<std::uint32_t>(alpha) << 24;
}

// The colours of the first `count` pixels of `row`.
void row_colours(const unsigned char* row, std::size_t count, const ColourForm& form,
                 std::uint32_t* out);
