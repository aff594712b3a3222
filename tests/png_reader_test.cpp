// The PNG reader against two kinds of oracle: pictures that a tiny PNG builder here encodes,
// with the filter of each row chosen, compared with a plain model of the pixels it was given;
// and pictures that Pillow and ImageMagick write, compared pixel by pixel with Pillow's own
// decoding. Then hostile files: cut, with wrong CRCs, with image data that is short, long or
// followed by garbage, and header fields out of range.
#include "png/png_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "png/png_filters.h"
#include "png/png_layout.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The builder.

std::string be32_text(std::uint32_t value) {
  // The shift runs 24, 16, 8, 0, and the cast to char keeps the low eight bits, so 0x12345678
  // becomes the bytes 12 34 56 78 on a host of either byte order.
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
  return out;
}

// Neither the length nor the CRC is held here, because file_of derives both when it writes the
// chunk. A test can therefore change the type or data and still get a well-formed chunk; wrong_crc
// is the one way to damage the framing itself.
struct Chunk {
  std::string type;
  std::string data;
  bool wrong_crc = false;
};

std::string file_of(const std::vector<Chunk>& chunks) {
  // The first escape ends at P, which is no hex digit, so the literal gives the eight signature
  // bytes.
  std::string out = "\x89PNG\r\n\x1a\n";
  for (const Chunk& chunk : chunks) {
    // The CRC covers the type and the data but not the length field, so these two are joined first
    // and the length is written outside of them.
    const std::string body = chunk.type + chunk.data;
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    // Flipping one bit always gives a value other than the true CRC, whatever the data is.
    if (chunk.wrong_crc) crc ^= 1;
    out += be32_text(static_cast<std::uint32_t>(chunk.data.size())) + body + be32_text(crc);
  }
  return out;
}

std::string zlib_of(const std::string& data, int level = 6) {
  // compressBound is the largest size the compressed data can reach, so the buffer is big enough
  // at any level, including level 0, which stores the data with a little framing added.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // size is both input and output: it goes in as the buffer's capacity and comes back as the
  // length of the stream, which the resize below then cuts to.
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// What the builder encodes: samples row by row, channel by channel, each below 2^depth.
struct Picture {
  // The defaults describe a 1 x 1 indexed picture of 8 bits without interlacing, so tests set only
  // the fields in which they differ.
  unsigned type = png_indexed;
  unsigned depth = 8;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool interlaced = false;
  // Channel c of pixel (x, y) is at (y * width + x) * channels + c. The order is that of the final
  // picture even when interlaced is set; scanlines picks out the passes.
  std::vector<std::uint16_t> samples;
  std::string plte;
  // The raw chunk data. For an indexed picture it is one alpha byte for each entry from entry 0
  // on; for grey and truecolour it is one big-endian 16-bit key for each channel, at any depth.
  std::string trns;
  // Decides whether chunks_of writes the chunk. For an indexed picture model_of looks at trns
  // alone, so the two fields must be set together or the model and the file disagree.
  bool has_trns = false;
};

unsigned channels_of(const Picture& p) { return png_channels(p.type); }

// Pixels x0, x0 + dx, ... of row y, packed as the format packs them.
std::string pack_row(const Picture& p, std::uint32_t y, std::uint32_t x0, std::uint32_t dx) {
  // The bit buffer is local to the call, so each row starts on a fresh byte, as PNG asks. With x0
  // = 0 and dx = 1 this packs a whole row; other values give the row of an Adam7 pass.
  const unsigned channels = channels_of(p);
  std::string out;
  unsigned bits = 0;
  unsigned filled = 0;
  for (std::uint32_t x = x0; x < p.width; x += dx) {
    for (unsigned c = 0; c < channels; ++c) {
      // y is widened before the multiplication, so the index is computed in size_t rather than in
      // 32 bits.
      const unsigned sample = p.samples[(std::size_t{y} * p.width + x) * channels + c];
      if (p.depth == 16) {
        out += static_cast<char>(sample >> 8);
        out += static_cast<char>(sample & 255);
      } else if (p.depth == 8) {
        out += static_cast<char>(sample);
      } else {
        // Earlier samples move up as later ones arrive, so the leftmost pixel ends in the highest
        // bits. At depth 2 the samples 2, 3, 1, 0 become 10 11 01 00, which is 0xB4.
        bits = bits << p.depth | sample;
        filled += p.depth;
        // The depths that get here are 1, 2 and 4, which all divide 8, so filled reaches exactly 8
        // and no sample straddles two bytes.
        if (filled == 8) {
          out += static_cast<char>(bits);
          bits = filled = 0;
        }
      }
    }
  }
  // A last byte that is only partly filled keeps its samples at the top and zeros below. Three
  // 1-bit samples 1, 0, 1 give 101 shifted left by 5, which is 0xA0.
  if (filled > 0) out += static_cast<char>(bits << (8 - filled));
  return out;
}

// Here a is the byte to the left, b the one above and c the one above left. filter_row subtracts
// the result, so this must give the same value a decoder adds back.
unsigned predict(unsigned filter, unsigned a, unsigned b, unsigned c) {
  switch (filter) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      // The sum is taken in unsigned, not in a byte, so it does not wrap before the halving: 200
      // and 100 give 150.
      return (a + b) / 2;
    case 4: {
      // p can be negative, for example -255 for a = 0, b = 0, c = 255, so the distances are worked
      // out in signed integers.
      const int p = static_cast<int>(a + b) - static_cast<int>(c);
      const int pa = std::abs(p - static_cast<int>(a));
      const int pb = std::abs(p - static_cast<int>(b));
      const int pc = std::abs(p - static_cast<int>(c));
      // Ties go to a, then b, then c, and a decoder must break them the same way. For (20, 20, 10)
      // p is 30 and the distances are 10, 10 and 20, so a is chosen.
      if (pa <= pb && pa <= pc) return a;
      return pb <= pc ? b : c;
    }
    default:
      return 0;
  }
}

// A filter byte and the row filtered by it, against the unfiltered row above (empty: zeros).
std::string filter_row(const std::string& raw, const std::string& prior, unsigned filter,
                       std::size_t distance) {
  std::string out(1, static_cast<char>(filter));
  // Gives the byte `back` places before i, or zero where that lies left of the row or past the end
  // of s. An empty prior row thus reads as all zeros without a case of its own.
  auto at = [](const std::string& s, std::size_t i, std::size_t back) -> unsigned {
    return i >= back && i - back < s.size() ? static_cast<unsigned char>(s[i - back]) : 0;
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The left neighbour comes from the raw row, not from the filtered output, because a decoder
    // has already restored that byte when it needs it.
    const unsigned a = at(raw, i, distance);
    const unsigned b = at(prior, i, 0);
    const unsigned c = at(prior, i, distance);
    // The cast keeps the difference modulo 256: a raw byte of 1 with a prediction of 3 is stored
    // as 254, and adding 3 back wraps round to 1.
    out += static_cast<char>(static_cast<unsigned char>(raw[i]) - predict(filter, a, b, c));
  }
  return out;
}

// Every row of every pass, filtered: row number n of the file (counted over all passes) by
// filter (n + filter_offset) % 5.
std::string scanlines(const Picture& p, unsigned filter_offset) {
  // The bytes of one whole pixel, and at least 1 so that packed samples are predicted from the
  // byte before. 1-bit grey gives 1 / 8 = 0, raised to 1; 16-bit RGBA gives 64 / 8 = 8.
  const std::size_t distance = std::max<std::size_t>(1, p.depth * channels_of(p) / 8);
  std::string out;
  // This counter is not reset between passes, so the short passes of an interlaced picture do not
  // all begin with the same filter.
  unsigned n = filter_offset;
  // A picture without interlacing is treated as a single pass that starts at the origin with steps
  // of one, so a single loop serves both layouts.
  const Adam7Pass whole[1] = {{0, 0, 1, 1}};
  const Adam7Pass* passes = p.interlaced ? adam7_passes : whole;
  for (int i = 0; i < (p.interlaced ? 7 : 1); ++i) {
    const Adam7Pass& pass = passes[i];
    // A pass without columns adds nothing to the stream, not even filter bytes; without this check
    // each of its rows would add a lone one. At width 1 this skips the second, fourth and sixth
    // passes. A pass without rows ends by itself in the loop below.
    if (pass_extent(p.width, pass.x0, pass.dx) == 0) continue;
    // Starts empty for each pass, so the first row of a pass is predicted from zeros and not from
    // the last row of the pass before.
    std::string prior;
    for (std::uint32_t y = pass.y0; y < p.height; y += pass.dy) {
      const std::string raw = pack_row(p, y, pass.x0, pass.dx);
      out += filter_row(raw, prior, n++ % 5, distance);
      // The unfiltered row is kept, since prediction works on restored bytes.
      prior = raw;
    }
  }
  return out;
}

