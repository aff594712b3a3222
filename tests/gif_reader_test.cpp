// GifReader against GIFs that Pillow and ImageMagick write, decoded by Pillow as the oracle,
// and against GIFs built here byte by byte with an LZW encoder of the test's own, whose code
// streams show the edge cases: a code equal to the table's next entry, a table that fills,
// codes past the table, sizes out of range, data cut short.
#include "gif/gif_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/memory_io.h"

namespace {

using test::MemorySource;
using Pixels = std::vector<std::uint8_t>;

// ---- A GIF built byte by byte ----

void put_le16(std::string& out, unsigned value) {
  // Low byte first, as GIF stores its 16-bit fields: 10 becomes 0A 00. Bits above the sixteenth
  // are dropped without a word, so callers keep values at or below 65535.
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}

// A code and the width it is written with.
struct Code {
  unsigned value;
  // In bits. image_data relies on `value` fitting in it, since a larger value would run into the
  // code packed after it.
  unsigned width;
};

// Gives each code of a stream its width, as a decoder's table grows: from minimum + 1 bits,
// one more each time the next free entry reaches a power of two, up to 12; a clear code starts
// again. `codes_at_next_entry` counts codes equal to the next free entry (a string that is the
// one before and its own first pixel).
struct CodeWidths {
  // The same codes in the same order as the values given, clear and end codes included.
  std::vector<Code> codes;
  // The tests read this to be sure that a stream does hold the case it is meant to show.
  int codes_at_next_entry = 0;
  int full_tables = 0;  // times the table reached 4096 entries
};

// Follows the decoder's count of entries, not the encoder's: the first code after a clear adds no
// entry, each later one adds one until 4096. With minimum 2 the width starts at 3 and the next
// entry at 6; the codes 4, 1, 2, 3 are all written with 3 bits, and as the 3 brings the next entry
// to 8, the code after it gets 4. A stream without a leading clear code is treated as if one had
// just been sent.
CodeWidths with_widths(const std::vector<unsigned>& values, unsigned minimum) {
  const unsigned clear = 1u << minimum;
  CodeWidths out;
  unsigned width = minimum + 1;
  unsigned next = clear + 2;
  bool first = true;
  for (const unsigned value : values) {
    // The code is stored before the table grows, so the growth it causes changes the width of the
    // codes after it and not its own.
    out.codes.push_back({value, width});
    if (value == clear) {
      width = minimum + 1;
      next = clear + 2;
      first = true;
    } else if (value == clear + 1) {
    } else if (first) {
      // A decoder has no earlier string to extend here, so neither the next entry nor the width
      // moves.
      first = false;
    } else if (next < 4096) {
      // Compared before `next` is raised: the code names the entry that the decoder is just about
      // to make.
      if (value == next) ++out.codes_at_next_entry;
      ++next;
      // Counted once for each filling, because the branch is closed from 4096 on until a clear
      // code brings `next` back.
      if (next == 4096) ++out.full_tables;
      // At 4096 the width is already 12 and stays there, so codes sent with a full table keep 12
      // bits.
      if (next == 1u << width && width < 12) ++width;
    }
  }
  return out;
}

// When the encoder sends a clear code once its table is full.
enum class ClearWhenFull { never, at_once, later };

// The LZW codes of `pixels`: a clear code first, the end code last.
std::vector<unsigned> lzw_codes(const Pixels& pixels, unsigned minimum, ClearWhenFull policy) {
  // The codes below `clear` stand for single pixels, so each pixel must be less than 1 << minimum;
  // a larger one would be taken for the clear code, the end code or a table entry.
  const unsigned clear = 1u << minimum;
  // From a string's code and the pixel that follows it to the code of the longer string. Strings
  // are thus kept as chains and not as pixel lists.
  std::map<std::pair<unsigned, unsigned>, unsigned> table;
  unsigned next = clear + 2;
  std::vector<unsigned> codes = {clear};
  // An image without pixels has no first pixel to start from, but its stream still has a clear and
  // an end code.
  if (pixels.empty()) return {clear, clear + 1};
  unsigned current = pixels[0];
  // Stays at -1 while the table has room, becomes 0 as it fills, then counts the codes sent with
  // the full table.
  int codes_since_full = -1;
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const auto found = table.find({current, pixels[i]});
    if (found != table.end()) {
      // The longer string is known, so nothing is sent yet. For the pixels 1, 1, 1 the first
      // mismatch sends 1 and makes entry 6 for "1, 1"; the next step finds it, and 6 is sent after
      // the loop. The result is 4, 1, 6, 5, where 6 is a code that the decoder has not yet
      // entered.
      current = found->second;
      continue;
    }
    codes.push_back(current);
    if (next < 4096) {
      // Made with the first code after a clear too, where the decoder makes none, so this table
      // runs one entry ahead of the decoder's.
      table[{current, pixels[i]}] = next++;
      if (next == 4096) codes_since_full = 0;
    } else if (codes_since_full >= 0) {
      ++codes_since_full;
    }
    // With `at_once` the clear follows the very code that filled this table, while the decoder's
    // next entry is still 4095. With `later` it comes after 50 more codes, and with `never` the
    // full table serves to the end.
    const bool clear_now =
        next == 4096 && ((policy == ClearWhenFull::at_once) ||
                         (policy == ClearWhenFull::later && codes_since_full >= 50));
    if (clear_now) {
      codes.push_back(clear);
      // All the strings go together with the numbering; an old entry kept here would give codes
      // that the decoder no longer has after the clear.
      table.clear();
      next = clear + 2;
      codes_since_full = -1;
    }
    // The pixel that broke the match belongs to no code sent so far, so the next string starts
    // with it, also after a clear.
    current = pixels[i];
  }
  // The string still open at the last pixel. Without this the stream would be short of its last
  // pixels.
  codes.push_back(current);
  codes.push_back(clear + 1);
  return codes;
}

