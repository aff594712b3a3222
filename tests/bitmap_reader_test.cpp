/*
 * Checks bitmap reading from the byte level up: little-endian fields, headers of several lengths,
 * the palette and its entry count, the gap before the pixels, and RLE8 rows. Most tests build
 * their input in memory, serve it from a MemorySource through a ByteReader, and compare what comes
 * back. Many then read one byte more: a marker after the input shows that exactly the right bytes
 * were consumed, which matters because each part is read from where the last one stopped. Bytes
 * missing from a short input read as 255, and several expected values rest on that.
 */
#include "bitmap/bitmap_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/memory_io.h"

namespace {

using test::MemorySource;

// For tests that need the fields alone. The source and reader end with the call, so a test that
// checks how many bytes were consumed has to build its own reader.
HeaderFields header_of(const test::HeaderSpec& fields) {
  MemorySource source(test::header_bytes(fields));
  ByteReader reader(source);
  return read_header(reader);
}

// The lowest byte comes first, so 0x78, 0x56 gives 0x78 + 0x56 * 256 = 0x5678. le16 looks at the
// first two bytes only, even when more follow.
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

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PaddingCase& c) {
  return out << "width " << c.width;
}

class RowPadding : public ::testing::TestWithParam<PaddingCase> {};

// The rounding is that of C++ integer division, which drops the fraction toward zero. For negative
// widths this gives other results than rounding down would.
TEST_P(RowPadding, TruncatesTowardZero) {
  EXPECT_EQ(row_padding(GetParam().width), GetParam().padding) << "width " << GetParam().width;
}

// The values follow (width + 3) / 4 * 4 - width. Width 5 gives 8 - 5 = 3. For -6 the division -3 /
// 4 is 0, so the padding is 6, while -7 gives -4 + 7 = 3; a negative width can thus have more than
// 3 padding bytes. For 2147483647 the sum width + 3 does not fit 32 bits, so it has to be formed
// in a wider type. The lowest width is written as a subtraction because 2147483648 is no int
// literal.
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

// The values are chosen to show a field read too narrow or without its sign: 70000 does not fit 16
// bits, -5 needs the sign, and 0x00020010 has a different number in each half.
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

// Four missing bytes make 0xFFFFFFFF, which is -1 in a signed field. The size field reads as
// 0xFFFFFFFF too, which is no known header size, so the fields are taken from their places in the
// 40-byte header.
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

// Reading the header refuses nothing: a wrong signature, an offset far past the file's end and a
// compressed format all leave the width and the bit count as they were. The offset and the
// compression are still kept in HeaderFields, as later tests show.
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

// Only the header is supplied, since the count is worked out from its fields without reading any
// palette bytes.
TEST_P(PaletteCount, ComesFromTheLowHalfOnly) {
  test::HeaderSpec fields;
  fields.clr_used = GetParam().clr_used;
  MemorySource source(test::header_bytes(fields));
  ByteReader reader(source);
  EXPECT_EQ(palette_count(read_header(reader)), GetParam().count);
}

// A low half of 0 means 256 entries, so 65536 (0x00010000) gives 256 and 65552 (0x00010010) gives
// 16. Counts above 256 are not cut here: 300 stays 300, and read_palette has to cope with the
// surplus.
INSTANTIATE_TEST_SUITE_P(ClrUsed, PaletteCount,
                         ::testing::Values(CountCase{0, 256}, CountCase{1, 1}, CountCase{16, 16},
                                           CountCase{256, 256}, CountCase{300, 300},
                                           CountCase{65535, 65535}, CountCase{65536, 256},
                                           CountCase{65536 + 16, 16}));

// The builder puts 0x77 in each fourth byte. Were that byte not skipped, it would turn up as
// blue[1] in place of 4.
TEST(ReadPalette, FillsBlueGreenRedAndDropsTheFourthByte) {
  MemorySource source(test::palette_bytes({{1, 2, 3}, {4, 5, 6}}) + "Z");
  ByteReader reader(source);
  PaletteTables palette;
  read_palette(reader, 2, palette, rgb_quad_size);
  EXPECT_EQ(palette.blue[0], 1);
  EXPECT_EQ(palette.green[0], 2);
  EXPECT_EQ(palette.red[0], 3);
  EXPECT_EQ(palette.blue[1], 4);
  EXPECT_EQ(palette.green[1], 5);
  EXPECT_EQ(palette.red[1], 6);
  EXPECT_EQ(palette.blue[2], 0);  // unread entries stay 0
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('Z'));
}

