// Names for the cases of parameterised tests, from each case's `name` field:
//
//     struct LocaleCase { const char* name; ... };
//     NAMED_CASE(LocaleCase)  // GoogleTest prints the case by its name
//     INSTANTIATE_TEST_SUITE_P(Locales, Shown, ::testing::ValuesIn(cases), test::case_name);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace test {

// The test name of a case: its `name` field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};
inline constexpr CaseName case_name{};

}  // namespace test

// Prints a case as its name, in the test list and in failure messages. Used in the case's own
// namespace, where GoogleTest looks for it.
#define NAMED_CASE(Case)                                                        \
  [[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Case& c) { \
    return out << c.name;                                                       \
  }