std::string ihdr_of(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned type,
                    unsigned interlace) {
  std::string data = be32_text(width) + be32_text(height);
  // The five single-byte fields follow the two sizes, which makes 13 bytes. The two zeros are the
  // compression and filter methods, for which PNG defines no other value.
  for (unsigned byte : {depth, type, 0u, 0u, interlace}) data += static_cast<char>(byte);
  return data;
}

std::vector<Chunk> chunks_of(const Picture& p, unsigned filter_offset = 0) {
  std::vector<Chunk> chunks = {
      {"IHDR", ihdr_of(p.width, p.height, p.depth, p.type, p.interlaced ? 1 : 0)}};
  // The palette goes before tRNS, and both go before IDAT, as PNG requires. Tests index this list:
  // for an indexed picture IDAT is at 2 without tRNS, while with it tRNS is at 2 and IDAT at 3.
  if (!p.plte.empty()) chunks.push_back({"PLTE", p.plte});
  if (p.has_trns) chunks.push_back({"tRNS", p.trns});
  chunks.push_back({"IDAT", zlib_of(scanlines(p, filter_offset))});
  chunks.push_back({"IEND", ""});
  return chunks;
}

std::string png_of(const Picture& p, unsigned filter_offset = 0) {
  return file_of(chunks_of(p, filter_offset));
}

// Red equals the entry's number, so for up to 256 entries no two are alike and a mixed-up number
// shows as a wrong colour. Blue wraps: entry 40 is (40, 215, 24), as 280 - 256 = 24.
std::string plte_of(int entries) {
  std::string out;
  for (int i = 0; i < entries; ++i) {
    out += static_cast<char>(i);
    out += static_cast<char>(255 - i);
    out += static_cast<char>(i * 7);
  }
  return out;
}

// A picture of random samples below `limit` (2^depth where 0).
Picture random_picture(unsigned type, unsigned depth, std::uint32_t width, std::uint32_t height,
                       bool interlaced, unsigned limit, std::uint32_t seed) {
  Picture p;
  p.type = type;
  p.depth = depth;
  p.width = width;
  p.height = height;
  p.interlaced = interlaced;
  // The C++ standard fixes the sequence of mt19937, so a seed stands for the same picture on each
  // platform and a failure can be repeated.
  std::mt19937 random(seed);
  // The same condition as in model_of: truecolour, the alpha types and 16-bit grey have no palette
  // number of their own, so the reader must number their colours.
  const bool counted = !(type == png_indexed || (type == png_grey && depth <= 8));
  const bool spread = counted && limit != 0;
  // Samples must fit the depth, so a limit of 3 at depth 1 is lowered to 2. The spread forms skip
  // this, because there the limit counts values and is not a bound on them.
  if (!spread && (limit == 0 || limit > 1u << depth)) limit = 1u << depth;
  p.samples.resize(std::size_t{width} * height * channels_of(p));
  for (auto& sample : p.samples) {
    // A single draw feeds both parts of a 16-bit sample: the remainder picks the high byte and the
    // upper half of the draw gives the low one. With a limit of 3 the samples are 0, 80, 160 at 8
    // bits and start from 0x0000, 0x5000, 0xA000 at 16 bits.
    const auto r = static_cast<std::uint32_t>(random());
    // Colour-counted forms: `limit` values a sample, far apart, and at 16 bits a low byte
    // that does not change the colour.
    const std::uint32_t value = !spread      ? r % limit
                                : depth == 8 ? r % limit * 80
                                             : r % limit * 0x5000 + (r >> 16) % 256;
    sample = static_cast<std::uint16_t>(value);
  }
  // The palette has as many entries as there are sample values, so no pixel points past it unless
  // a test replaces the samples afterwards.
  if (type == png_indexed) p.plte = plte_of(static_cast<int>(std::min(limit, 256u)));
  return p;
}

// ---------------------------------------------------------------------------------------------
// The model: each pixel's RGBA (red | green << 8 | blue << 16 | alpha << 24) and, for an
// indexed or grey-ramp picture, its palette number.

struct Expected {
  bool counted = false;               // a colour-counted picture: numbers by first appearance
  std::vector<std::uint32_t> rgba;    // every pixel
  std::vector<std::uint8_t> numbers;  // every pixel, where not counted
  // For an indexed picture this is the size of PLTE, whether or not pixels use all of it; for a
  // grey ramp it is 2^depth.
  int entries = 0;                    // where not counted
};

std::uint32_t rgba_of(unsigned r, unsigned g, unsigned b, unsigned a) {
  return r | g << 8 | b << 16 | a << 24;
}

Expected model_of(const Picture& p) {
  Expected e;
  const unsigned channels = channels_of(p);
  e.counted = !(p.type == png_indexed || (p.type == png_grey && p.depth <= 8));
  // Reads the i-th 16-bit key, high byte first. The calls stand behind has_trns in an && chain, so
  // an absent chunk is not indexed.
  auto key = [&](unsigned i) {
    return static_cast<unsigned>(static_cast<unsigned char>(p.trns[2 * i]) << 8 |
                                 static_cast<unsigned char>(p.trns[2 * i + 1]));
  };
  const int plte_entries = static_cast<int>(p.plte.size() / 3);
  if (p.type == png_indexed) e.entries = plte_entries;
  if (p.type == png_grey && p.depth <= 8) e.entries = 1 << p.depth;
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i) {
    const std::uint16_t* s = &p.samples[i * channels];
    // Reduces a 16-bit sample to its high byte, without rounding. Keys are compared before this
    // step, since it would merge different samples.
    auto high = [&](unsigned v) { return p.depth == 16 ? v >> 8 : v; };
    std::uint32_t colour = 0;
    switch (p.type) {
      case png_indexed: {
        const int n = s[0];
        e.numbers.push_back(static_cast<std::uint8_t>(n));
        // A number past the palette is kept in e.numbers as it stands and is only shown as opaque
        // black.
        if (n >= plte_entries) {
          colour = rgba_of(0, 0, 0, 255);
        } else {
          // tRNS may be shorter than the palette; the entries it does not reach are opaque.
          const unsigned alpha =
              static_cast<std::size_t>(n) < p.trns.size()
                  ? static_cast<unsigned char>(p.trns[static_cast<std::size_t>(n)])
                  : 255;
          colour = rgba_of(static_cast<unsigned char>(p.plte[3 * static_cast<std::size_t>(n)]),
                           static_cast<unsigned char>(p.plte[3 * static_cast<std::size_t>(n) + 1]),
                           static_cast<unsigned char>(p.plte[3 * static_cast<std::size_t>(n) + 2]),
                           alpha);
        }
        break;
      }
      case png_grey: {
        // The comparison uses the full sample: with the key 0x1234, a sample of 0x1235 stays
        // opaque although both become grey 0x12.
        const bool clear = p.has_trns && s[0] == key(0);
        // The division is exact, because 1, 3, 15 and 255 all divide 255. At depth 2 the sample 2
        // becomes 2 * 255 / 3 = 170.
        const unsigned grey = p.depth <= 8 ? s[0] * 255u / ((1u << p.depth) - 1) : s[0] >> 8;
        // On a grey ramp the sample itself is the number, so two pixels get the same number
        // exactly when their samples match; 16-bit grey is numbered by colour instead.
        if (p.depth <= 8) e.numbers.push_back(static_cast<std::uint8_t>(s[0]));
        colour = rgba_of(grey, grey, grey, clear ? 0 : 255);
        break;
      }
      case png_truecolour: {
        const bool clear = p.has_trns && s[0] == key(0) && s[1] == key(1) && s[2] == key(2);
        colour = rgba_of(high(s[0]), high(s[1]), high(s[2]), clear ? 0 : 255);
        break;
      }
      case png_grey_alpha:
        colour = rgba_of(high(s[0]), high(s[0]), high(s[0]), high(s[1]));
        break;
      default:
        colour = rgba_of(high(s[0]), high(s[1]), high(s[2]), high(s[3]));
        break;
    }
    e.rgba.push_back(colour);
  }
  return e;
}