// The count says how many entries the file holds, while the tables keep 256. All 300 * 4 = 1200
// bytes must be consumed, or the next read would start inside the palette.
TEST(ReadPalette, CountAbove256ConsumesEveryEntryAndKeepsTheFirst256) {
  std::vector<test::Rgb> entries;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    // Red differs from blue and green, so that mixed-up tables show. The sum wraps in its byte:
    // entry 255 has red 257 - 256 = 1.
    entries.push_back({v, v, static_cast<std::uint8_t>(v + 2)});
  }
  // Entries 256 to 299 all hold 200, a value that would appear in the low entries if the table
  // index wrapped round.
  entries.resize(300, test::Rgb{200, 200, 200});
  for (const std::size_t block : {std::size_t{7}, ByteReader::default_block_size}) {
    MemorySource source(test::palette_bytes(entries) + "P");
    ByteReader reader(source, block);  // 7: the dropped entries span many blocks
    PaletteTables palette;
    read_palette(reader, 300, palette, rgb_quad_size);
    EXPECT_EQ(palette.blue[255], 255);
    EXPECT_EQ(palette.red[255], 1);
    EXPECT_EQ(palette.blue[43], 43);  // entry 299 (43 mod 256) did not overwrite entry 43
    EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('P'));
    // Nothing is left after the marker, so this is the 255 of an ended input.
    EXPECT_EQ(reader.read_byte(), 255u);
  }
}

// The two bytes present fill blue and green of entry 0. Reading goes on to the full count
// regardless, with 255 in red of entry 0 and in entry 1.
TEST(ReadPalette, ShortFileGives255ForMissingBytes) {
  MemorySource source(std::string("\x01\x02", 2));
  ByteReader reader(source);
  PaletteTables palette;
  read_palette(reader, 2, palette, rgb_quad_size);
  EXPECT_EQ(palette.blue[0], 1);
  EXPECT_EQ(palette.green[0], 2);
  EXPECT_EQ(palette.red[0], 255);
  EXPECT_EQ(palette.blue[1], 255);
}

// Seven bytes in blocks of 4 leave the second block part full, so the end must be found from the
// bytes received and not from the block size. The 255 is repeated for every read past it.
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
  // The first call with room gives one 'a', the second reports the end, and each later one gives
  // 'a' again. A call without room returns before the counter moves, so it does not use up a step.
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    if (capacity == 0 || ++reads_ == 2) return 0;
    buffer[0] = 'a';
    return 1;
  }

 private:
  // Counts only the calls that had room for a byte.
  int reads_ = 0;
};

// The second 255 is the telling one: a reader that took bytes from the source again after its end
// would return the later 'a' there.
TEST(ByteReader, InputThatHasEndedStaysEnded) {
  EndsThenGivesMore source;
  ByteReader reader(source);
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('a'));
  EXPECT_EQ(reader.read_byte(), 255u);
  EXPECT_EQ(reader.read_byte(), 255u);
  EXPECT_TRUE(reader.at_end());
}

// The first take needs "0123" from one block and "45" from the next, yet must give one unbroken
// range. The last asks for 5 bytes with 2 left and gets three bytes of 255. Each result is checked
// before the next take, because the range may lie in the scratch buffer, which is used again, or
// in the reader's own block.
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
  // Moves the position to 1, so that the range starts inside the block. Bytes 1 to 5 still lie
  // within the first 8.
  reader.read_byte();
  const unsigned char* bytes = reader.take(5, scratch);
  EXPECT_EQ(std::string(bytes, bytes + 5), "12345");
  // A pointer other than the scratch buffer shows that the range was handed out where it already
  // lay.
  EXPECT_NE(bytes, scratch);
}

