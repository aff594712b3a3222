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

// Units at the surrogates' bounds, each as its own 3-byte sequence. Two of them in a row make
// one character only when a high surrogate (D800 to DBFF) comes before a low one (DC00 to
// DFFF): the four pairs below. Every other pairing is two characters.
TEST(Utf16, SurrogatesPairAtTheirBoundsOnly) {
  const struct {
    char16_t unit;
    const char* utf8;
  } bounds[] = {{0xD7FF, "\xED\x9F\xBF"}, {0xD800, "\xED\xA0\x80"}, {0xDBFF, "\xED\xAF\xBF"},
                {0xDC00, "\xED\xB0\x80"}, {0xDFFF, "\xED\xBF\xBF"}, {0xE000, "\xEE\x80\x80"}};
  const struct {
    char16_t high, low;
    const char* utf8;
  } pairs[] = {{0xD800, 0xDC00, "\xF0\x90\x80\x80"},   // U+10000
               {0xD800, 0xDFFF, "\xF0\x90\x8F\xBF"},   // U+103FF
               {0xDBFF, 0xDC00, "\xF4\x8F\xB0\x80"},   // U+10FC00
               {0xDBFF, 0xDFFF, "\xF4\x8F\xBF\xBF"}};  // U+10FFFF
  for (const auto& first : bounds) {
    for (const auto& second : bounds) {
      const std::u16string utf16{first.unit, second.unit};
      std::string utf8 = std::string(first.utf8) + second.utf8;
      for (const auto& pair : pairs) {
        if (pair.high == first.unit && pair.low == second.unit) utf8 = pair.utf8;
      }
      const std::string shown = std::to_string(first.unit) + " " + std::to_string(second.unit);
      EXPECT_EQ(utf16_to_utf8(utf16), utf8) << shown;
      EXPECT_EQ(utf8_to_utf16(utf8), utf16) << shown;
    }
  }
}

// The shortest sequence of each length is a character; the same code one length longer (an
// overlong form) starts no sequence, and each of its bytes is one replacement. So is a lead
// byte whose next byte does not continue it, where the sequence would fit.
TEST(Utf16, OverlongFormsAndMissingContinuationsAreReplaced) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"U+007F in 1 byte", "\x7F", u"\u007F"},
      {"U+007F in 2", "\xC1\xBF", u"\uFFFD\uFFFD"},
      {"U+0080 in 2", "\xC2\x80", u"\u0080"},
      {"U+07FF in 2", "\xDF\xBF", u"\u07FF"},
      {"U+07FF in 3", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"U+0800 in 3", "\xE0\xA0\x80", u"\u0800"},
      {"U+FFFF in 3", "\xEF\xBF\xBF", u"\uFFFF"},
      {"U+FFFF in 4", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"U+10000 in 4", "\xF0\x90\x80\x80", u"\U00010000"},
      {"2-byte lead, then a letter",
       "\xC3"
       "a",
       u"\uFFFD"
       u"a"},
      {"3-byte lead, then a letter",
       "\xE6"
       "ab",
       u"\uFFFDab"},
      {"3-byte lead, continuation, letter",
       "\xE6\x97"
       "a",
       u"\uFFFD\uFFFD"
       u"a"},
      {"4-byte lead, then a lead", "\xF0\xC3\xA9xx", u"\uFFFD\u00E9xx"},
      {"4-byte lead, two continuations, letter",
       "\xF0\x9F\x98"
       "a",
       u"\uFFFD\uFFFD\uFFFD"
       u"a"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.name;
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

// A Linux terminal quotes a dropped file's name for its shell and types a blank after it.
TEST(TypedName, DroppedNameLosesOnePairOfQuotesAndTheBlanksAfterThem) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"'/home/me/My Pictures/map.bmp' ", "/home/me/My Pictures/map.bmp"},
      {"'/tmp/in.bmp'", "/tmp/in.bmp"},
      {"\"/tmp/in.bmp\"  \t ", "/tmp/in.bmp"},
      {"'' ", ""},
      {"''x'' ", "'x'"},
      {"'a b\"", "'a b\""},  // two kinds of quote enclose nothing
      {"' ", "' "},          // one quote alone
      {"'a ", "'a "},
      {"a' ", "a' "},
      {"'a' b", "'a' b"},      // only blanks may follow the closing quote
      {" 'a'", " 'a'"},        // nor precede the opening one
      {"in.bmp ", "in.bmp "},  // unquoted: blanks and all, as typed
      {"   ", "   "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_dropped_name_quotes(c.typed), c.name) << c.typed;
}

}  // namespace
