// Fuzz target: one input is a whole bitmap file, plain or RLE8, with any info header. It goes
// through the checks and the stream steps of a run (convert_stream), from memory into memory, and
// the whole CSV must equal the one a plain model of the conversion writes. The model reads the
// input bytes by the file format's own rules, with none of the reader's code, and formats every
// value by printf. Small blocks everywhere, so that rows cross the reader's block ends, lines cross
// the writer's block ends, and blocks pass to the writing thread often.
//
// Each input runs in a fresh writer and reader; bfReserved1 (offsets 6 and 7), which palgrid
// never looks at, picks their block sizes and whether a writing thread is used.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/bitmap_reader.h"
#include "convert/convert_file.h"
#include "convert/convert_stream.h"
#include "convert/csv_writer.h"
#include "convert/value_formatter.h"
#include "tests/memory_io.h"
#include "tests/printf_oracle.h"

namespace {

// A claimed height of 2147483647 would turn every input into a time-out: at most 1024 rows,
// and at most about 4 KiB of row bytes (but 2 rows), are converted per input. Rows past the
// end of the input are all alike.
constexpr std::int64_t max_rows = 1024;
constexpr std::int64_t max_row_bytes = 1 << 12;

// The input as the file format reads it: byte by byte, every byte past the end 255.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned at(std::uint64_t offset) const { return offset < size_ ? data_[offset] : 255; }
  std::uint64_t size() const { return size_; }
  std::uint32_t le32(std::uint64_t offset) const {
    return at(offset) | at(offset + 1) << 8 | at(offset + 2) << 16 |
           static_cast<std::uint32_t>(at(offset + 3)) << 24;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The model's reading of the header: biSize at 14, biWidth at 18, biHeight at 22, the low
// byte of biBitCount at 28, biCompression at 30, the low half of biClrUsed at 46.
struct ModelHeader {
  std::int32_t width;
  std::int32_t height;  // cut to the rows converted per input, its sign kept
  std::int64_t rows;    // as many rows: a negative height counts top-down rows
  bool refused;
  bool rle8;                     // biCompression 1
  std::uint64_t palette_offset;  // past a larger info header's further bytes
  std::int64_t palette_entries;
  std::int64_t padding;  // filler bytes after each plain row's pixels
};

ModelHeader model_header(const Bytes& bytes) {
  ModelHeader header{};
  header.width = static_cast<std::int32_t>(bytes.le32(18));
  const auto height = static_cast<std::int32_t>(bytes.le32(22));
  header.refused = header.width > 16384 || bytes.at(28) != 8;
  header.rle8 = bytes.le32(30) == 1;
  const std::uint32_t info_size = bytes.le32(14);
  const bool larger =
      info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 || info_size == 124;
  header.palette_offset = 54 + (larger ? info_size - 40 : 0);
  const unsigned clr_used_low = bytes.at(46) | bytes.at(47) << 8;
  header.palette_entries = clr_used_low == 0 ? 256 : clr_used_low;
  // Rows fill whole 4-byte units: 4 * trunc((width + 3) / 4) - width, negative widths too.
  const std::int64_t w = header.width;
  header.padding = 4 * ((w + 3) / 4) - w;
  const std::int64_t row_bytes = std::max<std::int64_t>(w, 0) + header.padding;
  const std::int64_t limit =
      std::min(max_rows, std::max<std::int64_t>(2, max_row_bytes / (row_bytes + 1)));
  const std::int64_t all_rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  header.rows = std::min(all_rows, limit);
  header.height = static_cast<std::int32_t>(height < 0 ? -header.rows : header.rows);
  return header;
}

// RLE8 as the format describes it, on a picture of `rows` rows that starts unset (0): the
// position moves over the picture and each pixel it passes within it is set. A stream that
// ends reads as bytes of 255, that is as runs of 255 that fill the rest of the row for ever.
std::vector<std::vector<std::uint8_t>> rle8_picture(const Bytes& bytes, std::uint64_t offset,
                                                    std::int64_t width, std::int64_t rows) {
  std::vector<std::vector<std::uint8_t>> picture(
      static_cast<std::size_t>(rows),
      std::vector<std::uint8_t>(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), 0));
  std::int64_t x = 0;
  std::int64_t y = 0;
  auto paint = [&](unsigned value) {
    if (x < width)
      picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(value);
    ++x;
  };
  while (y < rows) {
    if (offset >= bytes.size()) {
      while (x < width) paint(255);
      break;
    }
    const unsigned first = bytes.at(offset++);
    const unsigned second = bytes.at(offset++);
    if (first > 0) {
      for (unsigned i = 0; i < first; ++i) paint(second);
    } else if (second == 0) {
      x = 0;
      ++y;
    } else if (second == 1) {
      break;
    } else if (second == 2) {
      x += bytes.at(offset++);
      y += bytes.at(offset++);
    } else {
      for (unsigned i = 0; i < second; ++i) paint(bytes.at(offset++));
      offset += second % 2;
    }
  }
  return picture;
}

// Plain rows: each row's pixels, then its filler bytes.
std::vector<std::vector<std::uint8_t>> plain_rows(const Bytes& bytes, std::uint64_t offset,
                                                  const ModelHeader& header) {
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(header.rows));
  for (auto& row : rows) {
    for (std::int32_t pixel = 0; pixel < header.width; ++pixel) {
      row.push_back(static_cast<std::uint8_t>(bytes.at(offset++)));
    }
    offset += static_cast<std::uint64_t>(header.padding);
  }
  return rows;
}

// The conversion as the plainest code writes it.
std::string plain_conversion(const Bytes& bytes, const ModelHeader& header) {
  std::uint64_t offset = header.palette_offset;
  std::vector<std::vector<std::uint8_t>> palette_lines(3);  // blue, green, red
  for (std::int64_t entry = 0; entry < std::min<std::int64_t>(header.palette_entries, 256);
       ++entry) {
    for (std::size_t component = 0; component < 3; ++component) {
      palette_lines[component].push_back(static_cast<std::uint8_t>(
          bytes.at(offset + 4 * static_cast<std::uint64_t>(entry) + component)));
    }
  }
  offset += 4 * static_cast<std::uint64_t>(header.palette_entries);
  return test::printf_csv(header.width, header.height, palette_lines,
                          header.rle8 ? rle8_picture(bytes, offset, header.width, header.rows)
                                      : plain_rows(bytes, offset, header));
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

// The row numbers announced must run from 1 up without a gap or an overlap.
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
  test::MemorySource source(std::string(reinterpret_cast<const char*>(data), size),
                            97 + choice % 5 * 1000);
  ByteReader reader(source, reader_blocks[choice % 4]);
  HeaderFields header = read_header(reader);

  const Bytes bytes(data, size);
  const ModelHeader model = model_header(bytes);
  if ((refusal_status(header) != 0) != model.refused) std::abort();
  if (model.refused) return 0;
  if (header.width != model.width || row_count(header) < model.rows) std::abort();
  header.height = model.height;  // as many rows as the model converts

  test::MemorySink sink;
  CsvWriter writer(sink, writer_block, background);
  next_row = 1;
  convert_stream(header, reader, writer, check_progress);
  if (next_row != model.rows + 1) std::abort();
  if (!writer.finish() || sink.bytes() != plain_conversion(bytes, model)) std::abort();
  return 0;
}
