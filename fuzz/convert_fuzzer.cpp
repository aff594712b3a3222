// Fuzz target: one input is a whole bitmap file. It goes through the reader, the checks and
// the CSV writer as in a run, from memory into a sink that checks every byte written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/bitmap_reader.h"
#include "convert/convert_file.h"
#include "convert/csv_writer.h"
#include "convert/value_formatter.h"
#include "tests/memory_io.h"

namespace {

// A claimed height of 2147483647 would turn every input into a time-out: at most 4096 rows,
// and at most about 64 KiB of row bytes (but 2 rows), are copied per input. Rows past the end of
// the input are all alike.
constexpr std::int64_t max_rows = 4096;
constexpr std::int64_t max_row_bytes = 1 << 16;

std::int64_t row_limit(const HeaderFields& header) {
  const std::int64_t row_size =
      std::int64_t{header.width > 0 ? header.width : 0} + row_padding(header.width);
  return std::min(max_rows, std::max<std::int64_t>(2, max_row_bytes / (row_size + 1)));
}

// Checks that the CSV holds only its own characters and the expected number of lines.
class CheckingSink : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\n') {
        ++lines_;
      } else if (!((c >= '0' && c <= '9') || c == ',' || c == '-')) {
        std::abort();
      }
    }
    return true;
  }
  std::int64_t lines() const { return lines_; }

 private:
  std::int64_t lines_ = 0;
};

// The formatter the program chose (the vector one, where the processor has it) must write the
// same bytes as the portable one, for the input read as a row of values.
void compare_formatters(const std::uint8_t* data, std::size_t size) {
  const std::size_t count = std::min<std::size_t>(size, 16384);
  std::vector<char> chosen(count * max_value_text);
  std::vector<char> portable(count * max_value_text);
  const std::string chosen_text(chosen.data(), format_values(chosen.data(), data, count));
  const std::string portable_text(portable.data(),
                                  format_values_portable(portable.data(), data, count));
  if (chosen_text != portable_text) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  compare_formatters(data, size);

  test::MemorySource source(std::string(reinterpret_cast<const char*>(data), size), 4093);
  ByteReader reader(source, 8192);  // small blocks, so that rows cross block ends
  const HeaderFields header = read_header(reader);
  if (header.width > max_width || header.bit_count != required_bit_count) return 0;

  CheckingSink sink;
  CsvWriter writer(sink, 4096);  // smaller than the widest row
  writer.write_size_line(header.width, header.height);
  PaletteTables palette;
  read_palette(reader, palette_count(header), palette);
  write_palette_lines(writer, palette);
  RowCopier rows(header.width);
  const std::int64_t limit = row_limit(header);
  std::int64_t copied = 0;
  for (; copied < header.height && copied < limit; ++copied) rows.copy_row(reader, writer);
  if (!writer.finish() || sink.lines() != 4 + copied) std::abort();
  return 0;
}
