#include "KalimoProcs/locale_text.h"

#include <gtest/gtest.h>

#include <string>

namespace localetext {
namespace {

std::string Narrow(text::TextView s) { return std::string(s.begin(), s.end()); }

// Printable ASCII gets by without the locale (text::IsPrintableAscii): lower
// case is ASCII lower case, and texts that differ ignoring ASCII case differ
// for the locale too, the hyphen and the apostrophe included.
TEST(LocaleText, PrintableAsciiFollowsAsciiRules) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
  } cases[] = {
      {u"co-op", u"coop"},       {u"it's", u"its"},   {u"a b", u"ab"},       {u"a.b", u"a,b"},
      {u"x-1", u"x_1"},          {u"A~1", u"A1"},     {u"item1.txt", u"item1.txt "},
      {u"Item1", u"iTEM1"},      {u"TXT", u"txt"},    {u"INI", u"ini"},      {u"I", u"i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.a) + " / " + Narrow(c.b));
    ASSERT_TRUE(text::IsPrintableAscii(c.a) && text::IsPrintableAscii(c.b));
    EXPECT_EQ(Compare(c.a, c.b, true) == 0, text::EqualsAsciiNoCase(c.a, c.b));
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), Compare(c.a, c.b, true) == 0);
    // A letter beyond ASCII sends the text through the system's own rules.
    EXPECT_EQ(Lower(text::Text(c.a) + u"\u00c4"), text::AsciiLowerCopy(c.a) + u"\u00e4");
  }
  EXPECT_TRUE(EqualIgnoringCase(u"\u00c4rger", u"\u00e4RGER"));
  EXPECT_FALSE(EqualIgnoringCase(u"\u00c4rger", u"Arger"));
  EXPECT_FALSE(text::IsPrintableAscii(u"caf\u00e9"));
  EXPECT_FALSE(text::IsPrintableAscii(u"tab\there"));
}

}  // namespace
}  // namespace localetext
