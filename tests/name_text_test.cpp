// How names change form: UTF-16 and UTF-8 (Windows), and a typed name's enclosing quotes.
#include <gtest/gtest.h>

#include <string>

#include "console/enclosing_quotes.h"
#include "console/utf16.h"

namespace {

struct Utf16Case {
  std::u16string utf16;
  std::string utf8;
};

TEST(Utf16, ConvertsEachCharacterBothWays) {
  const Utf16Case cases[] = {
      {u"", ""},
      {u"in.bmp", "in.bmp"},
      {u"caf\u00e9", "caf\xC3\xA9"},                                    // 2 bytes
      {u"\u65e5\u672c\u8a9e", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},  // 3 bytes each
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                              // a surrogate pair: 4 bytes
      {u"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {std::u16string(1, u'\0') + u"a", std::string(1, '\0') + "a"},
  };
  for (const Utf16Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
  }
}

TEST(Utf16, LoneSurrogatesAreKeptAndComeBackWhole) {
  const Utf16Case cases[] = {
      {std::u16string{0xD800}, "\xED\xA0\x80"},
      {std::u16string{u'a', 0xDFFF, u'b'},
       "a\xED\xBF\xBF"
       "b"},
      {std::u16string{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"},  // low before high: no pair
      {std::u16string{0xD83D}, "\xED\xA0\xBD"},                      // a pair's first half alone
  };
  for (const Utf16Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
  }
}

TEST(Utf16, BytesThatStartNoSequenceGiveOneReplacementEach) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},
      {"a\xFF"
       "b",
       u"a\uFFFD"
       u"b"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},  // an overlong "/"
      {"\xE6\x97", u"\uFFFD\uFFFD"},  // cut short
      {"\xE6"
       "a",
       u"\uFFFD"
       u"a"},                                             // no continuation
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xEF\xBF\xBD", u"\uFFFD"},                        // U+FFFD itself is one character
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf16, CompletePrefixStopsBeforeASequenceCutShort) {
  const struct {
    std::string utf8;
    std::size_t complete;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xE6", 1},
      {"a\xE6\x97", 1},
      {"a\xE6\x97\xA5", 4},
      {"\xF0\x9F\x98", 0},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC3\xA9", 2},
      {"\xC3", 0},
      {"a\x80", 2},  // a stray continuation byte waits for nothing
  };
  for (const auto& c : cases) EXPECT_EQ(complete_utf8_prefix(c.utf8), c.complete) << c.utf8;
}

TEST(TypedName, OnePairOfEnclosingQuotesIsDropped) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {R"("C:\my files\in.bmp")", R"(C:\my files\in.bmp)"},
      {R"("")", ""},
      {R"(""x"")", R"("x")"},
      {R"(")", R"(")"},
      {R"("a)", R"("a)"},
      {R"(a")", R"(a")"},
      {R"(a "b")", R"(a "b")"},
      {"in.bmp", "in.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_enclosing_quotes(c.typed), c.name) << c.typed;
}

}  // namespace
