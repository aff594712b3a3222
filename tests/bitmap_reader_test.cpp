#include "convert/bitmap_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/memory_io.h"

namespace {

using test::MemorySource;

TEST(LittleEndian, FieldsAreReadLowByteFirst) {
  const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(le32(bytes), 0x12345678u);
  EXPECT_EQ(le16(bytes), 0x5678u);
  const unsigned char high[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(le32(high), 0xFFFFFFFFu);
}

struct PaddingCase {
  std::int32_t width;
  int padding;
};

std::ostream& operator<<(std::ostream& out, const PaddingCase& c) {
  return out << "width " << c.width;
}

class RowPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(RowPadding, TruncatesTowardZero) {
  EXPECT_EQ(row_padding(GetParam().width), GetParam().padding) << "width " << GetParam().width;
}

INSTANTIATE_TEST_SUITE_P(Widths, RowPadding,
                         ::testing::Values(PaddingCase{0, 0}, PaddingCase{1, 3}, PaddingCase{2, 2},
                                           PaddingCase{3, 1}, PaddingCase{4, 0}, PaddingCase{5, 3},
                                           PaddingCase{16383, 1}, PaddingCase{16384, 0},
                                           PaddingCase{-1, 1}, PaddingCase{-2, 2},
                                           PaddingCase{-3, 3}, PaddingCase{-4, 4},
                                           PaddingCase{-5, 5}, PaddingCase{-6, 6},
                                           PaddingCase{-7, 3}, PaddingCase{-8, 4},
                                           PaddingCase{-9, 5}, PaddingCase{-2147483647 - 1, 4},
                                           PaddingCase{2147483647, 1}));

TEST(ReadHeader, KeepsTheFiveFieldsFromTheirOffsets) {
  test::HeaderSpec fields;
  fields.width = -5;
  fields.height = 70000;
  fields.bit_count = 0x0108;  // biBitCount 264: only the low byte is kept
  fields.clr_used = 0x00020010;
  MemorySource source(test::header_bytes(fields) + "next");
  ByteReader reader(source);
  const HeaderFields header = read_header(reader);
  EXPECT_EQ(header.width, -5);
  EXPECT_EQ(header.height, 70000);
  EXPECT_EQ(header.bit_count, 8);
  EXPECT_EQ(header.clr_used_low, 0x0010);
  EXPECT_EQ(header.clr_used_high, 0x0002);
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('n'));  // exactly 54 bytes consumed
}

TEST(ReadHeader, EmptyInputReadsAsAllBytes255) {
  MemorySource source("");
  ByteReader reader(source);
  const HeaderFields header = read_header(reader);
  EXPECT_EQ(header.width, -1);
  EXPECT_EQ(header.height, -1);
  EXPECT_EQ(header.bit_count, 255);
  EXPECT_EQ(header.clr_used_low, 0xFFFF);
  EXPECT_EQ(header.clr_used_high, 0xFFFF);
}

TEST(ReadHeader, IgnoresSignatureOffsetAndCompression) {
  test::HeaderSpec fields;
  fields.compression = 1;  // BI_RLE8
  fields.off_bits = 9999;
  std::string bytes = test::header_bytes(fields);
  bytes[0] = 'X';
  bytes[1] = 'Y';
  MemorySource source(bytes);
  ByteReader reader(source);
  const HeaderFields header = read_header(reader);
  EXPECT_EQ(header.width, 2);
  EXPECT_EQ(header.bit_count, 8);
}

struct CountCase {
  std::uint32_t clr_used;
  int count;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) {
  return out << "biClrUsed " << c.clr_used;
}

class PaletteCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(PaletteCount, ComesFromTheLowHalfOnly) {
  test::HeaderSpec fields;
  fields.clr_used = GetParam().clr_used;
  MemorySource source(test::header_bytes(fields));
  ByteReader reader(source);
  EXPECT_EQ(palette_count(read_header(reader)), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(ClrUsed, PaletteCount,
                         ::testing::Values(CountCase{0, 256}, CountCase{1, 1}, CountCase{16, 16},
                                           CountCase{256, 256}, CountCase{300, 300},
                                           CountCase{65535, 65535}, CountCase{65536, 256},
                                           CountCase{65536 + 16, 16}));

TEST(ReadPalette, FillsBlueGreenRedAndDropsTheFourthByte) {
  MemorySource source(test::palette_bytes({{1, 2, 3}, {4, 5, 6}}) + "Z");
  ByteReader reader(source);
  PaletteTables palette;
  read_palette(reader, 2, palette);
  EXPECT_EQ(palette.blue[0], 1);
  EXPECT_EQ(palette.green[0], 2);
  EXPECT_EQ(palette.red[0], 3);
  EXPECT_EQ(palette.blue[1], 4);
  EXPECT_EQ(palette.green[1], 5);
  EXPECT_EQ(palette.red[1], 6);
  EXPECT_EQ(palette.blue[2], 0);  // unread entries stay 0
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('Z'));
}

TEST(ReadPalette, CountAbove256ConsumesEveryEntryAndKeepsTheFirst256) {
  std::vector<test::Rgb> entries;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    entries.push_back({v, v, static_cast<std::uint8_t>(v + 2)});
  }
  entries.resize(300, test::Rgb{200, 200, 200});
  for (const std::size_t block : {std::size_t{7}, ByteReader::default_block_size}) {
    MemorySource source(test::palette_bytes(entries) + "P");
    ByteReader reader(source, block);  // 7: the dropped entries span many blocks
    PaletteTables palette;
    read_palette(reader, 300, palette);
    EXPECT_EQ(palette.blue[255], 255);
    EXPECT_EQ(palette.red[255], 1);
    EXPECT_EQ(palette.blue[43], 43);  // entry 299 (43 mod 256) did not overwrite entry 43
    EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('P'));
    EXPECT_EQ(reader.read_byte(), 255u);
  }
}