// A row of width 0 asks for nothing, so a take of 0 must leave the position where it is.
TEST(ByteReader, TakeOfZeroBytesReadsNothing) {
  MemorySource source("x");
  ByteReader reader(source);
  unsigned char scratch[1];
  reader.take(0, scratch);
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('x'));
}

// The lowest 32-bit height, -2147483648, has no positive counterpart in 32 bits. The count is
// therefore 64 bits wide, and the sign has to be turned after widening.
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

// The header is read as long as biSize says, so that the palette is read from where it lies:
// OS/2 1.x's 12 bytes, a shortened OS/2 2.x header of 16 to 36 bytes, the 40-byte header and
// the published larger ones. Any other size is read as the 40-byte header: the builder's 0xEE
// filler of an unknown larger size (100) is read as the palette, and the 54 bytes read for a
// 38-byte header take the palette's first two bytes. biCompression is 0 where the header
// leaves it out, even where half of it would fit (18).
TEST(ReadHeader, ReadsAsMuchAsBiSizeSays) {
  // `end` is 14 + size for the sizes that are read as they stand, such as 14 + 20 = 34, and 14 +
  // 40 = 54 for 38 and 100. Compression occupies bytes 16 to 19 of the info header, so 20 is the
  // first size that holds it whole. Only size 12 has three-byte palette entries.
  const struct {
    std::uint32_t size;
    std::uint32_t compression;
    unsigned first_palette_byte;
    std::uint64_t end;
    std::size_t entry_size;
  } cases[] = {{12, 0, 1, 26, 3},  {16, 0, 1, 30, 4}, {18, 0, 1, 32, 4},     {20, 3, 1, 34, 4},
               {36, 3, 1, 50, 4},  {38, 3, 3, 54, 4}, {40, 3, 1, 54, 4},     {52, 3, 1, 66, 4},
               {56, 3, 1, 70, 4},  {64, 3, 1, 78, 4}, {100, 3, 0xEE, 54, 4}, {108, 3, 1, 122, 4},
               {124, 3, 1, 138, 4}};
  for (const auto& c : cases) {
    test::HeaderSpec fields;
    fields.info_size = c.size;
    fields.compression = 3;
    // The palette entry is written with four bytes for every size, which does no harm for size 12
    // because only the first byte after the header is looked at.
    MemorySource source(test::header_bytes(fields) + test::palette_bytes({{1, 2, 3}}), 5);
    ByteReader reader(source, 16);
    const HeaderFields header = read_header(reader);
    EXPECT_EQ(header_end(header), c.end) << c.size;
    EXPECT_EQ(palette_entry_size(header), c.entry_size) << c.size;
    EXPECT_EQ(header.compression, c.compression) << c.size;
    EXPECT_EQ(reader.read_byte(), c.first_palette_byte) << c.size;
  }
}

// OS/2 1.x: 16-bit unsigned width and height, the bit count at 24, and no biClrUsed.
TEST(ReadHeader, Os2CoreHeaderHasSixteenBitSizes) {
  // The height bytes 0xFF, 0xFF must give 65535 and not -1. The pixel offset is 0x031A = 794,
  // which is 26 header bytes and 256 entries of 3 bytes.
  const unsigned char bytes[] = {'B',  'M',  0, 0,    0,    0, 0,
                                 0,    0,    0, 0x1A, 0x03, 0, 0,  // bfOffBits 794
                                 12,   0,    0, 0,                 // biSize
                                 0x7B, 0x00,                       // width 123
                                 0xFF, 0xFF,                       // height 65535
                                 1,    0,                          // planes
                                 8,    0,                          // bit count
                                 'p'};
  // Built from a range, because the bytes contain zeros at which a C string would end.
  MemorySource source(std::string(std::begin(bytes), std::end(bytes)));
  ByteReader reader(source);
  const HeaderFields header = read_header(reader);
  EXPECT_EQ(header.width, 123);
  EXPECT_EQ(header.height, 65535);
  EXPECT_EQ(header.bit_count, 8);
  EXPECT_EQ(header.clr_used_low, 0);
  EXPECT_EQ(header.clr_used_high, 0);
  EXPECT_EQ(header.compression, 0u);
  EXPECT_EQ(header.pixel_offset, 794u);
  EXPECT_EQ(palette_entry_size(header), 3u);
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('p'));  // exactly 26 bytes consumed
}

