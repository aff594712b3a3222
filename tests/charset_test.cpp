/*
 * Checks how the console's charset is chosen from three locale values, and how CP932 bytes become
 * UTF-8. The first test runs a table of name triples through one loop; the others reuse one output
 * string, so text left over from an earlier call would show.
 */
#include "console/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "console/terminal.h"

namespace {

// A null pointer means unset. Null and empty values are both passed over: {"", "C", "C.UTF-8"}
// stops at "C" and gives shift_jis, whatever lang says.
struct NameCase {
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  ConsoleCharset expected;
};

TEST(CharsetOfLocale, FirstSetNameDecidesByItsCodeset) {
  constexpr auto utf8 = ConsoleCharset::utf8;
  constexpr auto sjis = ConsoleCharset::shift_jis;
  const NameCase cases[] = {
      {nullptr, nullptr, nullptr, sjis},
      {"", "", "", sjis},
      {nullptr, nullptr, "C.UTF-8", utf8},
      {nullptr, nullptr, "ja_JP.UTF-8", utf8},
      {nullptr, nullptr, "C.utf8", utf8},
      {nullptr, nullptr, "en_US.UTF8", utf8},
      {nullptr, nullptr, "de_DE.utf-8@euro", utf8},
      {nullptr, nullptr, "ja_JP.SJIS", sjis},
      {nullptr, nullptr, "ja_JP.eucJP", sjis},
      {nullptr, nullptr, "ja_JP", sjis},
      {nullptr, nullptr, "C", sjis},
      {nullptr, nullptr, "POSIX", sjis},
      {nullptr, nullptr, "en_US.UTF-16", sjis},
      {nullptr, nullptr, "UTF-8", sjis},  // no codeset part: a name, not a codeset
      {"C", "C.UTF-8", "C.UTF-8", sjis},
      {"", "C", "C.UTF-8", sjis},
      {"", "ja_JP.UTF-8", "C", utf8},
      {"C.UTF-8", "C", "C", utf8},
      {nullptr, "", "ja_JP.UTF-8", utf8},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(charset_of_locale(c.lc_all, c.lc_ctype, c.lang), c.expected)
        << (c.lc_all ? c.lc_all : "(unset)") << " / " << (c.lc_ctype ? c.lc_ctype : "(unset)")
        << " / " << (c.lang ? c.lang : "(unset)");
  }
}

TEST(Cp932ToUtf8, ConvertsAsTheCLibraryDoes) {
  std::string out;
  // The literal is split because \x60 would take the a after it as another hex digit.
  ASSERT_TRUE(
      cp932_to_utf8("\x81\x40\x81\x60"
                    "a\x95\x5C",
                    out));
  EXPECT_EQ(out,
            "\u3000\uFF5E"
            "a表");
  // out still holds the text converted above, so an empty input must clear it.
  ASSERT_TRUE(cp932_to_utf8("", out));
  EXPECT_EQ(out, "");
}

TEST(Cp932ToUtf8, RefusesBytesThatAreNotCp932) {
  std::string out;
  EXPECT_FALSE(cp932_to_utf8("ab\x81", out));  // a lead byte without its second byte
  ASSERT_TRUE(cp932_to_utf8("ok", out));       // and the next text starts afresh
  EXPECT_EQ(out, "ok");
}

}  // namespace