// The codes packed low bit first, in sub-blocks of `block` bytes (the last may be shorter),
// then the terminator.
std::string image_data(const std::vector<Code>& codes, std::size_t block = 255) {
  std::string packed;
  // Fewer than 8 bits are left over before each code is added, and a code has at most 12, so at
  // most 19 of the 32 bits are in use.
  std::uint32_t bits = 0;
  unsigned count = 0;
  for (const Code& code : codes) {
    // The new code goes above the bits still waiting. The 3-bit codes 4 and 5 give 4 | 5 << 3 =
    // 0x2C, one byte with its top two bits zero.
    bits |= code.value << count;
    count += code.width;
    while (count >= 8) {
      packed.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  }
  // The last bits go out in a byte filled up with zeros.
  if (count > 0) packed.push_back(static_cast<char>(bits & 0xFF));
  std::string out;
  for (std::size_t at = 0; at < packed.size(); at += block) {
    const std::string part = packed.substr(at, block);
    // The length has a single byte, so `block` may be 1 to 255: with 256 a full part would be
    // written as length 0, which ends the data, and with 0 the loop would not advance.
    out.push_back(static_cast<char>(part.size()));
    out += part;
  }
  out.push_back('\0');
  return out;
}

// Entry i is 3i, 5i and 7i plus `shift`, each modulo 256, so entry 3 without a shift is 9, 15, 21.
// As 3 is odd, no two of up to 256 entries share a red value, and a mistaken index shows in the
// red alone.
std::string colour_table(int entries, int shift) {
  std::string out;
  for (int i = 0; i < entries; ++i) {
    out.push_back(static_cast<char>((i * 3 + shift) & 0xFF));
    out.push_back(static_cast<char>((i * 5 + shift) & 0xFF));
    out.push_back(static_cast<char>((i * 7 + shift) & 0xFF));
  }
  return out;
}

// The bits of a colour table's size field for `entries` (a power of two, 2 to 256).
unsigned size_bits(int entries) {
  // The field holds n for a table of 2 << n entries: 2 gives 0, 4 gives 1, 256 gives 7. A count
  // between two powers would be rounded up here while colour_table writes just the entries asked
  // for, and the blocks after it would be misread.
  unsigned bits = 0;
  while ((2 << bits) < entries) ++bits;
  return bits;
}

// What image_block writes. Nothing checks the fields against each other, so a test can declare a
// size that its data does not fill.
struct ImageFields {
  unsigned left = 0;
  unsigned top = 0;
  unsigned width = 4;
  unsigned height = 3;
  bool interlaced = false;
  int local_entries = 0;  // 0: no local colour table
  // It must suit `pixels` when they are encoded: 2 allows the values 0 to 3.
  unsigned minimum_code_size = 2;
  // When set, it must bring its own length bytes and terminator, as the result of image_data does.
  // It then replaces the encoded `pixels`, which a test may still use as the expected result.
  std::string data;  // the sub-blocks; empty: the LZW codes of `pixels`
  Pixels pixels;     // in the file's row order
};

// What gif_bytes writes. The defaults give a 4 by 3 screen that the default image covers exactly.
struct GifFields {
  // Three characters, so that the signature has six bytes and the fields after it keep their
  // offsets.
  const char* version = "89a";
  unsigned width = 4;
  unsigned height = 3;
  int global_entries = 4;  // 0: no global colour table
  // An index into the global table. The tests expect it on the parts of the screen that the image
  // leaves free, unless a transparent entry takes its place.
  unsigned background = 0;
  std::string before_image;  // extensions before the first image
  ImageFields image;
  std::string after_image;  // further blocks before the trailer
  // When false, the file stops after `after_image`.
  bool trailer = true;
};

std::string graphic_control(bool transparent, unsigned index) {
  // A literal can start the block because these three bytes hold no zero; the zero bytes that
  // follow are pushed singly, as a literal would end at the first of them. The 4 counts the flags,
  // the two bytes of delay and the index.
  std::string out = "\x21\xF9\x04";
  out.push_back(transparent ? '\x01' : '\x00');
  put_le16(out, 10);  // delay time
  out.push_back(static_cast<char>(index));
  out.push_back('\0');
  return out;
}

std::string image_block(const ImageFields& image) {
  std::string out = "\x2C";
  put_le16(out, image.left);
  put_le16(out, image.top);
  put_le16(out, image.width);
  put_le16(out, image.height);
  // Bit 6 marks interlacing, bit 7 a local table, whose size field is in the low three bits: an
  // interlaced image with 4 local entries gets 0xC1.
  unsigned packed = image.interlaced ? 0x40 : 0;
  if (image.local_entries > 0) packed |= 0x80 | size_bits(image.local_entries);
  out.push_back(static_cast<char>(packed));
  // The shift of 100 tells a local table from a global one: entry 0 has red 100 here and red 0
  // there.
  if (image.local_entries > 0) out += colour_table(image.local_entries, 100);
  out.push_back(static_cast<char>(image.minimum_code_size));
  // The encoder runs without clearing a full table; a test that wants another policy, odd codes or
  // other sub-block lengths fills `data` itself.
  out += image.data.empty()
             ? image_data(with_widths(lzw_codes(image.pixels, image.minimum_code_size,
                                                ClearWhenFull::never),
                                      image.minimum_code_size)
                              .codes)
             : image.data;
  return out;
}

// The signature and the screen descriptor take 13 bytes, with the flags at offset 10 and the
// background at 11. The global table, if any, starts at offset 13.
std::string gif_bytes(const GifFields& gif) {
  std::string out = std::string("GIF") + gif.version;
  put_le16(out, gif.width);
  put_le16(out, gif.height);
  out.push_back(
      static_cast<char>(gif.global_entries > 0 ? 0xF0 | size_bits(gif.global_entries) : 0x70));
  out.push_back(static_cast<char>(gif.background));
  out.push_back('\0');  // pixel aspect ratio
  if (gif.global_entries > 0) out += colour_table(gif.global_entries, 0);
  out += gif.before_image + image_block(gif.image) + gif.after_image;
  if (gif.trailer) out.push_back('\x3B');
  return out;
}

// Rows in the order an interlaced image stores them.
Pixels interlaced_order(const Pixels& pixels, unsigned width, unsigned height) {
  Pixels out;
  // The first row and the step of each pass. For 10 rows the order is 0, 8, then 4, then 2, 6,
  // then 1, 3, 5, 7, 9.
  const unsigned passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto& pass : passes) {
    // A pass whose first row is past the bottom adds nothing, so images of fewer than five rows
    // pass through here without a special case.
    for (unsigned row = pass[0]; row < height; row += pass[1]) {
      out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(row * width),
                 pixels.begin() + static_cast<std::ptrdiff_t>((row + 1) * width));
    }
  }
  return out;
}

// The same seed gives the same pixels on each run, so a failure can be repeated. `colours` may be
// 1 to 256; the values are 0 to colours - 1.
Pixels pattern(std::size_t count, unsigned colours, std::uint32_t seed) {
  Pixels out(count);
  std::uint32_t state = seed;
  for (auto& pixel : out) {
    state = state * 1103515245u + 12345u;
    // The upper bits are taken because the low bits of a generator modulo a power of two repeat
    // after a short period: the lowest one merely alternates.
    pixel = static_cast<std::uint8_t>((state >> 16) % colours);
  }
  return out;
}

// ---- Reading a whole GIF ----

struct Read {
  // With anything but `none` here, the fields below keep their defaults.
  PictureProblem problem = PictureProblem::none;
  PictureInfo info;
  Pixels pixels;            // the rows read, top first
  bool rows_whole = false;  // every row was read
  // It stays at -2 when the GIF could not be opened and images_left was not asked; -1 is what the
  // reader gives for broken blocks after the first image.
  int other_images = -2;
};

