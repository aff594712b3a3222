/*
 * Undoes a PNG row's filter in place, then takes the row apart into palette samples or packed
 * 32-bit colours. unfilter_row has to run first, since the other functions expect plain sample
 * bytes. After it, unpack_samples serves depths of 1 to 8 bits and row_colours picks a loop by
 * colour type and depth. Nothing is kept between calls: the row above, the depth and the key all
 * come from the caller.
 */
#include "png/png_filters.h"

#include <cstdlib>
#include <cstring>

#include "png/png_layout.h"

namespace {

// The sum wraps modulo 256, as PNG's filters require: 250 + 10 gives 4.
inline unsigned char add(unsigned value, unsigned more) {
  return static_cast<unsigned char>(value + more);
}

// The neighbour (left a, above b, above left c) nearest to a + b - c, ties to a, then b.
inline unsigned paeth(int a, int b, int c) {
  // With p = a + b - c, the distances |p - a|, |p - b| and |p - c| reduce to these three. For a =
  // 10, b = 20, c = 12 they are 8, 2 and 6, so b is chosen.
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int nearer = pb <= pc ? b : c;
  return static_cast<unsigned>(pa <= pb && pa <= pc ? a : nearer);
}

}  // namespace

bool unfilter_row(unsigned filter, unsigned char* row, const unsigned char* prior, std::size_t size,
                  std::size_t pixel_bytes) {
  // The bytes with no left neighbour, capped at the row's size so that the loops over them stay
  // inside a very short row.
  const std::size_t first = pixel_bytes < size ? pixel_bytes : size;
  switch (filter) {
    case 0:
      return true;
    case 1:
      // Must run left to right: the byte on the left has to be unfiltered already. The first pixel
      // has none and stays as it is.
      for (std::size_t i = pixel_bytes; i < size; ++i) row[i] = add(row[i], row[i - pixel_bytes]);
      return true;
    case 2:
      for (std::size_t i = 0; i < size; ++i) row[i] = add(row[i], prior[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < first; ++i) row[i] = add(row[i], prior[i] >> 1U);
      for (std::size_t i = pixel_bytes; i < size; ++i) {
        // Added as unsigned, so the ninth bit survives until the halving: 200 and 100 give 150,
        // not 22.
        row[i] = add(row[i], (static_cast<unsigned>(row[i - pixel_bytes]) + prior[i]) >> 1U);
      }
      return true;
    case 4:
      // With nothing on the left, the nearest of (0, b, 0) is b.
      for (std::size_t i = 0; i < first; ++i) row[i] = add(row[i], prior[i]);
      for (std::size_t i = pixel_bytes; i < size; ++i) {
        row[i] = add(row[i], paeth(row[i - pixel_bytes], prior[i], prior[i - pixel_bytes]));
      }
      return true;
    default:
      return false;
  }
}

void unpack_samples(const unsigned char* row, std::size_t count, unsigned depth,
                    std::uint8_t* out) {
  if (depth == 8) {
    std::memcpy(out, row, count);
    return;
  }
  const unsigned per_byte = 8 / depth;
  const unsigned mask = (1U << depth) - 1;
  for (std::size_t x = 0; x < count; ++x) {
    // For depth 2 and x = 5 the sample is in byte 1, at place 5 % 4 = 1, so the shift is 8 - 2 * 2
    // = 4.
    const unsigned shift = 8 - depth * (static_cast<unsigned>(x % per_byte) + 1);
    out[x] = static_cast<std::uint8_t>(row[x / per_byte] >> shift & mask);
  }
}

namespace {

void grey_colours(const unsigned char* row, std::size_t count, const ColourForm& form,
                  std::uint32_t* out) {
  // Only 16-bit grey is colour-counted: 1 to 8 bits are the grey ramp.
  for (std::size_t x = 0; x < count; ++x) {
    const unsigned char* p = row + 2 * x;
    const unsigned grey = p[0];
    // Compared on all 16 bits although the colour keeps only the high byte: of 0x1234 and 0x1235,
    // which give the same grey, only one can match the key.
    const bool clear = form.keyed && (p[0] << 8 | p[1]) == form.key[0];
    out[x] = pack_colour(grey, grey, grey, clear ? 0 : 255);
  }
}

void truecolour_colours(const unsigned char* row, std::size_t count, const ColourForm& form,
                        std::uint32_t* out) {
  if (form.depth == 8) {
    for (std::size_t x = 0; x < count; ++x) {
      const unsigned char* p = row + 3 * x;
      const bool clear =
          form.keyed && p[0] == form.key[0] && p[1] == form.key[1] && p[2] == form.key[2];
      out[x] = pack_colour(p[0], p[1], p[2], clear ? 0 : 255);
    }
    return;
  }
  for (std::size_t x = 0; x < count; ++x) {
    const unsigned char* p = row + 6 * x;
    const bool clear = form.keyed && (p[0] << 8 | p[1]) == form.key[0] &&
                       (p[2] << 8 | p[3]) == form.key[1] && (p[4] << 8 | p[5]) == form.key[2];
    out[x] = pack_colour(p[0], p[2], p[4], clear ? 0 : 255);
  }
}

void alpha_colours(const unsigned char* row, std::size_t count, const ColourForm& form,
                   std::uint32_t* out) {
  // 1 byte a sample at 8 bits, 2 at 16, of which the first is the high byte.
  const std::size_t step = form.depth / 8;
  if (form.colour_type == png_grey_alpha) {
    for (std::size_t x = 0; x < count; ++x) {
      const unsigned char* p = row + 2 * step * x;
      out[x] = pack_colour(p[0], p[0], p[0], p[step]);
    }
    return;
  }
  for (std::size_t x = 0; x < count; ++x) {
    const unsigned char* p = row + 4 * step * x;
    out[x] = pack_colour(p[0], p[step], p[2 * step], p[3 * step]);
  }
}

}  // namespace

void row_colours(const unsigned char* row, std::size_t count, const ColourForm& form,
                 std::uint32_t* out) {
  switch (form.colour_type) {
    case png_grey:
      grey_colours(row, count, form, out);
      break;
    case png_truecolour:
      truecolour_colours(row, count, form, out);
      break;
    // Whatever arrives here is read as having an alpha sample, and form.key is not consulted.
    default:
      alpha_colours(row, count, form, out);
      break;
  }
}
