/*
 * Exercises the INI parser, the typed reads and the rewrite entirely in memory. Many cases sit in
 * tables: a small file text is parsed, a read or edit is made, and the result is compared with a
 * hand-written value or byte string. The rewrite tests compare what SerializeIni produces or parse
 * it a second time, and the last tests feed in broken and very large input.
 */
#include "config/ini_document.h"

#include <gtest/gtest.h>

#include <climits>

namespace config {
namespace {

// Without a byte-order mark the bytes are read as ANSI, so cases with bytes above 0x7F rely on the
// code page mapping them to the expected characters.
IniDocument Doc(std::string_view ascii) { return ParseIni(ascii); }

std::string EntryFile(std::string_view value) { return "[S]\r\nk=" + std::string(value) + "\r\n"; }

// The limits are checked from both sides: 2147483648 fails, but with a minus sign it is INT32_MIN.
// $FFFFFFFF is 4294967295 and is refused rather than wrapped to -1.
TEST(IniInteger, FormsOfTheDialect) {
  struct Case {
    const char* value;
    bool ok;
    int32_t expected;
  } cases[] = {
      {"12", true, 12},
      {"0x10", true, 16},
      {"0X1f", true, 31},
      {"$10", true, 16},
      {"x1F", true, 31},
      {"X10", true, 16},
      {"&17", true, 15},
      {"%101", true, 5},
      {"-12", true, -12},
      {"+12", true, 12},
      {"-$10", true, -16},
      {" \t 7", true, 7},
      {"007", true, 7},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"-0x80000000", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"1099511627776", false, 0},  // 2^40
      {"99999999999999999999999999", false, 0},
      {"$FFFFFFFF", false, 0},
      {"12a", false, 0},
      {"12 ", false, 0},  // nothing may follow the digits
      {"1 2", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"&8", false, 0},
      {"%2", false, 0},
      {"1.5", false, 0},
      {"\xA0" "1", false, 0},  // only blanks and tabs may lead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // A start value that no case expects, so a parse that returns true without setting out is
    // caught.
    int32_t out = -777;
    Text t = text::FromAscii(c.value);
    EXPECT_EQ(ParseIniInteger(t, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.expected);
    }
  }
}

// With the fallback -5, a result of -5 shows that the key was missing or its text refused. A
// quoted 12 with trailing blanks keeps them after unquoting, and the digit loop stops at the first
// one.
TEST(IniRead, IntegersFromTheFileFallBackWhenUnreadable) {
  struct Case {
    const char* line;
    int32_t expected;
  } cases[] = {
      {"k=0x10", 16},
      {"k = 12   ", 12},  // lines and values are trimmed
      {"k=12a", -5},
      {"k=", -5},
      {"k=\"  12\"", 12},  // quotes keep the blanks, which may lead
      {"k=\"12  \"", -5},  // but not trail
      {"k=1099511627776", -5},
      {"other=3", -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // No line break follows the entry, so this also covers a last line that ends with the input.
    EXPECT_EQ(IniReadInteger(Doc(std::string("[S]\r\n") + c.line), u"S", u"k", -5), c.expected);
  }
}

// A value that is present and not empty decides alone: true and yes read as false even with a true
// fallback. The empty value is tried with both fallbacks, since it must return whichever was
// given.
TEST(IniRead, FlagsReadTheFirstCharacter) {
  struct Case {
    const char* value;  // nullptr: key missing
    bool fallback;
    bool expected;
  } cases[] = {
      {"1", false, true},  {"1yes", false, true}, {"true", true, false}, {"yes", true, false},
      {"0", true, false},  {"", true, true},      {"", false, false},    {nullptr, true, true},
      {"'1'", false, true}, {" 1", false, true},  // the line trim removes the blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    IniDocument doc = c.value ? Doc(EntryFile(c.value)) : Doc("[S]\r\n");
    EXPECT_EQ(IniReadBool(doc, u"S", u"k", c.fallback), c.expected);
  }
}

// The fallback fb appears in no expected value of the table, so an empty result there means the
// key was found with an empty value.
TEST(IniRead, StringsAndQuotes) {
  struct Case {
    const char* value;
    const char16_t* expected;
  } cases[] = {
      {"plain text", u"plain text"},
      {"", u""},  // present but empty: empty, not the fallback
      {"\"\xB7  \"", u"\u00B7  "},
      {"'  x  '", u"  x  "},
      {"''", u""},
      {"\"", u"\""},  // one character is no quoting
      {"\"a'", u"\"a'"},
      {"\"unclosed", u"\"unclosed"},
      {"a=b=c", u"a=b=c"},  // the key ends at the first "="
      {"x_y", u"x_y"},      // reads never apply the underscore rule
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IniReadString(Doc(EntryFile(c.value)), u"S", u"k", u"fb"), c.expected);
  }
  EXPECT_EQ(IniReadString(Doc("[S]\r\n"), u"S", u"k", u"fb"), u"fb");
  EXPECT_EQ(IniReadString(Doc(""), u"S", u"k", u"fb"), u"fb");
}

TEST(IniRead, NamesAndOccurrences) {
  // Only Options and the name with blanks around Spaced enter the section index: the second
  // [options] is a duplicate, and the last two names are empty or begin with a semicolon. Inside
  // the first section the index holds Key at 0 and the non-ASCII key at 5; KEY, the comment, the
  // plain line and the empty key are stored but not indexed.
  const IniDocument doc = Doc(
      "top=before any section\r\n"
      "[Options]\r\n"
      "  Key = first  \r\n"
      "KEY=second\r\n"
      "; comment=not an entry\r\n"
      "no equals sign\r\n"
      "=empty key\r\n"
      "\xC4x=upper\r\n"
      "[options]\r\n"
      "Other=in the second Options\r\n"
      "[ Spaced ]\r\n"
      "k=spaced\r\n"
      "[]\r\n"
      "k=nameless\r\n"
      "[;x]\r\n"
      "k=commented name\r\n");
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected;  // nullptr: not found
  } cases[] = {
      {u"OPTIONS", u"key", u"first"},           // ASCII case ignored; first occurrence wins
      {u"Options", u"Other", nullptr},          // a repeated section is never read
      {u"Options", u"; comment", nullptr},
      {u"Options", u"no equals sign", nullptr},
      {u"Options", u"", nullptr},
      {u"Options", u"\u00C4x", u"upper"},
      {u"Options", u"\u00E4x", nullptr},       // non-ASCII letters must match exactly
      {u"Options", u"top", nullptr},
      {u"", u"top", nullptr},
      {u"Spaced", u"k", nullptr},               // the name is kept unchanged
      {u" Spaced ", u"k", u"spaced"},
      {u"", u"k", nullptr},
      {u";x", u"k", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(Text(c.section) + u"/" + c.key));
    EXPECT_EQ(IniValueExists(doc, c.section, c.key), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(IniReadString(doc, c.section, c.key, u"-"), c.expected);
    }
  }
}