// A field counts only if all of it lies within the header. Size 34 includes the low half of
// biClrUsed, 0x0010 in bytes 32 and 33, yet both halves must read as 0; size 36 holds the whole
// field. Size 16 ends right after the bit count, so compression is 0 as well.
TEST(ReadHeader, ShortOs2HeaderKeepsTheFieldsThatFitOnly) {
  const struct {
    std::uint32_t size;
    std::uint32_t compression;
    std::uint32_t clr_used;
  } cases[] = {{16, 0, 0}, {20, 1, 0}, {34, 1, 0}, {36, 1, 0x00020010}};
  for (const auto& c : cases) {
    test::HeaderSpec fields;
    fields.width = 7;
    fields.height = -5;
    fields.compression = 1;
    fields.clr_used = 0x00020010;
    fields.info_size = c.size;
    MemorySource source(test::header_bytes(fields) + "n");
    ByteReader reader(source);
    const HeaderFields header = read_header(reader);
    EXPECT_EQ(header.width, 7) << c.size;
    EXPECT_EQ(header.height, -5) << c.size;
    EXPECT_EQ(header.bit_count, 8) << c.size;
    EXPECT_EQ(header.compression, c.compression) << c.size;
    EXPECT_EQ(header.clr_used_low, c.clr_used & 0xFFFF) << c.size;
    EXPECT_EQ(header.clr_used_high, c.clr_used >> 16) << c.size;
    EXPECT_EQ(palette_entry_size(header), 4u);
    EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('n')) << c.size;  // 14 + biSize bytes
  }
}

// OS/2 1.x has no biClrUsed: 256 entries, or as many as fit before bfOffBits.
TEST(PaletteCount, Os2CoreHeaderCountsTheEntriesBeforeThePixels) {
  // The count is (bfOffBits - 26) / 3 with the remainder dropped, so 76 gives 50 / 3 = 16. Where
  // not even one entry fits, as for 0, 26 or 28, the full 256 is assumed. More than 256 is cut:
  // 800 would have room for 258.
  const struct {
    std::uint32_t off_bits;
    int count;
  } cases[] = {{0, 256},   {26, 256},  {28, 256},  {29, 1},    {74, 16},   {76, 16},
               {626, 200}, {791, 255}, {794, 256}, {800, 256}, {5000, 256}};
  for (const auto& c : cases) {
    test::HeaderSpec fields;
    fields.info_size = 12;
    fields.off_bits = c.off_bits;
    EXPECT_EQ(palette_count(header_of(fields)), c.count) << c.off_bits;
  }
}

// The bytes between the palette's end and bfOffBits are dropped; a bfOffBits at or before the
// palette's end drops nothing.
TEST(GapBeforePixels, IsWhatLiesBetweenThePaletteAndBfOffBits) {
  // The palette ends at header end + count * entry size: for 16 colours 54 + 64 = 118, so an
  // offset of 1078 leaves 960. An offset before that end must give 0 and not a wrapped, huge
  // unsigned difference. The OS/2 1.x offset 800 leaves 6, since the palette stops at 26 + 768 =
  // 794.
  const struct {
    const char* layout;
    std::uint32_t info_size;
    std::uint16_t clr_used;
    std::uint32_t off_bits;
    std::uint64_t gap;
  } cases[] = {
      {"GDAL, 16 colours", 40, 16, 1078, 960},
      {"GDAL, 200 colours", 40, 200, 1078, 224},
      {"pixels right after the palette", 40, 16, 118, 0},
      {"bfOffBits inside the palette", 40, 16, 100, 0},
      {"bfOffBits inside the header", 40, 16, 20, 0},
      {"bfOffBits 0", 40, 16, 0, 0},
      {"a full palette", 40, 0, 1078, 0},
      {"a 100-byte gap", 40, 0, 1178, 100},
      {"after a V5 header", 124, 2, 14 + 124 + 8 + 7, 7},
      {"after a shortened OS/2 2.x header", 16, 0, 30 + 1024 + 3, 3},
      {"OS/2 1.x, 256 entries", 12, 0, 794, 0},
      {"OS/2 1.x, past 256 entries", 12, 0, 800, 6},
      {"a gap of nearly 4 GiB", 40, 0, 0xFFFFFFFF, 0xFFFFFFFFu - 1078},
  };
  for (const auto& c : cases) {
    test::HeaderSpec fields;
    fields.info_size = c.info_size;
    fields.clr_used = c.clr_used;
    fields.off_bits = c.off_bits;
    EXPECT_EQ(gap_before_pixels(header_of(fields)), c.gap) << c.layout;
  }
}