TEST(ReadPalette, ShortFileGives255ForMissingBytes) {
  MemorySource source(std::string("\x01\x02", 2));
  ByteReader reader(source);
  PaletteTables palette;
  read_palette(reader, 2, palette);
  EXPECT_EQ(palette.blue[0], 1);
  EXPECT_EQ(palette.green[0], 2);
  EXPECT_EQ(palette.red[0], 255);
  EXPECT_EQ(palette.blue[1], 255);
}

TEST(ByteReader, ReadsAcrossBlocksAndThenYields255) {
  MemorySource source("abcdefg", 3);
  ByteReader reader(source, 4);
  std::string got;
  for (int i = 0; i < 7; ++i) got.push_back(static_cast<char>(reader.read_byte()));
  EXPECT_EQ(got, "abcdefg");
  EXPECT_EQ(reader.read_byte(), 255u);
  EXPECT_EQ(reader.read_byte(), 255u);
}

// A source that has once ended (a FIFO or a terminal, say) may give more bytes later: the
// file has ended all the same, and every further byte is 255.
class EndsThenGivesMore : public ByteSource {
 public:
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    if (capacity == 0 || ++reads_ == 2) return 0;
    buffer[0] = 'a';
    return 1;
  }

 private:
  int reads_ = 0;
};

TEST(ByteReader, InputThatHasEndedStaysEnded) {
  EndsThenGivesMore source;
  ByteReader reader(source);
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('a'));
  EXPECT_EQ(reader.read_byte(), 255u);
  EXPECT_EQ(reader.read_byte(), 255u);
  EXPECT_TRUE(reader.at_end());
}