// ---------------------------------------------------------------------------------------------
// Reading.

// Hands out the bytes in pieces of at most `piece`, and counts what it handed out.
class CountingSource : public ByteSource {
 public:
  // A small piece makes the reader meet chunk fields that are split between two reads. A piece of
  // zero would look like an empty source, since read would return 0 at once.
  CountingSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t read(unsigned char* buffer, std::size_t capacity) override {
    // Takes the smallest of what is asked, the piece and what is left, so offset_ cannot pass the
    // end and read returns 0 from there on.
    const std::size_t n = std::min({capacity, piece_, bytes_.size() - offset_});
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + n), buffer);
    offset_ += n;
    return n;
  }
  std::size_t handed_out() const { return offset_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t offset_ = 0;
};

struct Decoded {
  PictureProblem problem = PictureProblem::none;
  // Filled by open; expect_pixels reads it only when the problem is too_many_colours.
  int colours = 0;
  PictureInfo info;
  std::vector<std::uint8_t> numbers;
  bool rows_whole = false;  // every row given, and none past the last
  std::size_t bytes_read = 0;
  // A bad file may show itself in open or only while rows are read, so tests that do not care
  // which ask this. A failed open counts either way, as rows_whole then keeps its false.
  bool refused() const { return problem != PictureProblem::none || !rows_whole; }
};

Decoded decode(const std::string& file, std::size_t piece = std::size_t{1} << 20) {
  CountingSource source(file, piece);
  PngReader reader(source);
  Decoded d;
  d.problem = reader.open(d.colours);
  if (d.problem == PictureProblem::none) {
    d.info = reader.info();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(d.info.width));
    d.rows_whole = true;
    for (std::int32_t y = 0; y < d.info.height && d.rows_whole; ++y) {
      // The loop ends after the first row that fails, but that row's buffer is still appended
      // below, so numbers means something only where rows_whole is true.
      d.rows_whole = reader.next_row(row.data());
      d.numbers.insert(d.numbers.end(), row.begin(), row.end());
    }
    // One call past the last row must return false; a reader that goes on giving rows is counted
    // as not whole.
    if (d.rows_whole && reader.next_row(row.data())) d.rows_whole = false;
  }
  // Taken outside the branch, so that a refused file also tells how much of it was read.
  d.bytes_read = source.handed_out();
  return d;
}

std::uint32_t entry_rgba(const PictureInfo& info, int n) {
  return rgba_of(info.red[n], info.green[n], info.blue[n], info.alpha[n]);
}

// Checks the decoding of `file` against `e`: each number's entry is the pixel's RGBA; for a
// colour-counted picture, the numbers run in the order of first appearance, and more than 256
// colours are refused with their count.
void expect_pixels(const std::string& file, const Expected& e, const std::string& label,
                   std::size_t piece = std::size_t{1} << 20) {
  SCOPED_TRACE(label);
  // The ASSERT macros below leave only this helper, not the calling test, so a loop over many
  // pictures goes on after one fails and the label names the picture.
  const Decoded d = decode(file, piece);
  std::vector<std::uint8_t> numbers = e.numbers;
  int entries = e.entries;
  if (e.counted) {
    std::map<std::uint32_t, int> order;
    numbers.clear();
    for (const std::uint32_t colour : e.rgba) {
      // The map's size before the insertion is the next free number, and emplace changes nothing
      // for a colour already present. The colours A, B, A, C are thus numbered 0, 1, 0, 2.
      const auto found = order.emplace(colour, static_cast<int>(order.size())).first;
      // The cast wraps from the 257th colour on, but these numbers go unused, as the function
      // returns before comparing them in that case.
      numbers.push_back(static_cast<std::uint8_t>(found->second));
    }
    entries = static_cast<int>(order.size());
    if (entries > 256) {
      EXPECT_EQ(d.problem, PictureProblem::too_many_colours);
      // The reader stops counting at its cap, so beyond that the expected count is the cap and not
      // the true number.
      EXPECT_EQ(d.colours, std::min(entries, PngReader::colour_cap));
      return;
    }
  }
  ASSERT_EQ(d.problem, PictureProblem::none);
  ASSERT_TRUE(d.rows_whole);
  EXPECT_EQ(d.info.entries, entries);
  // The loop below indexes both lists by pixel, so their lengths must agree first.
  ASSERT_EQ(d.numbers.size(), e.rgba.size());
  bool alpha = false;
  // Every entry of the palette counts here, including ones that no pixel uses.
  for (int n = 0; n < d.info.entries; ++n) alpha = alpha || d.info.alpha[n] != 255;
  EXPECT_EQ(d.info.has_alpha, alpha);
  for (std::size_t i = 0; i < e.rgba.size(); ++i) {
    // The number is checked as well as the colour, because two entries may hold the same colour
    // and the RGBA alone would not tell them apart.
    ASSERT_EQ(d.numbers[i], numbers[i]) << "pixel " << i;
    ASSERT_EQ(entry_rgba(d.info, d.numbers[i]), e.rgba[i]) << "pixel " << i;
  }
}

struct Form {
  unsigned type;
  unsigned depth;
};
// The 15 pairs of colour type and bit depth that PNG allows, as the numbers stored in the header.
constexpr Form every_form[] = {{3, 1},  {3, 2}, {3, 4},  {3, 8}, {0, 1},  {0, 2}, {0, 4}, {0, 8},
                               {0, 16}, {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// ---------------------------------------------------------------------------------------------
// Fields, filters and samples.

TEST(PngFieldsTest, BigEndianFieldsAreReadByteByByte) {
  const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(be32(bytes), 0x12345678u);
  EXPECT_EQ(be16(bytes), 0x1234u);
  EXPECT_EQ(chunk_idat, 0x49444154u);
  // The case of the first letter decides: a capital, as in PLTE, marks a critical chunk, and a
  // small letter, as in tRNS, an ancillary one.
  EXPECT_TRUE(is_critical(chunk_plte));
  EXPECT_FALSE(is_critical(chunk_trns));
}

TEST(PngFiltersTest, EachFilterIsUndoneAgainstTheRowAbove) {
  struct Case {
    unsigned filter;
    std::vector<unsigned char> row, prior, expected;
    std::size_t distance;
  };
  // Traced for filter 3: 1 + 10 / 2 = 6, 2 + (6 + 20) / 2 = 15, 3 + (15 + 30) / 2 = 25 and 4 + (25
  // + 40) / 2 = 36, each half rounded down. The cases with 250 and 255 wrap past 256, giving 0 and
  // 1.
  const Case cases[] = {
      {0, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}, 1},
      {1, {1, 2, 3, 250}, {9, 9, 9, 9}, {1, 3, 6, 0}, 1},
      {1, {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 4, 6}, 2},
      {2, {1, 2, 3, 255}, {9, 8, 7, 2}, {10, 10, 10, 1}, 1},
      {3, {1, 2, 3, 4}, {10, 20, 30, 40}, {6, 15, 25, 36}, 1},
      // Paeth: (a, b, c) = (0, 10, 0) -> b; (20, 20, 10) -> a, the tie; (20, 0, 20) -> b;
      // (5, 0, 0) -> a.
      {4, {10, 0, 5, 5}, {10, 20, 0, 0}, {20, 20, 5, 10}, 1},
  };
  for (const Case& c : cases) {
    // unfilter_row works in place, so it gets a copy of the constant case.
    std::vector<unsigned char> row = c.row;
    ASSERT_TRUE(unfilter_row(c.filter, row.data(), c.prior.data(), row.size(), c.distance));
    EXPECT_EQ(row, c.expected) << "filter " << c.filter;
  }
  unsigned char row[2] = {1, 2};
  const unsigned char prior[2] = {};
  // Filter types run from 0 to 4, so 5 is the first one that must be refused.
  EXPECT_FALSE(unfilter_row(5, row, prior, 2, 1));
}

TEST(PngFiltersTest, SamplesUnpackFromTheHighBits) {
  // In bits the row is 10110100 00011110, from which the three expected lists can be read off in
  // groups of 1, 2 and 4.
  const unsigned char row[] = {0xB4, 0x1E};
  std::uint8_t out[16];
  unpack_samples(row, 16, 1, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16),
            (std::vector<std::uint8_t>{1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0}));
  // Seven samples of 2 bits end inside the second byte, so the unpacking must stop by the count of
  // samples. Only the first seven outputs are compared, since the buffer still holds older values
  // behind them.
  unpack_samples(row, 7, 2, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 7),
            (std::vector<std::uint8_t>{2, 3, 1, 0, 0, 1, 3}));
  unpack_samples(row, 3, 4, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{11, 4, 1}));
}

