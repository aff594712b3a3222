// Fuzz target: one input is a whole bitmap file, plain or RLE8, with any info header (OS/2 1.x
// and shortened OS/2 2.x ones too) and any bfOffBits. It goes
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

#include "bitmap/bitmap_reader.h"
#include "convert/convert_file.h"
#include "convert/convert_stream.h"
#include "csv/csv_writer.h"
#include "csv/value_formatter.h"
#include "tests/memory_io.h"
#include "tests/printf_oracle.h"

namespace {

// A claimed height of 2147483647 would turn every input into a time-out. An input whose rows
// (with a byte each for the line end) fit in row_budget bytes is converted whole, with the
// header's own height: heights far past 1024 when the rows are narrow. A larger claim is cut to
// at most 1024 rows, and at most about 4 KiB of row bytes (but 2 rows); rows past the end of
// the input are all alike.
constexpr std::int64_t row_budget = std::int64_t{1} << 19;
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

// The model's reading of the header. BITMAPFILEHEADER: bfOffBits at 10. Then biSize at 14,
// and by it:
// - 12, OS/2 1.x: 16-bit unsigned width and height at 18 and 20, the bit count's low byte at
//   24, a palette of 3-byte entries at 26: 256, or (bfOffBits - 26) / 3 when that is 1 to 255.
// - any other: biWidth at 18, biHeight at 22, the low byte of biBitCount at 28, biCompression
//   at 30 and the low half of biClrUsed at 46, these two 0 when a shortened OS/2 2.x header
//   (biSize 16 to 36) ends before the field does; the palette's 4-byte entries after the header: at
//   14 + biSize for those and for the published larger ones, at 54 for every other size.
// The pixels start at bfOffBits when it lies past the palette, else right after it.
struct ModelHeader {
  std::int32_t width;
  std::int32_t height;  // the rows converted, with the header's sign
  std::int64_t rows;    // as many rows: a negative height counts top-down rows
  bool cut;             // fewer rows than the header says
  bool refused;
  bool rle8;  // biCompression 1
  std::uint64_t palette_offset;
  std::uint64_t entry_size;
  std::int64_t palette_entries;
  std::uint64_t pixel_offset;
  std::int64_t padding;  // filler bytes after each plain row's pixels
};

ModelHeader model_header(const Bytes& bytes) {
  ModelHeader header{};
  const std::uint32_t info_size = bytes.le32(14);
  std::int64_t height = 0;
  unsigned bit_count = 0;
  if (info_size == 12) {
    header.width = static_cast<std::int32_t>(bytes.at(18) | bytes.at(19) << 8);
    height = bytes.at(20) | bytes.at(21) << 8;
    bit_count = bytes.at(24);
    header.palette_offset = 26;
    header.entry_size = 3;
    const std::uint32_t off_bits = bytes.le32(10);
    const std::uint64_t room = off_bits > 26 ? (off_bits - 26) / 3 : 0;
    header.palette_entries = room >= 1 && room <= 255 ? static_cast<std::int64_t>(room) : 256;
  } else {
    const bool shortened = info_size >= 16 && info_size <= 36;
    const bool larger = info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 ||
                        info_size == 124;
    const std::uint64_t header_bytes = shortened ? 14 + info_size : 54;
    auto field = [&](std::uint64_t offset) {
      return offset + 4 <= header_bytes ? bytes.le32(offset) : 0;
    };
    // Every header holds biWidth to biBitCount.
    header.width = static_cast<std::int32_t>(bytes.le32(18));
    height = static_cast<std::int32_t>(bytes.le32(22));
    bit_count = bytes.at(28);
    header.rle8 = field(30) == 1;
    const std::uint32_t clr_used_low = field(46) & 0xFFFF;
    header.palette_offset = shortened || larger ? 14 + std::uint64_t{info_size} : 54;
    header.entry_size = 4;
    header.palette_entries = clr_used_low == 0 ? 256 : clr_used_low;
  }
  header.refused = header.width > 16384 || bit_count != 8;
  const std::uint64_t palette_end =
      header.palette_offset +
      header.entry_size * static_cast<std::uint64_t>(header.palette_entries);
  header.pixel_offset = std::max<std::uint64_t>(palette_end, bytes.le32(10));
  // Rows fill whole 4-byte units: 4 * trunc((width + 3) / 4) - width, negative widths too.
  const std::int64_t w = header.width;
  header.padding = 4 * ((w + 3) / 4) - w;
  const std::int64_t row_bytes = std::max<std::int64_t>(w, 0) + header.padding;
  const std::int64_t all_rows = height < 0 ? -height : height;
  header.cut = all_rows * (row_bytes + 1) > row_budget;
  header.rows = header.cut ? std::min({all_rows, max_rows,
                                       std::max<std::int64_t>(2, max_row_bytes / (row_bytes + 1))})
                           : all_rows;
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
  std::vector<std::vector<std::uint8_t>> palette_lines(3);  // blue, green, red
  for (std::int64_t entry = 0; entry < std::min<std::int64_t>(header.palette_entries, 256);
       ++entry) {
    const std::uint64_t at =
        header.palette_offset + header.entry_size * static_cast<std::uint64_t>(entry);
    for (std::size_t component = 0; component < 3; ++component) {
      palette_lines[component].push_back(static_cast<std::uint8_t>(bytes.at(at + component)));
    }
  }
  return test::printf_csv(header.width, header.height, palette_lines,
                          header.rle8
                              ? rle8_picture(bytes, header.pixel_offset, header.width, header.rows)
                              : plain_rows(bytes, header.pixel_offset, header));
}

// Every form of the formatter that the processor has, and the one the program chose, must
// write the same bytes as the portable one, for the input read as a row of values.
void compare_formatters(const std::uint8_t* data, std::size_t size) {
  const std::size_t count = std::min<std::size_t>(size, 4096);
  std::vector<char> portable(count * max_value_text);
  const std::string portable_text(portable.data(),
                                  format_values_portable(portable.data(), data, count));
  using Format = char* (*)(char*, const std::uint8_t*, std::size_t);
  std::vector<Format> forms = {format_values};
  if (avx2_formatter_available()) forms.push_back(format_values_avx2);
  if (avx512_formatter_available()) forms.push_back(format_values_avx512);
  if (neon_formatter_available()) forms.push_back(format_values_neon);
  for (const Format format : forms) {
    std::vector<char> text(count * max_value_text);
    if (std::string(text.data(), format(text.data(), data, count)) != portable_text) std::abort();
  }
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
  if (model.cut) {
    header.height = model.height;  // as many rows as the model converts
  } else if (header.height != model.height) {
    std::abort();
  }

  test::MemorySink sink;
  CsvWriter writer(sink, writer_block, background);
  next_row = 1;
  convert_stream(header, reader, writer, check_progress);
  if (next_row != model.rows + 1) std::abort();
  if (!writer.finish() || sink.bytes() != plain_conversion(bytes, model)) std::abort();
  return 0;
}
