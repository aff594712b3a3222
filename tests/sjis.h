// The test oracle for console texts: readable UTF-8, converted to code page 932 by iconv.
#pragma once

#include <string>

namespace test {

// `utf8` converted to Shift_JIS (CP932).
std::string sjis(const std::string& utf8);

// The form palgrid shows its fixed texts in: the designed Shift_JIS bytes, or UTF-8 (a run in
// a UTF-8 locale, or palgrid.exe on a Windows console).
enum class Shown { shift_jis, utf8 };

// `utf8` in the form `form`.
std::string shown(const std::string& utf8, Shown form = Shown::shift_jis);

// `utf8_format` in the form `form`, then filled by C's printf rules.
std::string shown_format(Shown form, const char* utf8_format, ...);

}  // namespace test