// ---------------------------------------------------------------------------------------------
// Built pictures against the model.

TEST(PngReaderTest, EveryFormDepthAndInterlaceMatchesTheModel) {
  // Widths 1 to 17 give each possible fill of the last byte for packed samples, and those below 5
  // leave some Adam7 passes without columns. Heights 1 and 2 leave passes without rows.
  const std::uint32_t widths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                  13, 14, 15, 16, 17, 23, 25, 31, 33, 63, 65};
  const std::uint32_t heights[] = {1, 2, 5, 9};
  std::uint32_t seed = 1;
  for (const Form form : every_form) {
    for (const bool interlaced : {false, true}) {
      for (const std::uint32_t width : widths) {
        for (const std::uint32_t height : heights) {
          // Colour-counted forms: few sample values, so that most stay within 256 colours.
          const unsigned limit = form.type == 3 || (form.type == 0 && form.depth <= 8) ? 0 : 3;
          const Picture p =
              random_picture(form.type, form.depth, width, height, interlaced, limit, ++seed);
          // The seed is also the filter offset, so consecutive pictures start with different
          // filters and even one-row pictures meet all five.
          expect_pixels(png_of(p, seed), model_of(p),
                        "type " + std::to_string(form.type) + " depth " +
                            std::to_string(form.depth) + (interlaced ? " Adam7 " : " ") +
                            std::to_string(width) + "x" + std::to_string(height));
        }
      }
    }
  }
}

TEST(PngReaderTest, EveryFilterInEveryRowOfWideRows) {
  for (const Form form : every_form) {
    for (unsigned offset = 0; offset < 5; ++offset) {
      // Row r uses filter (r + offset) % 5, so over the five offsets each of the 11 rows is seen
      // with each filter. The limit of 3 is lowered to 2 for the 1-bit forms.
      const Picture p = random_picture(form.type, form.depth, 129, 11, false, 3, offset + 100);
      expect_pixels(png_of(p, offset), model_of(p),
                    "type " + std::to_string(form.type) + " depth " + std::to_string(form.depth) +
                        " offset " + std::to_string(offset));
    }
  }
}

TEST(PngReaderTest, PalettesOfOneTo256EntriesAreKeptEntryForEntry) {
  for (int entries = 1; entries <= 256; ++entries) {
    Picture p = random_picture(png_indexed, 8, 16, 16, entries % 2 == 0,
                               static_cast<unsigned>(entries), static_cast<std::uint32_t>(entries));
    // The 256 random pixels need not use each entry, so the count must come from the PLTE chunk
    // and not from the numbers that occur.
    const Decoded d = decode(png_of(p));
    ASSERT_EQ(d.problem, PictureProblem::none);
    ASSERT_EQ(d.info.entries, entries);
    // The check runs on to 255 because the entries after the palette must be opaque black and not
    // left unset.
    for (int n = 0; n < 256; ++n) {
      const std::uint32_t expected =
          n < entries ? rgba_of(static_cast<unsigned>(n), 255u - static_cast<unsigned>(n),
                                static_cast<unsigned>(n * 7) & 255u, 255)
                      : rgba_of(0, 0, 0, 255);
      ASSERT_EQ(entry_rgba(d.info, n), expected) << entries << " entries, entry " << n;
    }
    EXPECT_FALSE(d.info.has_alpha);
  }
}

TEST(PngReaderTest, NumberPastThePaletteIsKeptAndItsEntryIsBlackOpaque) {
  Picture p = random_picture(png_indexed, 8, 3, 1, false, 4, 1);
  // The palette has entries 0 to 3, so 3 is the last one inside it and 200 is well past it.
  p.samples = {0, 200, 3};
  const Decoded d = decode(png_of(p));
  ASSERT_EQ(d.problem, PictureProblem::none);
  EXPECT_EQ(d.numbers, (std::vector<std::uint8_t>{0, 200, 3}));
  EXPECT_EQ(d.info.entries, 4);
  EXPECT_EQ(entry_rgba(d.info, 200), rgba_of(0, 0, 0, 255));
}

