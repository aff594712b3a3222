#include "csv/csv_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/memory_io.h"
#include "tests/printf_oracle.h"

namespace {

using test::MemorySink;
using test::printf_line;

TEST(CsvWriter, SizeLineIsSignedDecimal) {
  MemorySink sink;
  CsvWriter writer(sink);
  writer.write_size_line(2, 2, {});
  writer.write_size_line(-2147483647 - 1, 2147483647, {});
  writer.write_size_line(0, -1, {});
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes(), "2,2\n-2147483648,2147483647\n0,-1\n");
}

// A picture given top row first says so in the third field; one with transparency says so in
// the fourth. A bitmap's line keeps its two fields.
TEST(CsvWriter, SizeLineWordsFollowTheSize) {
  struct Case {
    SizeLineWords words;
    const char* line;
  };
  const Case cases[] = {{{false, false}, "3,-4\n"},
                        {{true, false}, "3,-4,top-down\n"},
                        {{true, true}, "3,-4,top-down,alpha\n"},
                        {{false, true}, "3,-4,,alpha\n"}};
  for (const Case& c : cases) {
    MemorySink sink;
    CsvWriter writer(sink);
    writer.write_size_line(3, -4, c.words);
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(sink.bytes(), c.line);
  }
}

TEST(CsvWriter, EveryValueIsWrittenLikePrintf) {
  std::vector<std::uint8_t> all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  MemorySink sink;
  CsvWriter writer(sink);
  writer.write_values_line(all.data(), all.size());
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes(), printf_line(all));
}

TEST(CsvWriter, ShortLines) {
  const std::uint8_t values[] = {7, 255, 0};
  MemorySink sink;
  CsvWriter writer(sink);
  writer.write_values_line(values, 0);
  writer.write_values_line(values, 1);
  writer.write_values_line(values + 1, 2);
  writer.write_values_line(values, 0);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes(), "\n7\n255,0\n\n");
}

TEST(CsvWriter, LinesLongerThanTheBufferAreWrittenWhole) {
  std::vector<std::uint8_t> row(16384);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + 3);
  MemorySink sink;
  CsvWriter writer(sink, 100);  // far smaller than one line
  writer.write_values_line(row.data(), row.size());
  writer.write_values_line(row.data(), 3);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes(), printf_line(row) + printf_line({3, 10, 17}));
  EXPECT_GT(sink.writes(), 100);
}

// Guards a speed contract (doc/performance.md): the CSV reaches the file in whole blocks.
TEST(CsvWriter, NothingReachesTheSinkBeforeTheBufferFillsOrFinish) {
  const std::uint8_t values[] = {1, 2};
  MemorySink sink;
  CsvWriter writer(sink);
  writer.write_values_line(values, 2);
  EXPECT_EQ(sink.writes(), 0);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.writes(), 1);
}

// The writer's two ways of writing blocks: in the caller's thread, and on a thread of its own.
class CsvWriterModes : public ::testing::TestWithParam<bool> {};

TEST_P(CsvWriterModes, OneFailedWriteInTheMiddleIsReportedAtFinish) {
  std::vector<std::uint8_t> row(1000, 123);
  MemorySink sink;
  sink.force_error_at(2);
  CsvWriter writer(sink, 4096, GetParam());
  for (int i = 0; i < 20; ++i) writer.write_values_line(row.data(), row.size());
  EXPECT_FALSE(writer.finish());
  EXPECT_GT(sink.writes(), 3);  // later writes went on and succeeded
}

// Lines of every width from empty to several blocks, through a small buffer: each line end
// falls somewhere else in a block, and long lines span several.
TEST_P(CsvWriterModes, ManyLinesAcrossBlockEndsMatchPrintf) {
  std::mt19937 random(7);
  MemorySink sink;
  CsvWriter writer(sink, 256, GetParam());
  std::string expected;
  for (int line = 0; line < 400; ++line) {
    std::vector<std::uint8_t> values(random() % 3 == 0 ? random() % 300 : random() % 20);
    for (std::uint8_t& value : values) value = static_cast<std::uint8_t>(random());
    writer.write_values_line(values.data(), values.size());
    expected += printf_line(values);
  }
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(sink.bytes(), expected);
}

// Narrow lines in steps, as a narrow image's rows come: several rows a call, each `stride`
// bytes after the one before. With every value 255 a line can end exactly at a block's end,
// so that the next step starts with no room left in the block.
TEST_P(CsvWriterModes, SteppedNarrowLinesAcrossBlockEndsMatchPrintf) {
  std::mt19937 random(11);
  for (std::size_t buffer = 64; buffer < 72; ++buffer) {
    for (std::size_t width = 0; width <= 5; ++width) {
      for (const bool all_255 : {true, false}) {
        SCOPED_TRACE(testing::Message() << "buffer " << buffer << ", width " << width
                                        << (all_255 ? ", all 255" : ", random"));
        const std::size_t stride = width + 3;
        MemorySink sink;
        CsvWriter writer(sink, buffer, GetParam());
        std::string expected;
        for (int step = 0; step < 60; ++step) {
          const std::size_t lines = 1 + random() % 40;
          std::vector<std::uint8_t> rows(lines * stride);
          for (std::uint8_t& value : rows) {
            value = all_255 ? 255 : static_cast<std::uint8_t>(random());
          }
          writer.write_values_lines(rows.data(), width, stride, lines);
          for (std::size_t line = 0; line < lines; ++line) {
            expected += printf_line(std::vector<std::uint8_t>(
                rows.begin() + static_cast<std::ptrdiff_t>(line * stride),
                rows.begin() + static_cast<std::ptrdiff_t>(line * stride + width)));
          }
        }
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(sink.bytes(), expected);
        EXPECT_LE(sink.largest_write(), buffer);  // no block ran past its end
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CsvWriterModes, ::testing::Values(false, true),
                         [](const auto& mode) { return mode.param ? "Background" : "Inline"; });

TEST(CsvWriter, FailedFinalWriteIsReported) {
  const std::uint8_t values[] = {1};
  MemorySink sink;
  sink.force_error_at(1);
  CsvWriter writer(sink);
  writer.write_values_line(values, 1);
  EXPECT_FALSE(writer.finish());
}

}  // namespace
