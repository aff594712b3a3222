// The character set the console shows its fixed texts in. The texts are kept as Shift_JIS
// (code page 932) bytes, the form they have on the Windows console; a terminal whose locale
// speaks UTF-8 is shown the same texts converted to UTF-8 (console_charset in terminal.h).
// Names are never converted on Linux; on Windows see terminal.h.
#pragma once

#include <string>
#include <string_view>

enum class ConsoleCharset { shift_jis, utf8 };

// The character set of the locale named for character handling: the first of `lc_all`,
// `lc_ctype` and `lang` (LC_ALL, LC_CTYPE, LANG) that is set and not empty. UTF-8 when that
// name's codeset is UTF-8 ("ja_JP.UTF-8", "C.utf8"), whether or not the locale is installed;
// Shift_JIS for every other name, for C and POSIX, and when none is set.
ConsoleCharset charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang);
