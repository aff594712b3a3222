/* The independent decoder that bench/png_bench.py measures palgrid's PNG reading against:
 * decodes a PNG row by row in the PNG's own format (for an 8-bit palette PNG: one palette
 * number a pixel) and discards the rows, CRCs checked. With -DPNG_DECODE_LIBPNG it does the
 * same through libpng instead of libspng.
 *
 *     cc -O2 -o png_decode bench/png_decode.c $(pkg-config --cflags --libs spng)
 *     cc -O2 -DPNG_DECODE_LIBPNG -o png_decode_libpng bench/png_decode.c \
 *         $(pkg-config --cflags --libs libpng)
 *     png_decode in.png     (prints width, height and a checksum of the rows)
 *
 * Debian: apt-get install libspng-dev (or libpng-dev). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef PNG_DECODE_LIBPNG
#include <png.h>
#else
#include <spng.h>
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s in.png\n", argv[0]);
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (!file) {
    perror(argv[1]);
    return 1;
  }
  unsigned long sum = 0;
  uint32_t width, height;
#ifdef PNG_DECODE_LIBPNG
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "libpng: broken PNG\n");
    return 1;
  }
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_init_io(png, file);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t row_size = png_get_rowbytes(png, info);
  unsigned char* row = malloc(row_size);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, row, NULL);
      sum += row[y % row_size];
    }
  }
  png_read_end(png, NULL);
  png_destroy_read_struct(&png, &info, NULL);
#else
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_image_limits(ctx, 0x7fffffff, 0x7fffffff);
  spng_set_chunk_limits(ctx, (size_t)1 << 30, (size_t)1 << 30);
  spng_set_png_file(ctx, file);
  struct spng_ihdr ihdr;
  int error = spng_get_ihdr(ctx, &ihdr);
  size_t row_size = 0;
  if (!error) error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &row_size);
  if (!error) error = spng_decode_image(ctx, NULL, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
  if (error) {
    fprintf(stderr, "libspng: %s\n", spng_strerror(error));
    return 1;
  }
  width = ihdr.width;
  height = ihdr.height;
  row_size /= height;
  unsigned char* row = malloc(row_size);
  struct spng_row_info row_info;
  do {
    error = spng_get_row_info(ctx, &row_info);
    if (error) break;
    error = spng_decode_row(ctx, row, row_size);
    sum += row[row_info.row_num % row_size];
  } while (!error);
  if (error != SPNG_EOI) {
    fprintf(stderr, "libspng: %s\n", spng_strerror(error));
    return 1;
  }
  spng_ctx_free(ctx);
#endif
  free(row);
  fclose(file);
  printf("%u x %u, checksum %lu\n", width, height, sum);
  return 0;
}