TEST(PngReaderTest, TransparencyOfPaletteGreyAndTruecolour) {
  struct Case {
    const char* label;
    unsigned type, depth;
    std::vector<std::uint16_t> samples;  // 4 pixels
    std::string trns;
    std::vector<std::uint32_t> rgba;
    bool has_alpha;
  };
  // The length is given because the data holds zero bytes, at the first of which a plain C string
  // would end.
  const std::string t16 = std::string("\x12\x34\x00\x56\x00\x78", 6);
  // A tRNS chunk alone does not make has_alpha true: the all-opaque case expects false. In the
  // 16-bit cases pixels share the key's high bytes but differ in a low one, such as 0x79 against
  // 0x78, and must stay opaque.
  const Case cases[] = {
      {"palette, tRNS shorter than PLTE",
       3,
       8,
       {0, 1, 2, 3},
       std::string("\x00\x80", 2),
       {rgba_of(0, 255, 0, 0), rgba_of(1, 254, 7, 128), rgba_of(2, 253, 14, 255),
        rgba_of(3, 252, 21, 255)},
       true},
      {"palette, tRNS all opaque",
       3,
       2,
       {3, 2, 1, 0},
       std::string("\xff\xff", 2),
       {rgba_of(3, 252, 21, 255), rgba_of(2, 253, 14, 255), rgba_of(1, 254, 7, 255),
        rgba_of(0, 255, 0, 255)},
       false},
      {"grey 8",
       0,
       8,
       {7, 8, 7, 0},
       std::string("\x00\x07", 2),
       {rgba_of(7, 7, 7, 0), rgba_of(8, 8, 8, 255), rgba_of(7, 7, 7, 0), rgba_of(0, 0, 0, 255)},
       true},
      {"grey 2",
       0,
       2,
       {1, 2, 3, 0},
       std::string("\x00\x02", 2),
       {rgba_of(85, 85, 85, 255), rgba_of(170, 170, 170, 0), rgba_of(255, 255, 255, 255),
        rgba_of(0, 0, 0, 255)},
       true},
      {"grey 16, compared at 16 bits",
       0,
       16,
       {0x1234, 0x1235, 0x12FF, 0x1234},
       std::string("\x12\x34", 2),
       {rgba_of(0x12, 0x12, 0x12, 0), rgba_of(0x12, 0x12, 0x12, 255),
        rgba_of(0x12, 0x12, 0x12, 255), rgba_of(0x12, 0x12, 0x12, 0)},
       true},
      {"truecolour 8",
       2,
       8,
       {1, 2, 3, 1, 2, 4, 1, 2, 3, 9, 9, 9},
       std::string("\0\1\0\2\0\3", 6),
       {rgba_of(1, 2, 3, 0), rgba_of(1, 2, 4, 255), rgba_of(1, 2, 3, 0), rgba_of(9, 9, 9, 255)},
       true},
      {"truecolour 16, compared at 16 bits",
       2,
       16,
       {0x1234, 0x56, 0x78, 0x1299, 0x56, 0x78, 0x1234, 0x56, 0x78, 0x1234, 0x56, 0x79},
       t16,
       {rgba_of(0x12, 0, 0, 0), rgba_of(0x12, 0, 0, 255), rgba_of(0x12, 0, 0, 0),
        rgba_of(0x12, 0, 0, 255)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Picture p;
    p.type = c.type;
    p.depth = c.depth;
    p.width = 2;
    p.height = 2;
    p.samples = c.samples;
    if (c.type == png_indexed) p.plte = plte_of(4);
    p.trns = c.trns;
    p.has_trns = true;
    // Interlaced, the 2 x 2 picture is spread over the first, sixth and seventh passes, so the key
    // is also tested across passes.
    for (const bool interlaced : {false, true}) {
      p.interlaced = interlaced;
      const Decoded d = decode(png_of(p));
      ASSERT_EQ(d.problem, PictureProblem::none);
      ASSERT_TRUE(d.rows_whole);
      // The colour is looked up through the pixel's number, so the check holds both for palette
      // forms and for forms numbered by first appearance.
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(entry_rgba(d.info, d.numbers[i]), c.rgba[i]);
      EXPECT_EQ(d.info.has_alpha, c.has_alpha);
    }
  }
}

TEST(PngReaderTest, SixteenBitSamplesTakeTheirHighByte) {
  Picture p;
  p.type = png_truecolour_alpha;
  p.depth = 16;
  p.width = 2;
  // Both pixels become AB 00 7F FF. Rounding instead of cutting would turn 0xABFF into 0xAC and
  // give two colours.
  p.samples = {0xABFF, 0x0001, 0x7F80, 0xFF00, 0xAB00, 0x00FF, 0x7F7F, 0xFFFF};
  const Decoded d = decode(png_of(p));
  ASSERT_EQ(d.problem, PictureProblem::none);
  EXPECT_EQ(d.info.entries, 1);  // both pixels are one colour at 8 bits
  EXPECT_EQ(entry_rgba(d.info, 0), rgba_of(0xAB, 0x00, 0x7F, 0xFF));
}

TEST(PngReaderTest, ColoursAreNumberedInTheOrderOfTheFinalPicture) {
  // Adam7's third pass holds (0, 4) before the sixth holds (1, 0): the numbers follow the
  // picture's rows, not the passes.
  for (const bool interlaced : {false, true}) {
    Picture p;
    p.type = png_truecolour;
    p.width = 8;
    p.height = 8;
    p.interlaced = interlaced;
    // The background of 50 fills the picture first and takes number 0, as pixel (0, 0) keeps it.
    p.samples.assign(8 * 8 * 3, 50);
    for (int c = 0; c < 3; ++c) {
      p.samples[3 * 1 + static_cast<std::size_t>(c)] = 60;   // (1, 0)
      // Pixel 32 of an 8-wide picture is row 4, column 0, since 32 = 4 * 8.
      p.samples[3 * 32 + static_cast<std::size_t>(c)] = 70;  // (0, 4)
    }
    const Decoded d = decode(png_of(p));
    ASSERT_EQ(d.problem, PictureProblem::none);
    ASSERT_EQ(d.info.entries, 3);
    // Numbering in the order of the passes would swap these two and give 70 the number 1.
    EXPECT_EQ(d.numbers[1], 1);
    EXPECT_EQ(d.numbers[32], 2);
    EXPECT_EQ(entry_rgba(d.info, 1), rgba_of(60, 60, 60, 255));
    EXPECT_EQ(entry_rgba(d.info, 2), rgba_of(70, 70, 70, 255));
  }
}

TEST(PngReaderTest, MoreThan256ColoursAreRefusedWithTheirCount) {
  struct Case {
    std::uint32_t width, height;
    int distinct;
    int expected;
  };
  // Pixel i is colour i % distinct.
  const Case cases[] = {
      {257, 1, 257, 257}, {300, 3, 300, 300}, {16384, 5, 70000, PngReader::colour_cap}};
  for (const Case& c : cases) {
    for (const bool interlaced : {false, true}) {
      Picture p;
      p.type = png_truecolour;
      p.width = c.width;
      p.height = c.height;
      p.interlaced = interlaced;
      // The width times the height is at least `distinct` in each case, so each colour does occur:
      // 16384 * 5 = 81920 pixels hold all 70000.
      for (std::uint32_t i = 0; i < c.width * c.height; ++i) {
        const std::uint32_t colour = i % static_cast<std::uint32_t>(c.distinct);
        // The colour number is split into three bytes, lowest in red, so numbers below 2^24 give
        // distinct colours: 257 becomes (1, 1, 0).
        for (int k = 0; k < 3; ++k)
          p.samples.push_back(static_cast<std::uint16_t>(colour >> (8 * k) & 255));
      }
      const Decoded d = decode(png_of(p));
      EXPECT_EQ(d.problem, PictureProblem::too_many_colours);
      EXPECT_EQ(d.colours, c.expected) << c.distinct;
    }
  }
}

TEST(PngReaderTest, OnePixelAndTheWidestPictures) {
  for (const Form form : every_form) {
    for (const bool interlaced : {false, true}) {
      // A limit of 0 lets the samples take the full range of the depth, which is no risk to the
      // colour count with a single pixel.
      const Picture one = random_picture(form.type, form.depth, 1, 1, interlaced, 0, 5);
      expect_pixels(png_of(one), model_of(one), "one pixel");
    }
  }
  for (const unsigned depth : {1u, 8u}) {
    for (const bool interlaced : {false, true}) {
      const Picture wide = random_picture(png_indexed, depth, 16384, 3, interlaced, 0, 6);
      expect_pixels(png_of(wide), model_of(wide), "16384 wide");
    }
  }
  // Here a full row is 16384 * 8 = 131072 bytes. The limit of 2 allows at most 2^4 = 16 colours,
  // so the picture is not refused for its colours.
  const Picture wide = random_picture(png_truecolour_alpha, 16, 16384, 2, true, 2, 7);
  expect_pixels(png_of(wide), model_of(wide), "16384 wide RGBA 16");
  // 16384 is the widest picture accepted, so this is one pixel too many.
  Picture wider = random_picture(png_indexed, 8, 16385, 1, false, 0, 8);
  EXPECT_EQ(decode(png_of(wider)).problem, PictureProblem::too_wide);
}

TEST(PngReaderTest, ImageDataSplitIntoOneByteChunksGivesTheSamePixels) {
  for (const Form form : every_form) {
    const Picture p = random_picture(form.type, form.depth, 13, 7, form.depth == 8, 3, 9);
    std::vector<Chunk> chunks = chunks_of(p);
    std::vector<Chunk> split;
    for (const Chunk& chunk : chunks) {
      if (chunk.type != "IDAT") {
        split.push_back(chunk);
        continue;
      }
      split.push_back({"IDAT", ""});  // an empty IDAT is allowed among them
      // Each compressed byte gets a chunk of its own, so the zlib stream must be carried on across
      // chunk borders.
      for (const char byte : chunk.data) split.push_back({"IDAT", std::string(1, byte)});
    }
    // A one-byte chunk takes 13 bytes in the file. As 7 and 13 share no factor, the reads of 7
    // bytes cut such chunks at each possible place, length and CRC included.
    expect_pixels(file_of(split), model_of(p), "split", 7);
  }
}

TEST(PngReaderTest, ChunksAfterIendAndAncillaryChunksAreIgnored) {
  const Picture p = random_picture(png_indexed, 4, 9, 4, false, 0, 10);
  std::vector<Chunk> chunks = chunks_of(p);
  chunks.insert(chunks.begin() + 1, Chunk{"tEXt", "Comment\0hello"});
  // The small first letter makes the unknown type ancillary. The position is taken from end()
  // afresh, as the insertion before may have moved the vector's storage.
  chunks.insert(chunks.end() - 1, Chunk{"zzZz", std::string(300000, 'x')});
  expect_pixels(file_of(chunks) + "garbage after the end", model_of(p), "ancillary");
  // Index 1 is the tEXt chunk inserted behind IHDR above.
  chunks[1].wrong_crc = true;  // an ancillary chunk's CRC
  expect_pixels(file_of(chunks), model_of(p), "ancillary with a wrong CRC");
}

TEST(PngReaderTest, TransparencyWithAWrongCrcIsIgnored) {
  Picture p = random_picture(png_indexed, 8, 4, 1, false, 2, 11);
  // Both palette entries would be fully transparent if the chunk were used, so the opaque alpha
  // below shows that it was dropped.
  p.trns = std::string("\x00\x00", 2);
  p.has_trns = true;
  std::vector<Chunk> chunks = chunks_of(p);
  // With tRNS present the list is IHDR, PLTE, tRNS, IDAT, IEND, so this is tRNS.
  chunks[2].wrong_crc = true;
  const Decoded d = decode(file_of(chunks));
  ASSERT_EQ(d.problem, PictureProblem::none);
  EXPECT_EQ(d.info.alpha[0], 255);
  EXPECT_FALSE(d.info.has_alpha);
}

// ---------------------------------------------------------------------------------------------
// Hostile files.

std::vector<Picture> small_pictures() {
  // The four differ in what the reader has to do: a palette with tRNS, packed samples with Adam7,
  // counted colours, and 16-bit samples with Adam7. They are tiny because one test decodes each
  // once for every byte of its file.
  Picture indexed = random_picture(png_indexed, 8, 5, 3, false, 4, 12);
  indexed.trns = std::string("\x10", 1);
  indexed.has_trns = true;
  return {indexed, random_picture(png_indexed, 2, 5, 3, true, 0, 13),
          random_picture(png_truecolour, 8, 5, 3, false, 2, 14),
          random_picture(png_grey_alpha, 16, 5, 3, true, 2, 15)};
}

TEST(PngHostileTest, EveryCutIsRefused) {
  for (const Picture& p : small_pictures()) {
    const std::string file = png_of(p);
    // The whole file must be accepted first, or the cuts below would be refused for some other
    // reason and prove nothing.
    ASSERT_FALSE(decode(file).refused());
    // The cuts run from the empty file to the file without its last byte, so even a missing piece
    // of the CRC of IEND must be noticed.
    for (std::size_t size = 0; size < file.size(); ++size) {
      EXPECT_TRUE(decode(file.substr(0, size)).refused()) << "cut at " << size;
    }
  }
}

TEST(PngHostileTest, WrongCrcOfACriticalChunkIsRefused) {
  for (const Picture& p : small_pictures()) {
    const std::vector<Chunk> chunks = chunks_of(p);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      std::vector<Chunk> wrong = chunks;
      wrong[i].wrong_crc = true;
      // Only the first picture carries an ancillary chunk, its tRNS, and there the file must still
      // be accepted.
      const bool critical = chunks[i].type[0] >= 'A' && chunks[i].type[0] <= 'Z';
      EXPECT_EQ(decode(file_of(wrong)).refused(), critical) << chunks[i].type;
    }
  }
}

// Chunk lists that break one rule each, made from a small picture's chunks.
TEST(PngHostileTest, ChunksOutOfOrderOrOfWrongSizeAreRefused) {
  const Picture p = random_picture(png_indexed, 8, 4, 2, false, 4, 16);
  const std::vector<Chunk> good = chunks_of(p);  // IHDR PLTE IDAT IEND
  const Chunk idat = good[2];
  // Either half alone is an incomplete zlib stream; the two in sequence would be good data, so the
  // case that uses both fails only for the chunk between them.
  const std::string half_a = idat.data.substr(0, idat.data.size() / 2);
  const std::string half_b = idat.data.substr(idat.data.size() / 2);
  struct Case {
    const char* label;
    std::vector<Chunk> chunks;
  };
  // The CRCs are right in all of these, as file_of computes them, so each list is refused for the
  // rule in its label. The palette of 257 entries is 256 * 3 + 3 = 771 bytes, still a multiple of
  // 3.
  const Case cases[] = {
      {"no PLTE for an indexed picture", {good[0], idat, good[3]}},
      {"PLTE of 4 bytes", {good[0], {"PLTE", "abcd"}, idat, good[3]}},
      {"PLTE empty", {good[0], {"PLTE", ""}, idat, good[3]}},
      {"PLTE of 257 entries", {good[0], {"PLTE", plte_of(256) + "abc"}, idat, good[3]}},
      {"two PLTE", {good[0], good[1], good[1], idat, good[3]}},
      {"PLTE after IDAT", {good[0], good[1], idat, good[1], good[3]}},
      {"unknown critical chunk before IDAT", {good[0], good[1], {"ABCD", ""}, idat, good[3]}},
      {"unknown critical chunk after IDAT", {good[0], good[1], idat, {"ABCD", ""}, good[3]}},
      {"IHDR twice", {good[0], good[0], good[1], idat, good[3]}},
      {"IHDR not first", {good[1], good[0], idat, good[3]}},
      {"IEND missing", {good[0], good[1], idat}},
      {"IEND with data", {good[0], good[1], idat, {"IEND", "x"}}},
      {"IEND before IDAT", {good[0], good[1], good[3], idat, good[3]}},
      {"IDAT not consecutive",
       {good[0], good[1], {"IDAT", half_a}, {"tEXt", "a\0b"}, {"IDAT", half_b}, good[3]}},
      {"IDAT with bytes after the stream", {good[0], good[1], {"IDAT", idat.data + "x"}, good[3]}},
      {"another IDAT after the stream", {good[0], good[1], idat, {"IDAT", "x"}, good[3]}},
      {"image data cut short", {good[0], good[1], {"IDAT", half_a}, good[3]}},
      {"chunk type not letters", {good[0], good[1], {"ID1T", idat.data}, good[3]}},
  };
  for (const Case& c : cases) EXPECT_TRUE(decode(file_of(c.chunks)).refused()) << c.label;
  // The unchanged list must be accepted, which shows that the refusals come from the changes.
  EXPECT_FALSE(decode(file_of(good)).refused());
}

TEST(PngHostileTest, HeaderFieldsOutOfRangeAreRefused) {
  struct Case {
    std::uint32_t width, height;
    unsigned depth, type, compression, filter, interlace;
    PictureProblem expected;
  };
  // PNG limits sizes to 2^31 - 1, so 0x80000000 is broken while 0x7FFFFFFF is a valid width that
  // is merely too_wide. The depth cases pair a depth with a type that does not allow it, and types
  // 1, 5 and 7 do not exist.
  const Case cases[] = {
      {0, 1, 8, 3, 0, 0, 0, PictureProblem::broken},
      {1, 0, 8, 3, 0, 0, 0, PictureProblem::broken},
      {0x80000000u, 1, 8, 3, 0, 0, 0, PictureProblem::broken},
      {1, 0x80000000u, 8, 3, 0, 0, 0, PictureProblem::broken},
      {0x7FFFFFFFu, 1, 8, 3, 0, 0, 0, PictureProblem::too_wide},
      {16385, 1, 8, 3, 0, 0, 0, PictureProblem::too_wide},
      {1, 1, 16, 3, 0, 0, 0, PictureProblem::broken},
      {1, 1, 3, 0, 0, 0, 0, PictureProblem::broken},
      {1, 1, 4, 2, 0, 0, 0, PictureProblem::broken},
      {1, 1, 1, 4, 0, 0, 0, PictureProblem::broken},
      {1, 1, 2, 6, 0, 0, 0, PictureProblem::broken},
      {1, 1, 8, 1, 0, 0, 0, PictureProblem::broken},
      {1, 1, 8, 5, 0, 0, 0, PictureProblem::broken},
      {1, 1, 8, 7, 0, 0, 0, PictureProblem::broken},
      {1, 1, 8, 3, 1, 0, 0, PictureProblem::broken},
      {1, 1, 8, 3, 0, 1, 0, PictureProblem::broken},
      {1, 1, 8, 3, 0, 0, 2, PictureProblem::broken},
  };
  for (const Case& c : cases) {
    // Built by hand because ihdr_of fixes the compression and filter methods at zero, and two
    // cases need other values there.
    std::string ihdr = be32_text(c.width) + be32_text(c.height);
    for (unsigned byte : {c.depth, c.type, c.compression, c.filter, c.interlace}) {
      ihdr += static_cast<char>(byte);
    }
    // The rest of a file that is good for a 1 x 1 palette picture.
    const std::string file = file_of({{"IHDR", ihdr},
                                      {"PLTE", plte_of(2)},
                                      {"IDAT", zlib_of(std::string(2, '\0'))},
                                      {"IEND", ""}});
    // The two zero bytes of image data are a filter byte and one pixel. The exact problem is
    // compared, not just a refusal, so broken and too_wide stay apart.
    EXPECT_EQ(decode(file).problem, c.expected) << c.width << " " << c.depth << " " << c.type;
  }
}

TEST(PngHostileTest, TallestPicturesEndAtTheirData) {
  for (const unsigned type : {png_indexed, png_truecolour}) {
    for (const unsigned interlace : {0u, 1u}) {
      // The header promises 2^31 - 1 rows, while the 64 bytes of data hold 32 indexed rows of 2
      // bytes or 16 truecolour rows of 4. The reader has to end with the data and not work through
      // the promised height.
      const std::string file = file_of({{"IHDR", ihdr_of(1, 0x7FFFFFFFu, 8, type, interlace)},
                                        {"PLTE", plte_of(2)},
                                        {"IDAT", zlib_of(std::string(64, '\0'))},
                                        {"IEND", ""}});
      EXPECT_TRUE(decode(file).refused());
    }
  }
}

TEST(PngHostileTest, FilterTypeFiveIsRefused) {
  for (const bool interlaced : {false, true}) {
    Picture p = random_picture(png_indexed, 8, 3, 3, interlaced, 4, 17);
    std::string lines = scanlines(p, 0);
    lines[lines.size() - 4] = 5;  // the last row's filter byte: 3 pixels either way
    std::vector<Chunk> chunks = chunks_of(p);
    // The changed lines are compressed again and file_of adds a matching CRC, so the filter type
    // is the only thing wrong.
    chunks[2].data = zlib_of(lines);
    EXPECT_TRUE(decode(file_of(chunks)).refused());
  }
}

TEST(PngHostileTest, StreamThatInflatesPastItsRowsStopsAtOnce) {
  // 4 MiB of data, stored, for a picture of 8 x 8: the reader must stop soon after its rows.
  std::string lines(std::size_t{4} << 20, '\0');
  std::mt19937 random(18);
  // The zeros left in front are the 8 indexed rows of 9 bytes each: filter 0 and pixels of entry
  // 0. What follows is surplus.
  for (std::size_t i = 9 * 8; i < lines.size(); ++i) lines[i] = static_cast<char>(random() & 255);
  for (const unsigned type : {png_indexed, png_truecolour}) {
    std::string data = lines;
    // A truecolour row takes 1 + 8 * 3 = 25 bytes, so 200 bytes must be zero here; otherwise
    // random filter bytes could cause the refusal before the surplus is reached.
    if (type == png_truecolour) data.replace(0, 25 * 8, 25 * 8, '\0');
    const std::string file = file_of({{"IHDR", ihdr_of(8, 8, 8, type, 0)},
                                      {"PLTE", plte_of(2)},
                                      {"IDAT", zlib_of(data, 0)},
                                      {"IEND", ""}});
    // Reads of 4096 bytes keep the count fine: with the default piece of 1 MiB a single read could
    // already reach the bound below.
    const Decoded d = decode(file, 4096);
    EXPECT_TRUE(d.refused());
    // Level 0 makes the file about as large as its data, so staying under 1 MiB of 4 shows that
    // the surplus was not read to its end.
    EXPECT_LT(d.bytes_read, std::size_t{1} << 20);
  }
}

TEST(PngHostileTest, StreamEndingBeforeItsRowsIsRefused) {
  for (const bool interlaced : {false, true}) {
    Picture p = random_picture(png_indexed, 8, 6, 6, interlaced, 4, 19);
    std::string lines = scanlines(p, 0);
    // Only the last pixel byte is dropped. The zlib stream is whole and its checksum matches, so
    // the lack shows only when the last row comes up short.
    lines.pop_back();
    std::vector<Chunk> chunks = chunks_of(p);
    chunks[2].data = zlib_of(lines);
    EXPECT_TRUE(decode(file_of(chunks)).refused());
  }
}

TEST(PngHostileTest, ScratchFileThatCannotBeMadeIsItsOwnProblem) {
  const char* old = std::getenv("TMPDIR");
  // The value is copied before setenv, because the pointer from getenv may not hold once the
  // environment changes.
  const std::string kept = old != nullptr ? old : "";
  setenv("TMPDIR", "/nonexistent-folder-of-the-png-test", 1);
  // The picture is interlaced, whose rows are complete only after the last pass, and it is the
  // form that makes the reader need its scratch file here.
  const Picture p = random_picture(png_indexed, 8, 6, 6, true, 4, 20);
  // The result is kept and compared only after TMPDIR is restored, so later tests see the old
  // environment whatever the outcome.
  const PictureProblem problem = decode(png_of(p)).problem;
  if (old != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    // An unset variable is removed again and not set to an empty string, which would be a
    // different state.
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(problem, PictureProblem::scratch_failed);
}

// ---------------------------------------------------------------------------------------------
// Pictures that Pillow and ImageMagick write, against Pillow's decoding.

// Writes each case into the folder argv[1], with the RGBA of every pixel as Pillow decodes it
// ("<name>.rgba"; 16-bit grey as its high byte), and a line of the manifest: the name, the
// header fields the file must have (colour type, bit depth, interlace) and for an indexed
// picture Pillow's palette numbers ("<name>.idx") and its count of entries. Exits with 77
// where Pillow or ImageMagick is missing.
const char* const oracle_script = R"PY(
import os, shutil, subprocess, sys
try:
    from PIL import Image
except ImportError:
    sys.exit(77)
IM = shutil.which("convert-im6.q16")
if IM is None:
    sys.exit(77)
folder = sys.argv[1]
manifest = []

def oracle(name, ctype, depth, interlace):
    path = os.path.join(folder, name)
    im = Image.open(path)
    im.load()
    entries = 0
    if im.mode == "P":
        with open(path + ".idx", "wb") as f:
            f.write(im.tobytes())
        entries = len(im.getpalette()) // 3
    if im.mode in ("I", "I;16"):
        grey = [v >> 8 for v in im.getdata()]
        rgba = bytes(b for v in grey for b in (v, v, v, 255))
    else:
        rgba = im.convert("RGBA").tobytes()
    with open(path + ".rgba", "wb") as f:
        f.write(rgba)
    manifest.append("%s %d %d %d %d %d %d" % (name, ctype, depth, interlace, im.width, im.height,
                                              entries))

def pillow(name, im, ctype, depth, **options):
    im.save(os.path.join(folder, name), **options)
    oracle(name, ctype, depth, 0)

def magick(name, ctype, depth, interlace, *arguments):
    arguments = list(arguments)
    out = os.path.join(folder, name)
    if arguments[-1].endswith(":"):  # PNG8:, PNG24:, ... go before the file's name
        out = arguments.pop() + out
    subprocess.run([IM] + arguments + (["-interlace", "PNG"] if interlace else []) + [out],
                   check=True, stderr=subprocess.DEVNULL)
    oracle(name, ctype, depth, interlace)

def indexed(width, height, colours):
    im = Image.new("P", (width, height))
    im.putpalette(bytes((i * 37 + c * 91) % 256 for i in range(colours) for c in range(3)))
    im.putdata([(x * 7 + y * 3) % colours for y in range(height) for x in range(width)])
    return im

for colours, depth in ((2, 1), (4, 2), (16, 4)):
    for width in list(range(1, 18)) + [31, 33, 63, 65]:
        pillow("p%d_%d.png" % (depth, width), indexed(width, 5, colours), 3, depth)
for colours in (1, 3, 5, 17, 200, 256):
    pillow("pal%d.png" % colours, indexed(23, 9, colours), 3,
           1 if colours <= 2 else 2 if colours <= 4 else 4 if colours <= 16 else 8)
pillow("palt.png", indexed(19, 7, 40), 3, 8, transparency=bytes([0, 90, 255, 7]))

def filled(mode, width, height, pixel):
    im = Image.new(mode, (width, height))
    im.putdata([pixel(x, y) for y in range(height) for x in range(width)])
    return im

few = [((i * 53) % 256, (i * 101) % 256, (i * 29) % 256) for i in range(20)]
for width in (1, 7, 8, 9, 17, 33):
    pillow("g1_%d.png" % width, filled("1", width, 4, lambda x, y: 255 * ((x + y) % 2)), 0, 1)
pillow("g8.png", filled("L", 33, 9, lambda x, y: (x * 8 + y) % 256), 0, 8)
pillow("g8t.png", filled("L", 33, 9, lambda x, y: (x * 8 + y) % 256), 0, 8, transparency=17)
pillow("g16.png", filled("I;16", 33, 9, lambda x, y: (x * 2000 + y * 7) % 65536), 0, 16)
pillow("la8.png", filled("LA", 21, 9, lambda x, y: (x * 10 % 256, (y * 30) % 256)), 4, 8)
pillow("rgb8.png", filled("RGB", 21, 9, lambda x, y: few[(x + y) % 20]), 2, 8)
pillow("rgb8t.png", filled("RGB", 21, 9, lambda x, y: few[(x + y) % 20]), 2, 8,
       transparency=few[3])
pillow("rgba8.png", filled("RGBA", 21, 9, lambda x, y: few[(x * y) % 20] + ((x * 40) % 256,)),
       6, 8)
pillow("many.png", filled("RGB", 40, 30, lambda x, y: (x * 6, y * 8, (x + y) % 256)), 2, 8)

size = ["-size", "37x23"]
alpha = ["(", "-size", "37x23", "gradient:black-white", ")", "-alpha", "off", "-compose",
         "CopyOpacity", "-composite"]
grey = size + ["gradient:white-black", "-colorspace", "Gray"]
def depth_of(kind, bits):
    return ["-define", "png:color-type=%d" % kind, "-define", "png:bit-depth=%d" % bits]
for interlace in (0, 1):
    i = "i" if interlace else "n"
    magick("rgba16%s.png" % i, 6, 16, interlace, *(size + ["gradient:red-blue"] + alpha + ["PNG64:"]))
    magick("rgb16%s.png" % i, 2, 16, interlace, *(size + ["gradient:red-blue", "PNG48:"]))
    magick("ga16%s.png" % i, 4, 16, interlace, *(grey + alpha + depth_of(4, 16)))
    magick("ga8%s.png" % i, 4, 8, interlace, *(grey + alpha + depth_of(4, 8)))
    magick("g16%s.png" % i, 0, 16, interlace, *(grey + depth_of(0, 16)))
    for bits in (1, 2, 4, 8):
        magick("g%d%s.png" % (bits, i), 0, bits, interlace, *(grey + depth_of(0, bits)))
    magick("pal8%s.png" % i, 3, 8, interlace, *(size + ["gradient:red-blue", "-colors", "50", "PNG8:"]))
    magick("pal2%s.png" % i, 3, 2, interlace,
           *(size + ["gradient:red-blue", "-colors", "3"] + depth_of(3, 2)))
    magick("pal4%s.png" % i, 3, 4, interlace,
           *(size + ["gradient:red-blue", "-colors", "9"] + depth_of(3, 4)))
    magick("rgb8%s.png" % i, 2, 8, interlace, *(size + ["gradient:red-blue", "-colors", "13", "PNG24:"]))
    magick("rgba8%s.png" % i, 6, 8, interlace,
           *(size + ["gradient:red-blue", "-colors", "13"] + alpha + ["PNG32:"]))
    magick("plasma%s.png" % i, 2, 8, interlace, "-seed", "3", *(size + ["plasma:", "PNG24:"]))
with open(os.path.join(folder, "manifest"), "w") as f:
    f.write("\n".join(manifest) + "\n")
)PY";

std::string read_whole(const std::string& name) {
  // Binary mode keeps each byte as it is. A file that cannot be opened gives an empty string,
  // which the callers notice by size or by the count of cases.
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PngOracleTest, PicturesOfPillowAndImageMagickMatchPillowsDecoding) {
  // mkdtemp replaces the X's in place, so this must be a writable array, and `folder` points into
  // it for the rest of the test.
  char folder_template[] = "/tmp/png-reader-test-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  ASSERT_NE(folder, nullptr);
  const std::string script = std::string(folder) + "/oracle.py";
  {
    // The block around this closes the stream, so the script is fully written before Python is
    // started.
    std::ofstream out(script);
    out << oracle_script;
  }
  // Error output is joined to standard output, so a Python traceback ends up in `said` and is
  // shown if the run fails.
  const std::string command = "/usr/bin/python3 " + script + " " + folder + " 2>&1";
  std::FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, run) != nullptr) said += buffer;
  // The output has been read to its end by now, so the script cannot be stuck on a full pipe while
  // pclose waits for it.
  const int status = pclose(run);
  const std::string manifest = read_whole(std::string(folder) + "/manifest");
  // 77 is the script's own exit code for a missing tool, and 127 is the shell's for a command it
  // cannot find, here python3 itself.
  const bool missing =
      WIFEXITED(status) && (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 127);
  if (missing) {
    // The folder is removed first because both FAIL and GTEST_SKIP return from the test.
    std::system(("rm -rf " + std::string(folder)).c_str());
    const char* require = std::getenv("PALGRID_REQUIRE_REAL_TOOLS");
    if (require != nullptr && std::string(require) == "1")
      FAIL() << "python3, Pillow or ImageMagick is missing";
    GTEST_SKIP() << "python3 with Pillow, or ImageMagick, is missing";
  }
  ASSERT_EQ(status, 0) << said;
  std::istringstream lines(manifest);
  std::string name;
  int cases = 0;
  unsigned type = 0, depth = 0, interlace = 0;
  std::size_t width = 0, height = 0;
  int entries = 0;
  // The fields are read in the order in which the script's oracle function writes them; the names
  // hold no spaces, so splitting at white space is enough.
  while (lines >> name >> type >> depth >> interlace >> width >> height >> entries) {
    SCOPED_TRACE(name);
    ++cases;
    const std::string path = std::string(folder) + "/" + name;
    const std::string file = read_whole(path);
    // The header bytes read next have fixed places: 8 of signature, 4 of length, 4 of type and 8
    // of sizes put the depth at 24 and the colour type at 25; two method bytes later comes the
    // interlace flag at 28.
    ASSERT_GT(file.size(), 29u);
    // The tool wrote the form the case stands for.
    EXPECT_EQ(static_cast<unsigned char>(file[24]), depth);
    EXPECT_EQ(static_cast<unsigned char>(file[25]), type);
    EXPECT_EQ(static_cast<unsigned char>(file[28]), interlace);
    const std::string rgba = read_whole(path + ".rgba");
    // Four bytes for each pixel, which the loop below relies on when it reads at 4 * i.
    ASSERT_EQ(rgba.size(), width * height * 4);
    Expected e;
    e.counted = !(type == png_indexed || (type == png_grey && depth <= 8));
    for (std::size_t i = 0; i < width * height; ++i) {
      const auto* p = reinterpret_cast<const unsigned char*>(rgba.data() + 4 * i);
      e.rgba.push_back(rgba_of(p[0], p[1], p[2], p[3]));
    }
    if (type == png_indexed) {
      const std::string idx = read_whole(path + ".idx");
      e.numbers.assign(idx.begin(), idx.end());
      e.entries = entries;
    } else if (!e.counted) {
      // The grey ramp: the number is the sample, found from its 8-bit grey.
      const unsigned top = (1u << depth) - 1;
      for (const std::uint32_t colour : e.rgba) {
        // Undoes the scaling of the ramp: at depth 2, grey 170 gives 170 * 3 / 255 = 2, and at
        // depth 8 the value is unchanged.
        e.numbers.push_back(static_cast<std::uint8_t>((colour & 255) * top / 255));
      }
      e.entries = static_cast<int>(top + 1);
    }
    expect_pixels(file, e, name);
  }
  // Guards against a manifest that is empty or cut short, with which the loop would check little
  // and still pass. The script writes 114 pictures.
  EXPECT_GT(cases, 100);
  std::system(("rm -rf " + std::string(folder)).c_str());
}

}  // namespace