// Read as four-byte entries, the second would begin one byte late and give 5 for blue[1].
TEST(ReadPalette, Os2CoreEntriesAreThreeBytes) {
  MemorySource source(test::core_palette_bytes({{1, 2, 3}, {4, 5, 6}}) + "Z");
  ByteReader reader(source);
  PaletteTables palette;
  read_palette(reader, 2, palette, rgb_triple_size);
  EXPECT_EQ(palette.blue[1], 4);
  EXPECT_EQ(palette.green[1], 5);
  EXPECT_EQ(palette.red[1], 6);
  EXPECT_EQ(reader.read_byte(), static_cast<unsigned>('Z'));
}

// The rows of an RLE8 stream that crosses the reader's block ends anywhere.
TEST(Rle8Rows, DecodesTheSameWhereverTheReadersBlocksEnd) {
  // Row 0 has a run, a move of 2 to the right and a run at x 3. The next move goes 1 right and 2
  // down, so row 1 stays 0 and the following pixel falls at x 5 of row 2. Row 3 is an absolute run
  // of three bytes with a fill byte. Row 4 is cut off after two pixels and filled with 255. The
  // length 26 is given because the literal contains zero bytes.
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
    // One decoder serves all rows in order, since a move down made in one row has to be remembered
    // for the calls that follow.
    Rle8Rows decoder(reader, 6);
    for (const auto& expected : rows) {
      // Filled with 99, so that a skipped pixel which the decoder failed to set to 0 would show.
      std::vector<std::uint8_t> row(6, 99);
      decoder.next(row.data());
      EXPECT_EQ(row, expected) << "blocks of " << block;
    }
  }
}

// An RLE8 stream and the rows it gives: `set` lists the pixels it sets, as (row, x, value);
// every other pixel is 0.
struct Rle8Case {
  const char* name;
  std::int32_t width;
  std::size_t rows;
  std::string stream;
  std::vector<std::array<std::size_t, 3>> set;
};

NAMED_CASE(Rle8Case)

class Rle8Decoding : public ::testing::TestWithParam<Rle8Case> {};

// Each row is decoded into a buffer that holds one guard byte past the row's end, which no
// run, absolute run or move may touch.
TEST_P(Rle8Decoding, SetsExactlyThePixelsOfTheStreamAndNothingPastTheRow) {
  const Rle8Case& c = GetParam();
  const auto width = static_cast<std::size_t>(c.width);
  // Starts as all zeros, the value of every pixel that the stream passes over.
  std::vector<std::vector<std::uint8_t>> expected(c.rows, std::vector<std::uint8_t>(width, 0));
  for (const auto& [row, x, value] : c.set) expected[row][x] = static_cast<std::uint8_t>(value);
  MemorySource source(c.stream);
  ByteReader reader(source);
  Rle8Rows decoder(reader, c.width);
  for (std::size_t row = 0; row < c.rows; ++row) {
    // The whole buffer holds 0xA5 beforehand, so pixels left unwritten show up as well as writes
    // past the row's end.
    std::vector<std::uint8_t> buffer(width + 1, 0xA5);
    decoder.next(buffer.data());
    EXPECT_EQ(buffer[width], 0xA5) << "the byte after row " << row;
    buffer.pop_back();
    EXPECT_EQ(buffer, expected[row]) << "row " << row;
  }
}

// The length is given because the first byte is 0, at which a string made from the bare literal
// would end.
const std::string end_of_bitmap("\x00\x01", 2);