// Goes through the reader in the order it is meant for: open, info, the rows from the top, then
// the count of further images. The defaults are the reader's own; tests pass a small block size,
// or 0 for `in_memory_pixels`, to take the other paths through it.
Read read_gif(const std::string& bytes, std::size_t block_size = ByteReader::default_block_size,
              std::size_t in_memory_pixels = GifReader::default_in_memory_pixels,
              std::size_t piece = 1 << 20) {
  MemorySource source(bytes, piece);
  GifReader reader(source, block_size, in_memory_pixels);
  Read read;
  int colours = 0;
  read.problem = reader.open(colours);
  // No row is asked for after a failed open, and `info` is not taken either.
  if (read.problem != PictureProblem::none) return read;
  read.info = reader.info();
  const auto width = static_cast<std::size_t>(read.info.width);
  Pixels row(width);
  read.rows_whole = true;
  for (std::int32_t y = 0; y < read.info.height; ++y) {
    if (!reader.next_row(row.data())) {
      read.rows_whole = false;
      // The rows read so far are kept, and the checks below still run, so they also cover a reader
      // that has failed.
      break;
    }
    read.pixels.insert(read.pixels.end(), row.begin(), row.end());
  }
  // After the last row, and equally after a row that failed, the next call must give false again.
  // EXPECT is used because the ASSERT macros return without a value, which a function returning
  // Read cannot do.
  EXPECT_FALSE(reader.next_row(row.data())) << "a row past the last";
  read.other_images = reader.images_left();
  // Asked a second time, the reader must repeat its answer and not start counting from where the
  // first call stopped.
  EXPECT_EQ(reader.images_left(), read.other_images);
  return read;
}

// A fault can show at three points: at open, in the rows, or in the blocks after the first image.
// A GIF whose rows are all whole still counts as refused when images_left gives a negative number.
bool refused(const Read& read) {
  return read.problem != PictureProblem::none || !read.rows_whole || read.other_images < 0;
}

// The screen as the reader should show it: the image's pixels where it lies on the screen,
// `fill` elsewhere. `pixels` are in top-first order.
Pixels screen_of(const GifFields& gif, const Pixels& pixels, std::uint8_t fill) {
  // One factor is widened first, so the product is computed as std::size_t and not as unsigned.
  Pixels out(std::size_t{gif.width} * gif.height, fill);
  const ImageFields& image = gif.image;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      // Clips at the right and the bottom. No test is needed at the left and the top, since the
      // offsets cannot be negative. An image at 60000, 60000 leaves only the fill.
      if (image.left + x < gif.width && image.top + y < gif.height) {
        out[(image.top + y) * gif.width + image.left + x] = pixels[y * image.width + x];
      }
    }
  }
  return out;
}

// ---- Built by hand: the header and the blocks ----

GifFields small_gif() {
  GifFields gif;
  // Rows 0 1 2 3, 3 2 1 0 and 1 1 2 2. Other tests lean on the three rows, and on the first eight
  // pixels being the first two rows.
  gif.image.pixels = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
  return gif;
}

// Entry 3 must be 3 * 3, 3 * 5, 3 * 7, that is 9, 15, 21. Entry 4 is past the table of four and
// must read as black and opaque, so an index beyond the table still has a defined colour.
TEST(GifHeader, ASmallGifReadsWhole) {
  const GifFields gif = small_gif();
  const Read read = read_gif(gif_bytes(gif));
  ASSERT_EQ(read.problem, PictureProblem::none);
  EXPECT_EQ(read.info.width, 4);
  EXPECT_EQ(read.info.height, 3);
  EXPECT_EQ(read.info.entries, 4);
  EXPECT_EQ(read.info.red[3], 9);
  EXPECT_EQ(read.info.green[3], 15);
  EXPECT_EQ(read.info.blue[3], 21);
  EXPECT_EQ(read.info.alpha[3], 255);
  EXPECT_EQ(read.info.red[4], 0);
  EXPECT_EQ(read.info.alpha[4], 255);
  EXPECT_FALSE(read.info.has_alpha);
  EXPECT_TRUE(read.rows_whole);
  EXPECT_EQ(read.pixels, gif.image.pixels);
  EXPECT_EQ(read.other_images, 0);
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  PictureProblem problem;
};

// GoogleTest prints a parameter with this when a test fails; without it the message would show the
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const HeaderCase& c) { return out << c.name; }

std::vector<HeaderCase> header_cases() {
  std::vector<HeaderCase> cases;
  // Each case starts from a new small GIF and changes one thing, so a wrong result points at that
  // change.
  auto with = [&](const char* name, PictureProblem problem, auto change) {
    GifFields gif = small_gif();
    change(gif);
    cases.push_back({name, gif_bytes(gif), problem});
  };
  with("Version87a", PictureProblem::none, [](GifFields& g) { g.version = "87a"; });
  with("Version90a", PictureProblem::unsupported, [](GifFields& g) { g.version = "90a"; });
  // 16384 is the widest screen accepted. The image on it is still 4 pixels wide, so the rest of
  // each row is fill.
  with("Width16384", PictureProblem::none, [](GifFields& g) { g.width = 16384; });
  with("Width16385", PictureProblem::too_wide, [](GifFields& g) { g.width = 16385; });
  with("Width65535", PictureProblem::too_wide, [](GifFields& g) { g.width = 65535; });
  with("Width0", PictureProblem::broken, [](GifFields& g) { g.width = 0; });
  with("Height0", PictureProblem::broken, [](GifFields& g) { g.height = 0; });
  // A GIF with neither a global nor a local table has no colours to show; the next case brings a
  // local one and is read.
  with("NoColourTable", PictureProblem::unsupported, [](GifFields& g) { g.global_entries = 0; });
  with("OnlyALocalTable", PictureProblem::none, [](GifFields& g) {
    g.global_entries = 0;
    g.image.local_entries = 4;
  });
  // The image still follows the trailer in the bytes, so the reader must stop at the trailer and
  // not look further for an image.
  with("TrailerBeforeAnyImage", PictureProblem::broken,
       [](GifFields& g) { g.before_image = "\x3B"; });
  with("UnknownBlock", PictureProblem::broken, [](GifFields& g) { g.before_image = "\x99"; });
  with("ExtensionsSkipped", PictureProblem::none, [](GifFields& g) {
    // The lengths are given because the strings hold zero bytes, at which a plain literal would
    // end. The length must match the bytes: the comment block is 21 FE 05, five letters and 00,
    // nine in all.
    g.before_image = std::string("\x21\xFE\x05hello\x00", 9) +                         // comment
                     std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19) +  // loop
                     std::string("\x21\x01\x0C", 3) + std::string(12, 'p') +
                     std::string("\x02hi\x00", 4) +        // plain text
                     std::string("\x21\x77\x01x\x00", 5);  // an unknown label
  });
  // Sizes on both sides of the range 2 to 8. The data is set outright, because with size 0 the
  // encoder's clear code would be 1, which is also a pixel of the small GIF.
  for (const unsigned size : {0u, 1u, 9u, 12u}) {
    GifFields gif = small_gif();
    gif.image.minimum_code_size = size;
    gif.image.data = image_data({{4, 3}, {5, 3}});
    cases.push_back({size == 0   ? "CodeSize0"
                     : size == 1 ? "CodeSize1"
                     : size == 9 ? "CodeSize9"
                                 : "CodeSize12",
                     gif_bytes(gif), PictureProblem::broken});
  }
  // The first six bytes are replaced and the rest kept, so the signature is the sole fault.
  cases.push_back({"NotAGif", "GIX89a" + gif_bytes(small_gif()).substr(6), PictureProblem::broken});
  // The width is told from the logical screen descriptor alone: nothing after it is read.
  std::string wide = "GIF89a";
  put_le16(wide, 20000);
  put_le16(wide, 1);
  wide += std::string("\x00\x00\x00", 3);
  cases.push_back({"TooWideEndsAfterTheScreen", wide, PictureProblem::too_wide});
  return cases;
}

