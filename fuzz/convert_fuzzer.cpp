// Fuzz target: one input is a whole bitmap file. It goes through the reader, the checks and
// the CSV writer as in a run, from memory into memory, and the whole CSV must equal the one a
// plain model of the conversion writes: one byte at a time through read_byte, and snprintf for
// every value. Small blocks everywhere, so that rows cross the reader's block ends, lines cross
// the writer's block ends, and blocks pass to the writing thread often.
//
// Each input runs in a fresh writer and reader; bfReserved1 (offsets 6 and 7), which palgrid
// never looks at, picks their block sizes and whether a writing thread is used.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/bitmap_reader.h"
#include "convert/convert_file.h"
#include "convert/csv_writer.h"
#include "convert/value_formatter.h"
#include "tests/memory_io.h"

namespace {

// A claimed height of 2147483647 would turn every input into a time-out: at most 1024 rows,
// and at most about 4 KiB of row bytes (but 2 rows), are copied per input. Rows past the end
// of the input are all alike.
constexpr std::int64_t max_rows = 1024;
constexpr std::int64_t max_row_bytes = 1 << 12;

std::int64_t rows_to_copy(const HeaderFields& header) {
  const std::int64_t row_size =
      std::int64_t{header.width > 0 ? header.width : 0} + row_padding(header.width);
  const std::int64_t limit =
      std::min(max_rows, std::max<std::int64_t>(2, max_row_bytes / (row_size + 1)));
  return std::clamp<std::int64_t>(header.height, 0, limit);
}

std::string source_bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

void append_printf(std::string& out, const char* format, int value) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, format, value);
  out.append(text, static_cast<std::size_t>(length));
}

// snprintf's "%d" of each value 0 to 255, made once: snprintf for every value, at the speed of
// a table, so that the fuzzer still runs thousands of inputs a second.
const std::string& printf_text(unsigned value) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int v = 0; v < 256; ++v) {
      std::string text;
      append_printf(text, "%d", v);
      all.push_back(text);
    }
    return all;
  }();
  return texts[value];
}

void append_values_line(std::string& out, const std::uint8_t* values) {
  for (std::size_t i = 0; i < palette_size; ++i) {
    out += printf_text(values[i]);
    if (i + 1 < palette_size) out += ',';
  }
  out += '\n';
}

// The conversion as the plainest code writes it, for `rows` rows.
std::string plain_conversion(const std::uint8_t* data, std::size_t size, std::int64_t rows) {
  test::MemorySource source(source_bytes(data, size));
  ByteReader reader(source, 4096);
  const HeaderFields header = read_header(reader);
  std::string csv;
  append_printf(csv, "%d,", header.width);
  append_printf(csv, "%d\n", header.height);
  PaletteTables palette;
  // The palette through read_palette: reading 65,535 entries one byte at a time would halve
  // the fuzzer's rate, and the reader's unit tests check that entries past the 256th are dropped.
  read_palette(reader, palette_count(header), palette);
  append_values_line(csv, palette.blue);
  append_values_line(csv, palette.green);
  append_values_line(csv, palette.red);
  for (std::int64_t row = 0; row < rows; ++row) {
    for (std::int32_t pixel = 1; pixel <= header.width; ++pixel) {
      csv += printf_text(reader.read_byte());
      if (pixel < header.width) csv += ',';
    }
    for (int filler = row_padding(header.width); filler > 0; --filler) reader.read_byte();
    csv += '\n';
  }
  return csv;
}

// The formatter the program chose (the vector one, where the processor has it) must write the
// same bytes as the portable one, for the input read as a row of values.
void compare_formatters(const std::uint8_t* data, std::size_t size) {
  const std::size_t count = std::min<std::size_t>(size, 4096);
  std::vector<char> chosen(count * max_value_text);
  std::vector<char> portable(count * max_value_text);
  const std::string chosen_text(chosen.data(), format_values(chosen.data(), data, count));
  const std::string portable_text(portable.data(),
                                  format_values_portable(portable.data(), data, count));
  if (chosen_text != portable_text) std::abort();
}

// The row numbers the copier announces must run from 1 up without a gap or an overlap.
std::int64_t next_row = 1;

void check_progress(std::int64_t first, std::int64_t count) {
  if (first != next_row || count < 1) std::abort();
  next_row += count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  compare_formatters(data, size);

  const unsigned choice = size > 7 ? data[6] : 0;
  const std::size_t reader_blocks[] = {61, 509, 4093, 8192};
  const std::size_t writer_blocks[] = {64, 100, 1021, 4096};
  // One input in eight uses the writing thread, with the largest blocks: each hand-over costs
  // two thread switches, which tiny blocks would turn into most of the fuzzer's time.
  const bool background = size > 7 && (data[7] & 7) == 0;
  const std::size_t writer_block = background ? writer_blocks[3] : writer_blocks[choice / 4 % 4];
  test::MemorySource source(source_bytes(data, size), 97 + choice % 5 * 1000);
  ByteReader reader(source, reader_blocks[choice % 4]);
  const HeaderFields header = read_header(reader);
  if (header.width > max_width || header.bit_count != required_bit_count) return 0;

  test::MemorySink sink;
  CsvWriter writer(sink, writer_block, background);
  writer.write_size_line(header.width, header.height);
  PaletteTables palette;
  read_palette(reader, palette_count(header), palette);
  write_palette_lines(writer, palette);
  const std::int64_t copied = rows_to_copy(header);
  next_row = 1;
  RowCopier(header.width).copy(reader, writer, copied, check_progress);
  if (next_row != copied + 1) std::abort();
  if (!writer.finish() || sink.bytes() != plain_conversion(data, size, copied)) std::abort();
  return 0;
}
