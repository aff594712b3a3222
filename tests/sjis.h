// The test oracle for console texts: readable UTF-8, converted to code page 932 by iconv.
#pragma once

#include <string>

namespace test {

// `utf8` converted to Shift_JIS (CP932).
std::string sjis(const std::string& utf8);

// The form a console text is expected in: the designed Shift_JIS bytes, or, while a
// ShownAsUtf8 made with `utf8` true is alive, UTF-8 (a run in a UTF-8 locale).
class ShownAsUtf8 {
 public:
  explicit ShownAsUtf8(bool utf8 = true);
  ~ShownAsUtf8();
  ShownAsUtf8(const ShownAsUtf8&) = delete;
  ShownAsUtf8& operator=(const ShownAsUtf8&) = delete;
};

// `utf8` in the expected form.
std::string shown(const std::string& utf8);

// `utf8_format` in the expected form, then filled by C's printf rules.
std::string shown_format(const char* utf8_format, ...);

}  // namespace test