// Move distances are unsigned bytes: 0x80 is 128 to the right or down, never -128. Pixels past the
// row's end are dropped, but their bytes are still consumed: in AbsoluteRunAfterTheRowsEnd the
// three 7s and the fill byte must go, or they would be taken for runs and spoil row 1.
// MoveDownPastTheRowsEnd lands at x 4 of row 1 in a width of 3, so the run of 9s vanishes and the
// end of line leads to row 2. In StreamEndsInTheRow the second row is 0, although missing bytes
// read as 255.
INSTANTIATE_TEST_SUITE_P(
    Streams, Rle8Decoding,
    ::testing::Values(
        // The commonest move, Microsoft's own example: one row on.
        Rle8Case{"MoveOfOneRow",
                 4,
                 3,
                 std::string("\x01\x05\x00\x02\x01\x01\x01\x06", 8) + end_of_bitmap,
                 {{0, 0, 5}, {1, 2, 6}}},
        Rle8Case{"MoveOfNoRowStaysInTheRow",
                 4,
                 2,
                 std::string("\x01\x05\x00\x02\x01\x00\x01\x06", 8) + end_of_bitmap,
                 {{0, 0, 5}, {0, 2, 6}}},
        Rle8Case{"MoveOf128Right",
                 200,
                 1,
                 std::string("\x00\x02\x80\x00\x01\x07", 6) + end_of_bitmap,
                 {{0, 128, 7}}},
        Rle8Case{"MoveOf255Right",
                 300,
                 1,
                 std::string("\x01\x01\x00\x02\xFF\x00\x01\x07", 8) + end_of_bitmap,
                 {{0, 0, 1}, {0, 256, 7}}},
        Rle8Case{"MoveOf128RowsDown",
                 2,
                 130,
                 std::string("\x01\x01\x00\x02\x00\x80\x01\x02", 8) + end_of_bitmap,
                 {{0, 0, 1}, {128, 1, 2}}},
        Rle8Case{"MoveOf255RowsDown",
                 2,
                 257,
                 std::string("\x00\x02\x01\xFF\x01\x03\x00\x00\x01\x04", 10) + end_of_bitmap,
                 {{255, 1, 3}, {256, 0, 4}}},
        // Runs that end exactly at the row's end, one past it, and far past it.
        Rle8Case{"RunToTheRowsEnd",
                 4,
                 2,
                 std::string("\x04\x09\x00\x00\x03\x08", 6) + end_of_bitmap,
                 {{0, 0, 9}, {0, 1, 9}, {0, 2, 9}, {0, 3, 9}, {1, 0, 8}, {1, 1, 8}, {1, 2, 8}}},
        Rle8Case{"RunOneByteTooLong",
                 4,
                 1,
                 std::string("\x01\x01\x04\x09", 4) + end_of_bitmap,
                 {{0, 0, 1}, {0, 1, 9}, {0, 2, 9}, {0, 3, 9}}},
        Rle8Case{"RunWhollyPastTheRow",
                 4,
                 1,
                 std::string("\x04\x01\x01\x09\x00\x02\x05\x00\x03\x08", 10) + end_of_bitmap,
                 {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}}},
        Rle8Case{"AbsoluteRunOneByteTooLong",
                 4,
                 1,
                 std::string("\x00\x05\x01\x02\x03\x04\x05\x00", 8) + end_of_bitmap,
                 {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        Rle8Case{
            "AbsoluteRunAfterTheRowsEnd",
            3,
            2,
            std::string("\x03\x01\x00\x03\x07\x07\x07\x00\x00\x00\x01\x02", 12) + end_of_bitmap,
            {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 2}}},
        // A move down that leaves the position past the row's end.
        Rle8Case{"MoveDownPastTheRowsEnd",
                 3,
                 3,
                 std::string("\x00\x02\x04\x01\x02\x09\x00\x00\x01\x05", 10) + end_of_bitmap,
                 {{2, 0, 5}}},
        // A stream cut in a run fills the rest of the row with 255, and no further.
        Rle8Case{"StreamEndsInTheRow",
                 3,
                 2,
                 std::string("\x01\x04", 2),
                 {{0, 0, 4}, {0, 1, 255}, {0, 2, 255}}}),
    test::case_name);

}  // namespace
