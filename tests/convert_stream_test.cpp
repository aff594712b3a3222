// The stream steps of a run, from bytes in memory to CSV in memory: the size line, the palette
// lines and every pixel row, with the rows announced to the progress counter.
#include "convert/convert_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "convert/convert_file.h"
#include "csv/csv_writer.h"
#include "tests/bitmap_builder.h"
#include "tests/case_names.h"
#include "tests/memory_io.h"
#include "tests/printf_oracle.h"

namespace {

using namespace test;

std::vector<std::pair<std::int64_t, std::int64_t>> announced;

void record_progress(std::int64_t first, std::int64_t count) {
  announced.emplace_back(first, count);
}

struct StreamCase {
  const char* name;
  HeaderSpec fields;
  std::vector<std::vector<std::uint8_t>> rows;  // as stored, in file order
};

NAMED_CASE(StreamCase)

class ConvertStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ConvertStream, WritesEveryLineAndAnnouncesEveryRowOnce) {
  const StreamCase& c = GetParam();
  std::string bitmap = header_bytes(c.fields) + palette_bytes({{0, 0, 0}, {255, 255, 255}});
  const int padding = row_padding(c.fields.width);
  for (const auto& row : c.rows) bitmap += row_bytes(row, padding);
  MemorySource source(bitmap, 7);  // small pieces: rows cross the reader's refills
  ByteReader reader(source, 64);
  const HeaderFields header = read_header(reader);
  MemorySink sink;
  CsvWriter writer(sink, 64);
  announced.clear();
  convert_stream(header, reader, writer, record_progress);
  ASSERT_TRUE(writer.finish());

  EXPECT_EQ(sink.bytes(), printf_csv(c.fields.width, c.fields.height,
                                     palette_components({{0, 0, 0}, {255, 255, 255}}), c.rows));
  // However the rows are grouped, each is announced once, in order: the groups run from row 1
  // to the last without a gap or an overlap.
  std::int64_t next_row = 1;
  for (const auto& [first, count] : announced) {
    EXPECT_EQ(first, next_row);
    EXPECT_GE(count, 1);
    next_row = first + count;
  }
  EXPECT_EQ(next_row, static_cast<std::int64_t>(c.rows.size()) + 1);
}

HeaderSpec fields_of(std::int32_t width, std::int32_t height) {
  HeaderSpec fields;
  fields.width = width;
  fields.height = height;
  fields.clr_used = 2;
  return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ConvertStream,
    ::testing::Values(
        StreamCase{"TwoByTwo", fields_of(2, 2), {{1, 0}, {0, 1}}},
        StreamCase{"Wide",
                   fields_of(5000, 3),
                   {std::vector<std::uint8_t>(5000, 1), std::vector<std::uint8_t>(5000, 200),
                    std::vector<std::uint8_t>(5000, 0)}},
        StreamCase{"ManyNarrowRows", fields_of(1, 3000),
                   std::vector<std::vector<std::uint8_t>>(3000, std::vector<std::uint8_t>{1})},
        StreamCase{"NoRows", fields_of(3, 0), {}},
        // Top-down: the rows in file order, top row first.
        StreamCase{"NegativeHeight", fields_of(3, -2), {{1, 0, 1}, {0, 0, 1}}},
        StreamCase{"ZeroWidth", fields_of(0, 2), {{}, {}}}),
    test::case_name);

TEST(RefusalStatus, WidthIsCheckedBeforeBitDepth) {
  const struct {
    std::int32_t width;
    std::uint8_t bit_count;
    int status;
  } cases[] = {
      {16384, 8, 0}, {16385, 8, 3}, {16385, 24, 3}, {16384, 24, 4}, {-1, 255, 4}, {-5, 8, 0},
  };
  for (const auto& c : cases) {
    HeaderFields header;
    header.width = c.width;
    header.bit_count = c.bit_count;
    EXPECT_EQ(refusal_status(header), c.status) << c.width << " " << int{c.bit_count};
  }
}

}  // namespace
