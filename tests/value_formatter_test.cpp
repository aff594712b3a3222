/*
 * Runs the same three checks on each way of writing a row of byte values as text, and expects
 * exactly what printf_values gives for that row. A FormatterCase pairs a function pointer with a
 * flag, and SetUp skips the test when the flag is false, so that function is never called. The
 * test bodies reach the function through format(), which also checks that it kept to its room.
 */
#include "csv/value_formatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/case_names.h"
#include "tests/printf_oracle.h"

namespace {

using test::printf_values;

using Formatter = char* (*)(char*, const std::uint8_t*, std::size_t);

struct FormatterCase {
  const char* name;
  Formatter format;
  bool available;
};

NAMED_CASE(FormatterCase)

class ValueFormatter : public ::testing::TestWithParam<FormatterCase> {
 protected:
  void SetUp() override {
    if (!GetParam().available) GTEST_SKIP() << "this processor lacks " << GetParam().name;
  }

  // Formats into a buffer of exactly max_value_text bytes a value, plus a guard zone that
  // must stay untouched.
  std::string format(const std::vector<std::uint8_t>& values) {
    const std::size_t room = values.size() * max_value_text;
    // For an empty row the room is 0, and the guard zone still gives the formatter a real buffer
    // to point at.
    std::vector<char> buffer(room + 128, '#');
    char* const end = GetParam().format(buffer.data(), values.data(), values.size());
    for (std::size_t i = room; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], '#') << "wrote past its room at byte " << i;
    }
    return std::string(buffer.data(), end);
  }
};

TEST_P(ValueFormatter, EveryValueIsWrittenLikePrintf) {
  std::vector<std::uint8_t> values;
  for (int round = 0; round < 3; ++round) {  // past the 64-value steps, in shifted positions
    for (int value = 0; value < 256; ++value) values.push_back(static_cast<std::uint8_t>(value));
    // The extra value makes a round 257 long, so value 0 lands at indexes 0, 257 and 514: offsets
    // 0, 1 and 2 within a 64-value step.
    values.push_back(7);
  }
  EXPECT_EQ(format(values), printf_values(values));
}

TEST_P(ValueFormatter, RandomRowsOfEveryLengthAroundTheSteps) {
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 random(3);
  for (std::size_t length : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 127u,
                             128u, 129u, 1000u, 16384u}) {
    std::vector<std::uint8_t> values(length);
    for (std::uint8_t& value : values) value = static_cast<std::uint8_t>(random());
    EXPECT_EQ(format(values), printf_values(values)) << length << " values";
  }
}

TEST_P(ValueFormatter, RowsOfOneDigitAndOfThreeDigitValues) {
  EXPECT_EQ(format(std::vector<std::uint8_t>(200, 0)),
            printf_values(std::vector<std::uint8_t>(200, 0)));
  EXPECT_EQ(format(std::vector<std::uint8_t>(200, 255)),
            printf_values(std::vector<std::uint8_t>(200, 255)));
}

INSTANTIATE_TEST_SUITE_P(Ways, ValueFormatter,
                         ::testing::Values(FormatterCase{"portable", format_values_portable, true},
                                           FormatterCase{"AVX512", format_values_avx512,
                                                         avx512_formatter_available()},
                                           FormatterCase{"chosen", format_values, true}),
                         test::case_name);

}  // namespace