TEST(ByteReader, TakeReturnsContiguousBytesAcrossBlocksAndPadsWith255) {
  MemorySource source("0123456789", 3);
  ByteReader reader(source, 4);
  unsigned char scratch[16];
  const unsigned char* first = reader.take(6, scratch);
  EXPECT_EQ(std::string(first, first + 6), "012345");
  const unsigned char* next = reader.take(2, scratch);
  EXPECT_EQ(std::string(next, next + 2), "67");
  const unsigned char* rest = reader.take(5, scratch);
  EXPECT_EQ(std::string(rest, rest + 5), "89\xFF\xFF\xFF");
}

// Guards a speed contract (doc/performance.md): rows are taken from the read block in place.
TEST(ByteReader, TakeWithinOneBlockIsNotCopied) {
  MemorySource source("0123456789");
  ByteReader reader(source, 8);
  unsigned char scratch[8];
  reader.read_byte();
  const unsigned char* bytes = reader.take(5, scratch);
  EXPECT_EQ(std::string(bytes, bytes + 5), "12345");
  EXPECT_NE(bytes, scratch);
}

TEST(ByteReader, TakeOfZeroBytesReadsNothing) {
  MemorySource source("x");
  ByteReader reader(source);
  unsigned char scratch[1];
  reader.take(0, scratch);
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('x'));
}

TEST(RowCount, NegativeHeightCountsTopDownRowsWithoutWrapping) {
  const struct {
    std::int32_t height;
    std::int64_t rows;
  } cases[] = {{0, 0}, {3, 3}, {-3, 3}, {2147483647, 2147483647}, {-2147483647 - 1, 2147483648}};
  for (const auto& c : cases) {
    HeaderFields header;
    header.height = c.height;
    EXPECT_EQ(row_count(header), c.rows) << c.height;
  }
}

// A larger info header's further bytes are read and dropped, so that the palette follows;
// other sizes are read as the 40-byte header, so that the builder's 0xEE filler of an unknown
// larger size (100) is read as the palette.
TEST(ReadHeader, SkipsTheRestOfALargerInfoHeaderOnly) {
  const struct {
    std::uint32_t size;
    unsigned first_palette_byte;
  } cases[] = {{12, 1}, {16, 1},     {40, 1},  {52, 1}, {56, 1},
               {64, 1}, {100, 0xEE}, {108, 1}, {124, 1}};
  for (const auto& c : cases) {
    test::HeaderSpec fields;
    fields.info_size = c.size;
    fields.compression = 3;
    MemorySource source(test::header_bytes(fields) + test::palette_bytes({{1, 2, 3}}), 5);
    ByteReader reader(source, 16);
    const HeaderFields header = read_header(reader);
    EXPECT_EQ(header.info_size, c.size);
    EXPECT_EQ(header.compression, 3u);
    EXPECT_EQ(reader.read_byte(), c.first_palette_byte) << c.size;
  }
}

// The rows of an RLE8 stream that crosses the reader's block ends anywhere.
TEST(Rle8Rows, DecodesTheSameWhereverTheReadersBlocksEnd) {
  const std::string stream(
      "\x01\x01\x00\x02\x02\x00\x01\x02\x00\x02\x01\x02\x01\x03\x00\x00"
      "\x00\x03\x04\x05\x06\x00\x00\x00\x02\x01",
      26);
  const std::vector<std::vector<std::uint8_t>> rows = {{1, 0, 0, 2, 0, 0},
                                                       {0, 0, 0, 0, 0, 0},
                                                       {0, 0, 0, 0, 0, 3},
                                                       {4, 5, 6, 0, 0, 0},
                                                       {1, 1, 255, 255, 255, 255}};
  for (std::size_t block = 1; block <= 9; ++block) {
    MemorySource source(stream, 3);
    ByteReader reader(source, block);
    Rle8Rows decoder(reader, 6);
    for (const auto& expected : rows) {
      std::vector<std::uint8_t> row(6, 99);
      decoder.next(row.data());
      EXPECT_EQ(row, expected) << "blocks of " << block;
    }
  }
}

}  // namespace