// The parameterised tests run under the suite name Cases/GifHeader, so they do not clash with the
// plain TEST of GifHeader, which has another fixture class; GoogleTest allows one fixture class
// for a suite.
class GifHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(GifHeader, GivesItsProblem) {
  const Read read = read_gif(GetParam().bytes);
  EXPECT_EQ(read.problem, GetParam().problem);
  if (GetParam().problem == PictureProblem::none) {
    EXPECT_FALSE(refused(read));
    // The accepted cases all keep the height of 3. The width comes from the reader, as Width16384
    // gives rows far wider than the image.
    EXPECT_EQ(read.pixels.size(), static_cast<std::size_t>(read.info.width) * 3);
  }
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GifHeader, ::testing::ValuesIn(header_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(GifPalette, TheLocalTableComesBeforeTheGlobalOne) {
  GifFields gif = small_gif();
  // The global table is the larger one here, so that entry 8 exists in it, with red 24. Reading 0
  // there shows that the local table replaces the global one and is not laid over it.
  gif.global_entries = 256;
  gif.image.local_entries = 8;
  const Read read = read_gif(gif_bytes(gif));
  ASSERT_EQ(read.problem, PictureProblem::none);
  EXPECT_EQ(read.info.entries, 8);
  EXPECT_EQ(read.info.red[0], 100);
  EXPECT_EQ(read.info.blue[7], (7 * 7 + 100) & 0xFF);
  EXPECT_EQ(read.info.red[8], 0);  // past the local table, though the global one has it
  EXPECT_EQ(read.pixels, gif.image.pixels);
}

struct TransparencyCase {
  const char* name;
  std::string before_image;
  bool has_alpha;
  // The transparent entry when there is a valid one, else the background, which the test sets to
  // 1.
  std::uint8_t fill;  // the screen outside the image
};

std::ostream& operator<<(std::ostream& out, const TransparencyCase& c) { return out << c.name; }

class GifTransparency : public ::testing::TestWithParam<TransparencyCase> {};

TEST_P(GifTransparency, MakesOneEntryTransparentAndFillsWithIt) {
  GifFields gif = small_gif();
  // Two columns more than the image has, so each row ends in two pixels of fill: the first is 0 1
  // 2 3 2 2 when entry 2 is transparent, and 0 1 2 3 1 1 when none is.
  gif.width = 6;
  gif.background = 1;
  gif.before_image = GetParam().before_image;
  const Read read = read_gif(gif_bytes(gif));
  ASSERT_EQ(read.problem, PictureProblem::none);
  EXPECT_EQ(read.info.has_alpha, GetParam().has_alpha);
  for (int i = 0; i < 256; ++i) {
    // The 2 is fixed here, so a case with `has_alpha` true must make entry 2 the transparent one.
    EXPECT_EQ(read.info.alpha[i], GetParam().has_alpha && i == 2 ? 0 : 255) << "entry " << i;
  }
  EXPECT_EQ(read.pixels, screen_of(gif, gif.image.pixels, GetParam().fill));
}

// An index of 9 lies past the table of four and has no effect. Of two graphic controls in a row
// the later one holds. A control applies to the next block that draws something, so a plain text
// block uses it up and the image after it has no transparency.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifTransparency,
    ::testing::Values(
        TransparencyCase{"None", "", false, 1},
        TransparencyCase{"Index2", graphic_control(true, 2), true, 2},
        TransparencyCase{"FlagOff", graphic_control(false, 2), false, 1},
        TransparencyCase{"PastTheTable", graphic_control(true, 9), false, 1},
        TransparencyCase{"TheLastOneCounts", graphic_control(true, 3) + graphic_control(true, 2),
                         true, 2},
        TransparencyCase{"ItsPlainTextsNotTheImages",
                         graphic_control(true, 2) + std::string("\x21\x01\x01x\x00", 5), false, 1}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- Built by hand: where the image lies on its screen ----

struct PlaceCase {
  const char* name;
  // In pixels; left and top count from the corner of the screen. The image may reach past the
  // screen or miss it altogether.
  unsigned screen_width, screen_height, left, top, width, height;
};

std::ostream& operator<<(std::ostream& out, const PlaceCase& c) { return out << c.name; }

class GifPlace : public ::testing::TestWithParam<std::tuple<PlaceCase, bool>> {};

TEST_P(GifPlace, ShowsWhatLiesOnTheScreenAndFillsTheRest) {
  const PlaceCase& place = std::get<0>(GetParam());
  const bool interlaced = std::get<1>(GetParam());
  GifFields gif;
  gif.width = place.screen_width;
  gif.height = place.screen_height;
  gif.global_entries = 8;
  gif.background = 7;
  gif.image.left = place.left;
  gif.image.top = place.top;
  gif.image.width = place.width;
  gif.image.height = place.height;
  gif.image.minimum_code_size = 3;
  gif.image.interlaced = interlaced;
  // Seven colours give the values 0 to 6, so the background 7 does not occur in the image and each
  // pixel of fill can be told from a pixel of the image.
  const Pixels pixels = pattern(std::size_t{place.width} * place.height, 7, 11);
  // The file gets the rows in stored order, while the expected screen below is made from the
  // top-first rows; the reader has to undo the interlacing.
  gif.image.pixels = interlaced ? interlaced_order(pixels, place.width, place.height) : pixels;
  const Pixels expected = screen_of(gif, pixels, 7);
  // A limit of 0 pixels sends an interlaced image through the scratch file, and the rows must come
  // out the same either way.
  for (const std::size_t in_memory : {GifReader::default_in_memory_pixels, std::size_t{0}}) {
    const Read read = read_gif(gif_bytes(gif), 16, in_memory);
    ASSERT_EQ(read.problem, PictureProblem::none);
    EXPECT_FALSE(refused(read));
    EXPECT_EQ(read.pixels, expected) << "in memory below " << in_memory;
  }
}

// WhollyRight and WhollyBelow start exactly one pixel past the screen, at 12 of 12 and 10 of 10,
// where a comparison off by one would show a column or a row. NoPixels has a stream of just a
// clear and an end code, and the whole screen is fill.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifPlace,
    ::testing::Combine(::testing::Values(PlaceCase{"Whole", 9, 10, 0, 0, 9, 10},
                                         PlaceCase{"Inside", 20, 15, 3, 4, 10, 8},
                                         PlaceCase{"PastTheRight", 12, 10, 5, 1, 10, 8},
                                         PlaceCase{"PastTheBottom", 12, 10, 1, 5, 10, 8},
                                         PlaceCase{"PastBoth", 12, 10, 5, 5, 10, 8},
                                         PlaceCase{"LargerThanTheScreen", 7, 5, 0, 0, 20, 17},
                                         PlaceCase{"WhollyRight", 12, 10, 12, 0, 10, 8},
                                         PlaceCase{"WhollyBelow", 12, 10, 0, 10, 10, 8},
                                         PlaceCase{"FarOutside", 12, 10, 60000, 60000, 10, 8},
                                         PlaceCase{"NoPixels", 12, 10, 2, 2, 0, 0}),
                       ::testing::Bool()),
    [](const auto& test_case) {
      // Each place runs twice, and the suffix keeps the two names apart.
      return std::string(std::get<0>(test_case.param).name) +
             (std::get<1>(test_case.param) ? "Interlaced" : "");
    });

// An image that runs past the screen's bottom needs no pixels below it: data that ends right
// after the last shown row is whole.
TEST(GifPlace, RowsBelowTheScreenAreNotNeeded) {
  GifFields gif = small_gif();
  gif.height = 2;
  // The image still declares three rows, but the codes end after eight pixels, two rows of four.
  // The same data on a screen of three rows would be too short.
  gif.image.data = image_data(
      with_widths(lzw_codes(Pixels(gif.image.pixels.begin(), gif.image.pixels.begin() + 8), 2,
                            ClearWhenFull::never),
                  2)
          .codes);
  const Read read = read_gif(gif_bytes(gif));
  ASSERT_EQ(read.problem, PictureProblem::none);
  EXPECT_FALSE(refused(read));
  EXPECT_EQ(read.pixels, Pixels(gif.image.pixels.begin(), gif.image.pixels.begin() + 8));
}

// ---- Built by hand: the LZW codes ----

struct CodeCase {
  const char* name;
  std::vector<unsigned> codes;  // minimum code size 2: clear 4, end 5, the first entry 6
  // Three values when set, as the test's image is 3 by 1.
  Pixels pixels;                // empty: refused
};

std::ostream& operator<<(std::ostream& out, const CodeCase& c) { return out << c.name; }

class GifCodes : public ::testing::TestWithParam<CodeCase> {};

// The header and the blocks are sound in each case, so open must succeed even where the codes are
// bad; the fault shows when the row is read.
TEST_P(GifCodes, DecodeAsTheTableSays) {
  const CodeCase& c = GetParam();
  GifFields gif;
  gif.width = 3;
  gif.height = 1;
  gif.image.width = 3;
  gif.image.height = 1;
  gif.image.data = image_data(with_widths(c.codes, 2).codes);
  const Read read = read_gif(gif_bytes(gif));
  ASSERT_EQ(read.problem, PictureProblem::none);
  if (c.pixels.empty()) {
    EXPECT_FALSE(read.rows_whole);
  } else {
    EXPECT_FALSE(refused(read));
    EXPECT_EQ(read.pixels, c.pixels);
  }
}

// In {4, 1, 6, 5} the 6 is not in the table yet, so it stands for the previous string and its
// first pixel: 1, 1. In {4, 1, 2, 6, 5} entry 6 is 1, 2, but one pixel is left in the image, so
// its second pixel is dropped. In {4, 1, 7, 5} the next entry is 6, and 7 has no meaning. After a
// clear code 6 is refused too, as there is no previous string to build it from.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifCodes,
    ::testing::Values(CodeCase{"Plain", {4, 1, 2, 3, 5}, {1, 2, 3}},
                      CodeCase{"NextEntryIsThePreviousAndItsFirst", {4, 1, 6, 5}, {1, 1, 1}},
                      CodeCase{"AnEntryOfTwo", {4, 2, 0, 6, 5}, {2, 0, 2}},  // 6 is 2,0
                      CodeCase{"NoClearFirst", {3, 1, 0, 5}, {3, 1, 0}},
                      CodeCase{"ClearInTheMiddle", {4, 1, 4, 2, 4, 3, 5}, {1, 2, 3}},
                      CodeCase{"NoEndCode", {4, 1, 2, 3}, {1, 2, 3}},
                      CodeCase{
                          "CodesAfterThePixelsIgnored", {4, 1, 2, 3, 7, 7, 7, 5, 1}, {1, 2, 3}},
                      CodeCase{"AStringCutAtTheEnd", {4, 1, 2, 6, 5}, {1, 2, 1}},
                      CodeCase{"PastTheNextEntry", {4, 1, 7, 5}, {}},
                      CodeCase{"AnEntryFirstAfterClear", {4, 6, 5}, {}},
                      CodeCase{"AnEntryFirstAfterALaterClear", {4, 1, 4, 6, 5}, {}},
                      CodeCase{"EndCodeTooSoon", {4, 1, 2, 5}, {}},
                      CodeCase{"DataEndsTooSoon", {4, 1}, {}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A minimum code size of 8 allows pixels up to 255 whatever the size of the colour table. The
// reader must hand 200 and 255 on as they are, neither refusing nor reducing them, and still
// report two entries.
TEST(GifCodes, PixelsPastTheTableAreKept) {
  GifFields gif;
  gif.width = 3;
  gif.height = 1;
  gif.global_entries = 2;
  gif.image.width = 3;
  gif.image.height = 1;
  gif.image.minimum_code_size = 8;
  gif.image.pixels = {1, 200, 255};
  const Read read = read_gif(gif_bytes(gif));
  ASSERT_EQ(read.problem, PictureProblem::none);
  EXPECT_EQ(read.info.entries, 2);
  EXPECT_EQ(read.pixels, gif.image.pixels);
}

struct EncodedCase {
  const char* name;
  unsigned minimum_code_size;
  unsigned width, height;
  unsigned colours;  // of the pattern; 1: every pixel alike
  ClearWhenFull policy;
  // From 1 to 255, as image_data writes it in one byte.
  std::size_t block;  // sub-block size
  // The decoder's table reaches 4096 entries. A clear code sent as soon as the encoder's
  // table is full comes one entry before that.
  bool fills_table;
};

std::ostream& operator<<(std::ostream& out, const EncodedCase& c) { return out << c.name; }

class GifEncoded : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(GifEncoded, DecodesToThePixelsEncoded) {
  const EncodedCase& c = GetParam();
  GifFields gif;
  gif.width = c.width;
  gif.height = c.height;
  // Equal to 1 << minimum_code_size: 4 for size 2 and 256 for size 8, so each pixel the code size
  // allows has an entry.
  gif.global_entries = 2 << (c.minimum_code_size - 1);
  gif.image.width = c.width;
  gif.image.height = c.height;
  gif.image.minimum_code_size = c.minimum_code_size;
  // `pattern` with one colour would give zeros throughout; this takes 1 instead.
  gif.image.pixels = c.colours == 1 ? Pixels(std::size_t{c.width} * c.height, 1)
                                    : pattern(std::size_t{c.width} * c.height, c.colours, 5);
  const CodeWidths codes =
      with_widths(lzw_codes(gif.image.pixels, c.minimum_code_size, c.policy), c.minimum_code_size);
  // Checks the test's own stream: if a change in the pattern or the encoder kept the table from
  // filling, the case would still decode but no longer show what it is there for.
  EXPECT_EQ(codes.full_tables > 0, c.fills_table);
  // With so few colours, strings repeat at once and such codes must occur; with more colours the
  // pattern may have none, so nothing is asked of those cases.
  if (c.colours <= 4) {
    EXPECT_GT(codes.codes_at_next_entry, 0);
  }
  gif.image.data = image_data(codes.codes, c.block);
  // With blocks of 3 bytes, a longer sub-block cannot lie in one block, so the reader has to carry
  // its state across the edges.
  for (const std::size_t block_size : {ByteReader::default_block_size, std::size_t{3}}) {
    const Read read = read_gif(gif_bytes(gif), block_size);
    ASSERT_EQ(read.problem, PictureProblem::none);
    EXPECT_FALSE(refused(read));
    EXPECT_EQ(read.pixels, gif.image.pixels) << "blocks of " << block_size;
  }
}

// With size 8 the table starts at 258 and needs 3838 entries to fill: the 1200 pixels of Size8
// cannot do it, while the 10000 of the FullTable cases can. In AllAlike each string is one pixel
// longer than the last, so 346 codes cover all 60000 pixels. FullTableClearAtOnce is marked false
// because the decoder's table stops one entry short.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifEncoded,
    ::testing::Values(
        EncodedCase{"Size2", 2, 31, 17, 4, ClearWhenFull::never, 255, false},
        EncodedCase{"Size3", 3, 40, 30, 8, ClearWhenFull::never, 255, false},
        EncodedCase{"Size5", 5, 40, 30, 32, ClearWhenFull::never, 255, false},
        EncodedCase{"Size8", 8, 40, 30, 256, ClearWhenFull::never, 255, false},
        EncodedCase{"OneByteBlocks", 4, 33, 9, 16, ClearWhenFull::never, 1, false},
        EncodedCase{"AllAlike", 2, 300, 200, 1, ClearWhenFull::never, 255, false},
        EncodedCase{"FullTableNoClear", 8, 100, 100, 256, ClearWhenFull::never, 255, true},
        EncodedCase{"FullTableClearAtOnce", 8, 100, 100, 256, ClearWhenFull::at_once, 255, false},
        EncodedCase{"FullTableClearLater", 8, 100, 100, 256, ClearWhenFull::later, 200, true},
        EncodedCase{"FullTableSize2", 2, 250, 250, 4, ClearWhenFull::never, 255, true},
        EncodedCase{"FullTableSize2ClearLater", 2, 250, 250, 4, ClearWhenFull::later, 255, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- Built by hand: animations and files cut short ----

TEST(GifImages, CountsTheImagesAfterTheFirst) {
  GifFields gif = small_gif();
  ImageFields second = gif.image;
  // The second image differs from the first in its table and its interlacing, so skipping it right
  // depends on reading its own flags: with the table's 48 bytes missed, the blocks after it would
  // be misread.
  second.local_entries = 16;
  second.interlaced = true;
  gif.before_image = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  // An extension stands between the two further images and must not be counted.
  gif.after_image = graphic_control(true, 1) + image_block(second) +
                    std::string("\x21\xFE\x01x\x00", 5) + image_block(gif.image);
  const Read read = read_gif(gif_bytes(gif));
  ASSERT_EQ(read.problem, PictureProblem::none);
  EXPECT_EQ(read.pixels, gif.image.pixels);
  EXPECT_FALSE(read.info.has_alpha);  // the transparency of the second image is not the first's
  EXPECT_EQ(read.other_images, 2);
}

// The first image comes before the fault, so its rows can still be read whole. The fault appears
// in the count, as -1.
TEST(GifImages, ABadBlockAfterTheFirstImageIsBroken) {
  GifFields gif = small_gif();
  gif.after_image = "\x55";
  const Read read = read_gif(gif_bytes(gif));
  EXPECT_TRUE(read.rows_whole);
  EXPECT_EQ(read.other_images, -1);
}

TEST(GifImages, CutAtEveryByteIsRefused) {
  for (const bool interlaced : {false, true}) {
    GifFields gif;
    gif.width = 6;
    gif.height = 5;
    // The literal is split because a hex escape takes in all the hex digits after it, and a, b and
    // c are hex digits. The length of 7 keeps the closing zero.
    gif.before_image = graphic_control(true, 3) + std::string(
                                                      "\x21\xFE\x03"
                                                      "abc\x00",
                                                      7);
    gif.image = ImageFields{};
    // Placed at 1, 1 with 5 by 4 pixels, the image ends exactly at the right and bottom edges of
    // the 6 by 5 screen. All its rows are needed, and the top row and left column are fill.
    gif.image.left = 1;
    gif.image.top = 1;
    gif.image.width = 5;
    gif.image.height = 4;
    gif.image.interlaced = interlaced;
    gif.image.local_entries = 4;
    gif.image.pixels = pattern(20, 4, 3);
    ImageFields second = gif.image;
    gif.after_image = image_block(second);
    const std::string bytes = gif_bytes(gif);
    // The whole file must be accepted first; otherwise the refusals below would prove nothing
    // about the cuts.
    ASSERT_FALSE(refused(read_gif(bytes)));
    // The last cut takes away just the trailer, so a file without one is refused as well. Blocks
    // of 4 bytes and a limit of 0 pixels put many cuts at block edges and send the interlaced
    // image through the scratch file.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      EXPECT_TRUE(refused(read_gif(bytes.substr(0, size), 4, 0))) << "cut to " << size;
    }
  }
}

TEST(GifImages, ANoScratchFileIsItsOwnProblem) {
  GifFields gif = small_gif();
  gif.image.interlaced = true;
  const char* old = std::getenv("TMPDIR");
  // A copy, because setenv may overwrite or release the text that getenv points to.
  const std::string kept = old != nullptr ? old : "";
  setenv("TMPDIR", "/nonexistent/palgrid-gif-test", 1);
  // The limit of 0 makes the interlaced image need a scratch file, which cannot be made in a
  // folder that does not exist.
  const Read read = read_gif(gif_bytes(gif), ByteReader::default_block_size, 0);
  // Put back before the result is checked. The environment belongs to the whole process, and
  // TempFolder takes its place from TMPDIR in later tests.
  if (old != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(read.problem, PictureProblem::scratch_failed);
}

// ---- Written by Pillow and ImageMagick, decoded by Pillow ----

class TempFolder {
 public:
  // mkdtemp writes the final name over the X's, so it needs a buffer that can be changed. If it
  // fails, `path_` stays empty, and the caller has to check for that.
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gif-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // With an error code remove_all reports failure without throwing, which matters in a
    // destructor. The object owns the folder, so it is handed on by reference: a copy would delete
    // the folder while the first is still in use.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Builds a GIF with Pillow: `argv[1]` is a call of a function below, `argv[2]` the file.
const char* const pillow_writer = R"(import random, sys
from PIL import Image

def palette(colours, shift=0):
    return [(i * k + shift) & 255 for i in range(colours) for k in (3, 5, 7)]

def picture(width, height, colours, seed, shift=0):
    data = bytes(b % colours for b in random.Random(seed).randbytes(width * height))
    im = Image.frombytes("P", (width, height), data)
    im.putpalette(palette(colours, shift))
    return im

def save(out, width, height, colours, seed, **options):
    picture(width, height, colours, seed).save(out, optimize=False, **options)

def frames(out, width, height, colours):
    ims = [picture(width, height, c, i, 40 * i) for i, c in enumerate(colours)]
    ims[0].save(out, save_all=True, append_images=ims[1:], optimize=False, interlace=False,
                duration=100, loop=0)

exec(sys.argv[1], {**globals(), "OUT": sys.argv[2]})
)";

// Pillow's decoding of the first image: a line "width height left top right bottom
// transparency frames entries", the palette's values, and the pixels as bytes in a file.
const char* const pillow_decoder = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
x0, y0, x1, y1 = im.tile[0][1]
im.load()
assert im.mode == "P", im.mode
open(sys.argv[2], "wb").write(im.tobytes())
palette = im.getpalette()
t = im.info.get("transparency")
t = -1 if t is None else t
count = len(palette) // 3
frames = getattr(im, "n_frames", 1)
print(im.size[0], im.size[1], x0, y0, x1, y1, t, frames, count)
print(" ".join(map(str, palette)))
)";

// Given as a full path, so another python3 earlier in PATH is not picked up; the ImageMagick
// program below is looked up through PATH.
const char* const python = "/usr/bin/python3";
const char* const convert = "convert-im6.q16";

bool command_works(const std::string& command) {
  // The output is thrown away; the exit status alone decides, and a program that is not found
  // gives a status other than 0.
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// True when the tools are at hand; else the test is skipped, or fails where
// PALGRID_REQUIRE_REAL_TOOLS=1 asks for them.
bool tools_at_hand(std::string& missing) {
  // Both probes start a process, so they run once and the results are kept for all the tests of
  // this run.
  static const bool pillow = command_works(std::string(python) + " -c 'import PIL'");
  static const bool magick = command_works(std::string(convert) + " -version");
  // Names one tool at a time: when both are absent, Pillow is the one reported.
  missing = !pillow ? "Pillow (/usr/bin/python3 -c 'import PIL')" : !magick ? convert : "";
  return pillow && magick;
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in.
// In a helper they would leave the helper, and the test would go on without its tools.
#define REQUIRE_TOOLS()                                                         \
  do {                                                                          \
    std::string missing;                                                        \
    if (!tools_at_hand(missing)) {                                              \
      const char* require = std::getenv("PALGRID_REQUIRE_REAL_TOOLS");          \
      if (require != nullptr && std::string(require) == "1") FAIL() << missing; \
      GTEST_SKIP() << "missing: " << missing;                                   \
    }                                                                           \
  } while (false)

std::string quoted(const std::string& text) {
  std::string out = "'";
  // Within single quotes the shell takes each character as it is, except the quote itself, which
  // has to close, be escaped and open again: a'b becomes 'a'\''b'. This carries the Pillow calls,
  // with their brackets and commas, through as one argument.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool run(const std::string& command) {
  const int status = std::system(command.c_str());
  // Records the failure with the command in it; the caller wraps the result in ASSERT_TRUE to stop
  // there.
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

std::string file_bytes(const std::string& path) {
  // Binary, so the bytes arrive unchanged. A file that cannot be opened gives an empty string, and
  // the callers' checks on the size catch it.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string output_of(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  // An empty output leaves `frames` at 0 in the oracle, and the test stops when it compares the
  // number of frames.
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // pclose waits for the command to end, so the files it writes are complete when this function
  // returns.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

struct Oracle {
  // `right` and `bottom` are one past the image's last column and row.
  int width = 0, height = 0, left = 0, top = 0, right = 0, bottom = 0;
  // -1 stands for no transparent entry.
  int transparency = -1, frames = 0, entries = 0;
  // Red, green and blue in turn, three values for each entry.
  std::vector<int> palette;
  std::string pixels;
};

Oracle pillow_decoding(const TempFolder& folder, const std::string& gif) {
  const std::string script = folder.path() + "/decode.py";
  // The stream is a temporary that closes at the end of the statement, so the script is on disk
  // before Python starts.
  if (!std::filesystem::exists(script)) std::ofstream(script) << pillow_decoder;
  const std::string pixels = gif + ".pixels";
  std::istringstream text(
      output_of(std::string(python) + " " + script + " " + quoted(gif) + " " + quoted(pixels)));
  Oracle oracle;
  // The order must match the first line that the decoder script prints. The palette follows and
  // runs to the end of the output, so it needs no count here.
  text >> oracle.width >> oracle.height >> oracle.left >> oracle.top >> oracle.right >>
      oracle.bottom >> oracle.transparency >> oracle.frames >> oracle.entries;
  for (int value = 0; text >> value;) oracle.palette.push_back(value);
  oracle.pixels = file_bytes(pixels);
  return oracle;
}

struct ToolCase {
  std::string name;
  bool magick;            // written by ImageMagick, else by Pillow
  // ImageMagick's go to the shell as they stand, with their own quotes; Pillow's are quoted as a
  // whole and run by the script as Python.
  std::string arguments;  // ImageMagick's before the output, or Pillow's call
  std::string prefix;     // before the output name for ImageMagick: GIF87: for a GIF87a
  // Images after the first, so one less than the number of frames.
  int other_images;
};

std::ostream& operator<<(std::ostream& out, const ToolCase& c) { return out << c.name; }

std::vector<ToolCase> tool_cases() {
  std::vector<ToolCase> cases;
  // Each power of two and, below 256, one more than it: GIF table sizes are powers of two, so one
  // colour more calls for a table of twice the size.
  for (const int colours : {2, 3, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 256}) {
    cases.push_back(
        {"Magick" + std::to_string(colours) + "Colours", true,
         "-seed 3 -size 37x23 plasma:fractal +dither -colors " + std::to_string(colours), "", 0});
  }
  cases.push_back(
      {"Magick87a", true, "-seed 4 -size 30x20 plasma:fractal +dither -colors 16", "GIF87:", 0});
  cases.push_back({"MagickInterlaced", true,
                   "-seed 4 -size 61x43 plasma:fractal +dither -colors 64 -interlace GIF", "", 0});
  cases.push_back(
      {"MagickTransparent", true, "-size 12x9 xc:none -fill red -draw 'rectangle 2,2,6,6'", "", 0});
  // The page makes the screen 20 by 15 with the 10 by 8 image at 3, 4, so there is fill on all
  // four sides.
  cases.push_back({"MagickOffset", true,
                   "-seed 6 -size 10x8 plasma:fractal +dither -colors 7 -page 20x15+3+4", "", 0});
  cases.push_back({"MagickAnimation", true, "-size 9x7 xc:red xc:lime xc:blue -loop 0", "", 2});
  // Small widths, from a row of one pixel up to 17. The 19 rows of the interlaced ones split into
  // passes of 3, 2, 5 and 9 rows, so each pass has several.
  for (int width = 1; width <= 17; ++width) {
    const std::string w = std::to_string(width);
    cases.push_back(
        {"MagickInterlacedWidth" + w, true,
         "-seed " + w + " -size " + w + "x19 plasma:fractal +dither -colors 16 -interlace GIF", "",
         0});
    cases.push_back({"PillowWidth" + w, false,
                     "save(OUT, " + w + ", 3, 16, " + w + ", interlace=False)", "", 0});
  }
  cases.push_back({"Pillow87a", false, "save(OUT, 20, 20, 16, 1, interlace=False)", "", 0});
  cases.push_back({"PillowInterlaced89a", false,
                   "save(OUT, 40, 33, 200, 2, interlace=True, transparency=3)", "", 0});
  cases.push_back({"PillowLocalTable", false,
                   "save(OUT, 20, 20, 32, 3, interlace=False, include_color_table=True)", "", 0});
  cases.push_back({"PillowAnimation", false, "frames(OUT, 23, 11, [16, 200, 2])", "", 2});
  // The widest screen that the reader accepts, as a real file.
  cases.push_back(
      {"PillowWidth16384", false, "save(OUT, 16384, 3, 256, 4, interlace=False)", "", 0});
  cases.push_back(
      {"PillowInterlacedWidth16384", false, "save(OUT, 16384, 20, 256, 5, interlace=True)", "", 0});
  // Past 4 MiB of pixels: through the scratch file with the default limit too.
  cases.push_back(
      {"PillowInterlacedLarge", false, "save(OUT, 2048, 2100, 256, 6, interlace=True)", "", 0});
  return cases;
}

class RealTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(RealTools, ReadAsPillowDecodesThem) {
  REQUIRE_TOOLS();
  const ToolCase& c = GetParam();
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string gif = folder.path() + "/" + c.name + ".gif";
  if (c.magick) {
    ASSERT_TRUE(run(std::string(convert) + " " + c.arguments + " " + quoted(c.prefix + gif)));
  } else {
    const std::string script = folder.path() + "/write.py";
    std::ofstream(script) << pillow_writer;
    ASSERT_TRUE(
        run(std::string(python) + " " + script + " " + quoted(c.arguments) + " " + quoted(gif)));
  }
  const std::string bytes = file_bytes(gif);
  // The signature and the screen descriptor are 13 bytes; the offsets 10 and 11 are read below.
  ASSERT_GE(bytes.size(), 13u);
  if (c.prefix == "GIF87:" || c.name == "Pillow87a") {
    // Makes sure that the tool did write the older version, or the case would test nothing of its
    // own.
    ASSERT_EQ(bytes.substr(0, 6), "GIF87a");
  }
  const Oracle oracle = pillow_decoding(folder, gif);
  ASSERT_EQ(oracle.frames, c.other_images + 1);
  const bool global_table = (static_cast<unsigned char>(bytes[10]) & 0x80) != 0;
  // A transparent index past the palette does not count, as in the PastTheTable case above.
  const bool transparent = oracle.transparency >= 0 && oracle.transparency < oracle.entries;
  // What the reader should put outside the image: the transparent entry if there is one, else the
  // background at offset 11. Without a global table that byte points at nothing, and 0 is
  // expected.
  const auto fill = static_cast<std::uint8_t>(transparent    ? oracle.transparency
                                              : global_table ? static_cast<unsigned char>(bytes[11])
                                                             : 0);

  // Read twice: in large blocks, and in small ones with an interlaced image in a scratch file.
  for (const bool small : {false, true}) {
    const Read read = small ? read_gif(bytes, 5, 0, 7) : read_gif(bytes);
    // The checks on the problem, the sizes and the palette's length are ASSERTs because the loops
    // below index by them.
    ASSERT_EQ(read.problem, PictureProblem::none);
    ASSERT_FALSE(refused(read));
    ASSERT_EQ(read.info.width, oracle.width);
    ASSERT_EQ(read.info.height, oracle.height);
    EXPECT_EQ(read.info.entries, oracle.entries);
    ASSERT_EQ(oracle.palette.size(), static_cast<std::size_t>(3 * oracle.entries));
    for (int i = 0; i < oracle.entries; ++i) {
      const auto at = static_cast<std::size_t>(3 * i);
      EXPECT_EQ(read.info.red[i], oracle.palette[at]) << "entry " << i;
      EXPECT_EQ(read.info.green[i], oracle.palette[at + 1]) << "entry " << i;
      EXPECT_EQ(read.info.blue[i], oracle.palette[at + 2]) << "entry " << i;
      EXPECT_EQ(read.info.alpha[i], i == oracle.transparency ? 0 : 255) << "entry " << i;
    }
    EXPECT_EQ(read.info.has_alpha, transparent);
    EXPECT_EQ(read.other_images, c.other_images);
    ASSERT_EQ(oracle.pixels.size(), read.pixels.size());
    // Each wrong pixel is counted but only the first five are printed, so a picture that is wrong
    // throughout does not flood the output; the count at the end still tells how many there were.
    int wrong = 0;
    for (int y = 0; y < oracle.height; ++y) {
      for (int x = 0; x < oracle.width; ++x) {
        const std::size_t at =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(oracle.width) +
            static_cast<std::size_t>(x);
        const bool in_image =
            x >= oracle.left && x < oracle.right && y >= oracle.top && y < oracle.bottom;
        // Outside the image the value is compared with the fill worked out above and not with
        // Pillow's pixel.
        const auto expected = in_image ? static_cast<std::uint8_t>(oracle.pixels[at]) : fill;
        if (read.pixels[at] != expected && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{read.pixels[at]}
                        << ", expected " << int{expected};
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RealTools, ::testing::ValuesIn(tool_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

}  // namespace
