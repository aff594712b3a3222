/*
 * Checks the routines that turn rows of bytes into text, by comparing their output byte for byte
 * with printf's. The parameterized tests run once for each form in the list at the end, and a
 * fixture skips the forms this processor lacks. Their rows go through one helper, which also
 * checks that nothing is written past the promised room. A last test, outside the fixture, goes
 * through the choosing function under each kernel limit; that limit is shared state, so it is put
 * back afterwards.
 */
#include "csv/value_formatter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "csv/kernel_forms.h"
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
  // A skip raised in SetUp keeps the test body from running, so a form is not called where its
  // instructions are missing.
  void SetUp() override {
    if (!GetParam().available) GTEST_SKIP() << "this processor lacks " << GetParam().name;
  }

  // Formats into a buffer of exactly max_value_text bytes a value, plus a guard zone that
  // must stay untouched.
  std::string format(const std::vector<std::uint8_t>& values) {
    const std::size_t room = values.size() * max_value_text;
    std::vector<char> buffer(room + 128, '#');
    char* const end = GetParam().format(buffer.data(), values.data(), values.size());
    for (std::size_t i = room; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], '#') << "wrote past its room at byte " << i;
    }
    // The returned pointer alone sets the length of the text. Bytes between it and the end of the
    // room are not compared, so a form may leave scratch there.
    return std::string(buffer.data(), end);
  }
};

TEST_P(ValueFormatter, EveryValueIsWrittenLikePrintf) {
  std::vector<std::uint8_t> values;
  // A round is 257 values long, so a value moves on by one place in the 64-value step each time:
  // 10 stands at index 10, 267 and 524, which are places 10, 11 and 12.
  for (int round = 0; round < 3; ++round) {  // past the 64-value steps, in shifted positions
    for (int value = 0; value < 256; ++value) values.push_back(static_cast<std::uint8_t>(value));
    values.push_back(7);
  }
  EXPECT_EQ(format(values), printf_values(values));
}

TEST_P(ValueFormatter, RandomRowsOfEveryLengthAroundTheSteps) {
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 random(3);
  for (std::size_t length : {0u,  1u,  3u,  4u,  5u,  7u,  8u,  9u,   15u,  16u,  17u,   23u,   24u,
                             25u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 16384u}) {
    std::vector<std::uint8_t> values(length);
    for (std::uint8_t& value : values) value = static_cast<std::uint8_t>(random());
    EXPECT_EQ(format(values), printf_values(values)) << length << " values";
  }
}

// Every mix of one-, two- and three-digit values in 4 values in a row (what a vector form
// squeezes at once), at every place of a 16-value step and past it, in rows of every length
// up to three steps: the bytes of the portable form, which are printf's.
TEST_P(ValueFormatter, EveryMixOfLengthsAtEveryPlaceAndRowLength) {
  std::mt19937 random(7);
  // Takes the number of digits less one: 0 gives 0 to 9, 1 gives 10 to 99, 2 gives 100 to 255, as
  // 100 + 155 is the largest sum.
  const auto of_length = [&random](unsigned digits) {
    const unsigned low[] = {0, 10, 100};
    const unsigned size[] = {10, 90, 156};
    return static_cast<std::uint8_t>(low[digits] + random() % size[digits]);
  };
  // 81 is 3 to the 4th, one mix for each choice of three lengths in four values. The mix is read
  // in base 3, lowest digit first: 5 gives 2, 1, 0, 0, so a three-digit value, a two-digit one and
  // two of one digit.
  for (unsigned mix = 0; mix < 81; ++mix) {
    for (std::size_t place = 0; place < 20; ++place) {
      for (std::size_t length = place + 4; length <= 48; ++length) {
        std::vector<std::uint8_t> values(length);
        for (std::uint8_t& value : values) value = of_length(static_cast<unsigned>(random() % 3));
        for (unsigned k = 0, digits = mix; k < 4; ++k, digits /= 3) {
          values[place + k] = of_length(digits % 3);
        }
        std::vector<char> portable(length * max_value_text);
        const std::string expected(portable.data(),
                                   format_values_portable(portable.data(), values.data(), length));
        ASSERT_EQ(format(values), expected)
            << "mix " << mix << " at " << place << ", " << length << " values";
        // Ties the portable form to printf as well, since it served as the reference just above.
        ASSERT_EQ(expected, printf_values(values));
      }
    }
  }
}

TEST_P(ValueFormatter, RowsOfOneDigitAndOfThreeDigitValues) {
  EXPECT_EQ(format(std::vector<std::uint8_t>(200, 0)),
            printf_values(std::vector<std::uint8_t>(200, 0)));
  EXPECT_EQ(format(std::vector<std::uint8_t>(200, 255)),
            printf_values(std::vector<std::uint8_t>(200, 255)));
}

// format_values under each limit on the kernels' forms: the form it then chooses writes
// printf's bytes too.
TEST(ValueFormatterChoice, EveryKernelLimitWritesLikePrintf) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> values(1000);
  for (std::uint8_t& value : values) value = static_cast<std::uint8_t>(random());
  // Kept for the end of the test. The checks in between are EXPECTs, which carry on after a
  // failure; an ASSERT would return early and leave later tests in this process with a changed
  // limit.
  const KernelForm limit = kernel_limit();
  for (const KernelForm form :
       {KernelForm::portable, KernelForm::sse2, KernelForm::avx2, KernelForm::avx512}) {
    set_kernel_limit(form);
    for (const std::size_t length : {8u, 15u, 16u, 63u, 64u, 1000u}) {
      std::vector<char> text(length * max_value_text);
      const std::vector<std::uint8_t> row(values.begin(),
                                          values.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(std::string(text.data(), format_values(text.data(), row.data(), length)),
                printf_values(row))
          << "limit " << static_cast<int>(form) << ", " << length << " values";
    }
  }
  set_kernel_limit(limit);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ValueFormatter,
    ::testing::Values(FormatterCase{"portable", format_values_portable, true},
                      FormatterCase{"AVX512", format_values_avx512, avx512_formatter_available()},
                      FormatterCase{"AVX2", format_values_avx2, avx2_formatter_available()},
                      FormatterCase{"NEON", format_values_neon, neon_formatter_available()},
                      FormatterCase{"chosen", format_values, true}),
    test::case_name);

}  // namespace