TEST(IniRead, LocalizedKeysPreferThePrefix) {
  // ENG_ finds eng_Access because the joined name is matched without regard to ASCII case, while
  // deu_ finds nothing, so plain Access is used.
  const IniDocument doc = Doc(
      "[Locked Field]\r\nAccess=plain\r\nrus_Access=russian\r\neng_Access=english\r\n"
      "ThresholdSec=10\r\nrus_ThresholdSec=20\r\nrus_ThresholdMin=bad\r\nThresholdMin=30\r\n");
  struct Case {
    const char16_t* prefix;
    const char16_t* expected;
  } cases[] = {{u"", u"plain"}, {u"rus_", u"russian"}, {u"ENG_", u"english"}, {u"deu_", u"plain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.prefix));
    EXPECT_EQ(IniReadLocalizedString(doc, u"Locked Field", u"Access", c.prefix, u"fb"), c.expected);
  }
  EXPECT_EQ(IniReadLocalizedInteger(doc, u"Locked Field", u"ThresholdSec", u"rus_", 0), 20);
  EXPECT_EQ(IniReadLocalizedInteger(doc, u"Locked Field", u"ThresholdSec", u"deu_", 0), 10);
  // A present but unreadable localized key gives the fallback, not the plain key.
  EXPECT_EQ(IniReadLocalizedInteger(doc, u"Locked Field", u"ThresholdMin", u"rus_", 7), 7);
  EXPECT_EQ(IniReadLocalizedString(doc, u"No Such Section", u"Access", u"rus_", u"fb"), u"fb");
  EXPECT_EQ(IniReadLocalizedInteger(doc, u"No Such Section", u"ThresholdSec", u"", 7), 7);
}

TEST(IniParse, LineBreaksOfEveryKind) {
  for (const char* sep : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(sep[0] == '\r' ? (sep[1] ? "CRLF" : "CR") : "LF");
    // Two breaks in a row make an empty line before [B], and the section count below shows that it
    // creates no extra section.
    std::string s = std::string("[A]") + sep + "a=1" + sep + sep + "[B]" + sep + "b=2";
    IniDocument doc = ParseIni(s);
    EXPECT_EQ(IniReadString(doc, u"A", u"a", u""), u"1");
    EXPECT_EQ(IniReadString(doc, u"B", u"b", u""), u"2");
    EXPECT_EQ(doc.sections.size(), 2u);
  }
}

TEST(IniRewrite, LayoutKeepsCommentsAndUnknownLines) {
  // Input and output differ in layout: blanks around names and the tab before the comment go, and
  // empty lines remain only between the blocks, while the stray line and the duplicate section
  // stay where they were.
  IniDocument doc = Doc(
      "; header comment\r\n"
      "stray line\r\n"
      "\r\n"
      "[Options]\r\n"
      "\r\n"
      "   Language =  rus   \r\n"
      "\t; keep me\r\n"
      "\r\n"
      "not a key\r\n"
      "\r\n"
      "\r\n"
      "[Options]\r\n"
      "Language=second\r\n"
      "[Age Field (Mode Switch)]\r\n"
      "ModeCurrent=1\r\n"
      "\r\n\r\n");
  IniSetValue(doc, u"options", u"LANGUAGE", u"eng");      // first occurrence, its spelling kept
  IniSetValue(doc, u"Options", u"UseLockedField", u"0");  // appended to the first [Options]
  IniSetValue(doc, u"Age Field (Mode Switch)", u"ModeCurrent", u"3");
  IniSetValue(doc, u"New", u"k", u"v");
  EXPECT_EQ(SerializeIni(doc),
            "; header comment\r\n"
            "stray line\r\n"
            "\r\n"
            "[Options]\r\n"
            "Language=eng\r\n"
            "; keep me\r\n"
            "not a key\r\n"
            "UseLockedField=0\r\n"
            "\r\n"
            "[Options]\r\n"
            "Language=second\r\n"
            "\r\n"
            "[Age Field (Mode Switch)]\r\n"
            "ModeCurrent=3\r\n"
            "\r\n"
            "[New]\r\n"
            "k=v\r\n");
}

TEST(IniRewrite, WritesIntoAnEmptyDocument) {
  IniDocument doc = ParseIni("");
  IniSetValue(doc, u"A", u"x", u"1");
  IniSetValue(doc, u"B", u"y", u"");
  // A already exists at index 0, so z joins it although B was added in between. The quotes are
  // part of the value and reach the file.
  IniSetValue(doc, u"A", u"z", u"'q'");
  EXPECT_EQ(SerializeIni(doc), "[A]\r\nx=1\r\nz='q'\r\n\r\n[B]\r\ny=\r\n");
  EXPECT_EQ(SerializeIni(ParseIni("")), "");
}

TEST(IniEncoding, EachEncodingSurvivesARewrite) {
  const Text value = u"\u00B7\u2013\u2014 \u0414";  // middle dot, dashes, Cyrillic De
  // Builds the expected bytes separately from EncodeUtf16, so an error in byte order there cannot
  // cancel out.
  auto utf16 = [](TextView s, bool be) {
    std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : s) {
      char hi = char(c >> 8), lo = char(c & 0xFF);
      out += be ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  const Text content = u"[S]\r\nk=" + value + u"\r\n";
  const Text rewritten = u"[S]\r\nk=" + value + u"\r\nm=3\r\n";
  struct Case {
    const char* name;
    IniEncoding encoding;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"utf8", IniEncoding::Utf8Bom, "\xEF\xBB\xBF" + text::ToUtf8(content), "\xEF\xBB\xBF" + text::ToUtf8(rewritten)},
      {"utf16le", IniEncoding::Utf16LeBom, utf16(content, false), utf16(rewritten, false)},
      {"utf16be", IniEncoding::Utf16BeBom, utf16(content, true), utf16(rewritten, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniDocument doc = ParseIni(c.bytes);
    EXPECT_EQ(doc.encoding, c.encoding);
    EXPECT_EQ(IniReadString(doc, u"S", u"k", u""), value);
    IniSetValue(doc, u"S", u"m", u"3");
    EXPECT_EQ(SerializeIni(doc), c.expected);
  }
}

TEST(IniEncoding, AnsiIsKeptUnlessTheCodePageCannotHoldTheText) {
  // Windows-1252 bytes for the middle dot and the dashes.
  IniDocument doc = ParseIni("[S]\r\nk=\xB7\x96\x97\r\n");
  EXPECT_EQ(doc.encoding, IniEncoding::Ansi);
  EXPECT_EQ(IniReadString(doc, u"S", u"k", u""), u"\u00B7\u2013\u2014");
  EXPECT_EQ(SerializeIni(doc), "[S]\r\nk=\xB7\x96\x97\r\n");

  // A text the code page cannot hold switches the file to UTF-8 rather than losing it.
  IniSetValue(doc, u"S", u"ru", u"\u0414");
  std::string bytes = SerializeIni(doc);
  // The three characters that took one byte each in ANSI now take 2, 3 and 3, behind the
  // three-byte mark.
  EXPECT_EQ(bytes, "\xEF\xBB\xBF[S]\r\nk=\xC2\xB7\xE2\x80\x93\xE2\x80\x94\r\nru=\xD0\x94\r\n");

  // So does ANSI text that would read back as a byte-order mark.
  IniDocument bomLike = ParseIni(" \xEF\xBB\xBF;x\r\n[S]\r\n");
  // The leading blank keeps the input from counting as marked, but trimming removes it, and an
  // ANSI rewrite would then begin with EF BB BF. Comparing the preambles after a second parse
  // shows that the characters were kept.
  EXPECT_EQ(ParseIni(SerializeIni(bomLike)).preamble, bomLike.preamble);
}

TEST(IniParse, BadInputNeverBreaksTheParser) {
  std::string garbage;
  // A fixed seed makes the bytes the same on each run; the unsigned arithmetic wraps, which is
  // well defined.
  uint32_t seed = 12345;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245 + 12345;
    garbage.push_back(char(seed >> 24));
  }
  std::string bigLine = "[S]\r\nk=" + std::string(1 << 20, 'v') + "\r\nafter=1";
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "[Section " + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  // Strings with embedded nulls give their length explicitly, because the constructor from a plain
  // literal would stop at the first null.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", garbage},
      {"nuls", std::string("[S]\0\r\nk\0=\0v\0\r\n", 14)},
      {"utf16 odd length", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0X", 19)},
      {"utf16 lone surrogates", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\x00\xD8x\0\x00\xDC", 20)},
      {"invalid utf8", "\xEF\xBB\xBF[S]\nk=\xC0\xAF\xED\xA0\x80\xF8\x88\x80\x80\x80\xE2\x82"},
      {"a 1 MB line", bigLine},
      {"10000 sections", many},
      {"unclosed section", "[S\r\nk=v"},
      {"only a bom", "\xFE\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniDocument doc = ParseIni(c.bytes);
    // Works whether or not [S] was found: IniSetValue uses it or appends it. With the unclosed [S,
    // both input lines sit in the preamble and a proper section is added.
    IniSetValue(doc, u"S", u"written", u"yes");
    IniDocument again = ParseIni(SerializeIni(doc));
    EXPECT_EQ(IniReadString(again, u"S", u"written", u""), u"yes");
  }
  IniDocument big = ParseIni(bigLine);
  EXPECT_EQ(IniReadString(big, u"S", u"k", u"").size(), size_t(1) << 20);
  EXPECT_EQ(IniReadInteger(big, u"S", u"after", 0), 1);
  IniDocument sections = ParseIni(many);
  // Reads the last of the 10000 sections with a lower-case s, so it checks that the end was
  // reached and that the case rule holds.
  EXPECT_EQ(IniReadInteger(sections, u"section 9999", u"k", -1), 9999);
  EXPECT_EQ(IniReadString(ParseIni(std::string("[S]\0\r\nk\0=\0v\0\r\n", 14)), u"S", u"k", u"-"), u"v");
}

TEST(IniParse, FiftyMegabytesInMemory) {
  std::string bytes = "[Big]\r\n";
  const std::string filler(240, 'x');
  // 50u << 20 is 52428800 bytes. With lines of about 250 bytes that is roughly two hundred
  // thousand keys in one section.
  for (int i = 0; bytes.size() < (50u << 20); ++i) bytes += "key" + std::to_string(i) + "=" + filler + "\r\n";
  bytes += "[End]\r\nlast=42\r\n";
  IniDocument doc = ParseIni(bytes);
  // Reading the key at the very end and then the first one shows that neither end was lost.
  EXPECT_EQ(IniReadInteger(doc, u"End", u"last", 0), 42);
  EXPECT_EQ(IniReadString(doc, u"Big", u"key0", u""), text::FromAscii(filler));
}

}  // namespace
}  // namespace config
