// The test oracle for console texts: readable UTF-8 converted to code page 932 by iconv.
#pragma once

#include <string>

namespace test {

// `utf8` converted to Shift_JIS (CP932).
std::string sjis(const std::string& utf8);

// `utf8_format` converted to Shift_JIS, then filled by C's printf rules.
std::string sjis_format(const char* utf8_format, ...);

}  // namespace test
