/*
 * Holds the answer rules to hand-made answers, some that must pass and some that must fail. Texts
 * turns the default settings, with a few values changed, into the texts an answer may use; Request
 * describes the call; Buffer plays the host's memory and hands out a Reply that points into it.
 * The first test asks CodeAllowed about result codes alone, while the others pass whole replies
 * through CheckAnswer, where an empty string means the answer is accepted. The table rows carry
 * their own verdict, so a rule made too loose shows up as well as one made too strict.
 */
#include "answer_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/default_settings.h"
#include "config/settings_loader.h"
#include "plugin/host_interface.h"

namespace soak {
namespace {

using namespace plugin;  // the host interface's numbers

// Each change is a section, a key and a value, set in the default document before LoadSettings
// reads it, so values are written as in a settings file: "_sec" there matches " sec" in an answer.
VariantTexts Texts(std::initializer_list<std::array<const char16_t*, 3>> changes = {}) {
  config::IniDocument doc = config::DefaultSettingsDocument();
  for (const auto& c : changes) config::IniSetValue(doc, c[0], c[1], c[2]);
  return TextsOf(config::LoadSettings(doc), patterns::FormatSettings{});
}

// A buffer as the soak hands it over: every byte unwritten, 16 spare ones.
struct Buffer {
  std::vector<uint8_t> bytes;
  int length;
  // The size uses the parameter, not the member: bytes is declared first and is built before the
  // member length has a value.
  explicit Buffer(int length) : bytes(size_t(length) + 16, kUnwritten), length(length) {}
  // Copies the text and a two-byte zero without regard to length, so that a test can overrun it on
  // purpose. Buffer(3).Wide(u"r") writes 4 bytes, one past the length but still inside the 16
  // spare ones; a longer overrun would leave the vector.
  Buffer& Wide(std::u16string_view s, size_t at = 0) {
    std::memcpy(bytes.data() + at, s.data(), s.size() * 2);
    std::memset(bytes.data() + at + s.size() * 2, 0, 2);
    return *this;
  }
  // Even an empty string changes the buffer, since the closing zero replaces the first kUnwritten
  // byte. The put-off lock case relies on this to look like a plugin that wrote.
  Buffer& Narrow(std::string_view s) {
    std::memcpy(bytes.data(), s.data(), s.size());
    bytes[s.size()] = 0;
    return *this;
  }
  Buffer& Value(double v) {
    std::memcpy(bytes.data(), &v, 8);
    return *this;
  }
  // The reply borrows the bytes, so the Buffer must outlive it. It reports the full size beside
  // the shorter length, which lets the spare bytes be checked too.
  Reply As(int rc) const { return {rc, bytes.data(), bytes.size(), length}; }
};

// The values follow the member order of Asked. The two flags are both bool, so swapping them here
// or there would still compile and quietly test other requests.
Asked Request(int field, bool delay, bool main, const char16_t* name = u"notes.txt", int unit = 0) {
  return {field, delay, main, unit, name};
}

TEST(AnswerRules, ResultCodesFollowTheFieldTheFlagAndTheThread) {
  // Rows for one field differ in the flag or the thread to show which of them decides:
  // kFieldAgeUpdateDirs may answer kResultOnDemand from the background, but not on the main thread
  // without the flag.
  struct Case {
    const char* name;
    int field;
    bool delay, main;
    int rc;
    bool allowed;
  } cases[] = {
      {"age delayed by the first display", kFieldAge, true, true, kResultDelayed, true},
      {"age never delayed without flag 1", kFieldAge, false, false, kResultDelayed, false},
      {"freshness on demand from the background", kFieldAgeUpdateDirs, false, false, kResultOnDemand, true},
      {"the host sorting by the column is never put off", kFieldAgeUpdateDirs, false, true, kResultOnDemand, false},
      {"dirs only, sorting on the main thread", kFieldUpdateDirsOnly, false, true, kResultDelayed, false},
      {"dirs only, calculating with flag 1", kFieldUpdateDirsOnly, true, true, kResultDelayed, true},
      {"type is never delayed", kFieldType, true, true, kResultDelayed, false},
      {"size delayed with flag 1", kFieldESizeDirect, true, true, kResultDelayed, true},
      {"size never delayed without it", kFieldESize, false, false, kResultDelayed, false},
      {"lock put off with flag 1", kFieldLocked, true, false, kResultDelayed, true},
      {"no exception ever reaches the host", kFieldGroupName, false, false, kResultFileError, false},
      {"a text field never answers a number", kFieldAge, false, false, kResultFloat, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeAllowed(Request(c.field, c.delay, c.main), c.rc), c.allowed);
  }
}

TEST(AnswerRules, BuffersAreWrittenWithinTheirLengthOrNotAtAll) {
  const VariantTexts defaults = Texts();
  const std::vector<VariantTexts> variants{defaults};
  const patterns::FormatSettings fs;
  // What counts as written depends on the code. An empty size answer must not hold even a zero
  // value, whereas a delayed one holds an empty text at byte 0, where a finished answer has its
  // number.
  struct Case {
    const char* name;
    Asked asked;
    Buffer buffer;
    int rc;
    bool fits;
  } cases[] = {
      {"an empty answer with a text", Request(kFieldGroupName, false, false, u"x.md"), Buffer(40).Wide(u"Markdown"),
       kResultFieldEmpty, false},
      {"an empty lock answer leaves the buffer", Request(kFieldLocked, false, false), Buffer(40), kResultFieldEmpty,
       true},
      {"a put-off lock answer that wrote", Request(kFieldLocked, true, false), Buffer(40).Narrow(""),
       kResultDelayed, false},
      {"an empty size answer that wrote", Request(kFieldESize, false, false), Buffer(40).Value(0),
       kResultFieldEmpty, false},
      {"a delayed size is an empty text", Request(kFieldESize, true, true), Buffer(40).Wide(u""), kResultDelayed,
       true},
      {"no end within the length", Request(kFieldType, false, false), Buffer(4).Wide(u"r\u2013\u2013"),
       kResultWideString, false},
      {"past the length", Request(kFieldType, false, false), Buffer(3).Wide(u"r"), kResultWideString, false},
      {"a choice text of the settings", Request(kFieldLocked, false, false), Buffer(40).Narrow("Not found"),
       kResultChoice, true},
      {"a choice text of none", Request(kFieldLocked, false, false), Buffer(40).Narrow("Gone"), kResultChoice,
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckAnswer(c.asked, c.buffer.As(c.rc), variants, fs).empty(), c.fits)
        << CheckAnswer(c.asked, c.buffer.As(c.rc), variants, fs);
  }
}

// Texts of one settings file fit; texts put together from two do not, nor
// keys that carry another item's name.
TEST(AnswerRules, TextsComeWholeFromOneSettingsFile) {
  // The second variant replaces the locked marker and the three seconds suffixes of mode 1. "#  5
  // sec" is then "# ", the filled " 5" and " sec", all from that variant; "x  5 sec" needs the
  // marker of the first and the suffix of the second, so neither variant accepts it.
  const std::vector<VariantTexts> both{
      Texts(), Texts({{{u"Process Directories", u"UptodateStatusDirLocked", u"#_"}},
                      {{u"Age Field (Mode 1)", u"SuffixSec1", u"_sec"}},
                      {{u"Age Field (Mode 1)", u"SuffixSec2", u"_sec"}},
                      {{u"Age Field (Mode 1)", u"SuffixSec3", u"_sec"}}})};
  const patterns::FormatSettings fs;
  struct Case {
    const char* name;
    Asked asked;
    int rc;
    std::u16string text;
    bool fits;
  } cases[] = {
      {"seconds", Request(kFieldAge, false, false), kResultWideString, u" 5 s", true},
      {"a date ahead", Request(kFieldAge, false, false), kResultWideString, u"+10 s", true},
      {"minutes, filled to three", Request(kFieldAge, false, false), kResultWideString, u" 45 m", true},
      {"a month", Request(kFieldAge, false, false), kResultWideString, u"2023.05", true},
      {"no date", Request(kFieldAge, false, false), kResultWideString, u"\u2014", true},
      {"locked, the other file's marker and suffix", Request(kFieldAgeUpdateDirs, false, false), kResultOnDemand,
       u"#  5 sec", true},
      {"one file's marker, the other's suffix", Request(kFieldAgeUpdateDirs, false, false), kResultOnDemand,
       u"x  5 sec", false},
      {"calculating only while delayed", Request(kFieldAgeUpdateDirs, false, false), kResultWideString,
       u"\u00B7 2023.05", false},
      {"calculating", Request(kFieldAgeUpdateDirs, true, true), kResultDelayed, u"\u00B7 2023.05", true},
      {"dirs only: a marker alone", Request(kFieldUpdateDirsOnly, false, false), kResultOnDemand, u"\u2013 ", true},
      {"dirs only: never an age", Request(kFieldUpdateDirsOnly, false, false), kResultOnDemand, u"+  5 s", false},
      {"type letters", Request(kFieldType, false, false), kResultWideString, u"r\u2013\u2013", true},
      {"no letter at all is never shown", Request(kFieldType, false, false), kResultWideString,
       u"\u2013\u2013\u2013", false},
      {"type sort of the item itself", Request(kFieldTypeSort, false, false, u"_build.log"), kResultWideString,
       u"2 50_-build", true},
      {"a folder's type sort", Request(kFieldTypeSort, false, false, u"src"), kResultWideString, u"03 2_src", true},
      {"type sort of another item", Request(kFieldTypeSort, false, false, u"notes.txt"), kResultWideString,
       u"2 05_readme", false},
      {"age sort", Request(kFieldAgeSort, false, false), kResultWideString, u"2 95 2024.01.31 13:45:00", true},
      {"age sort without its time", Request(kFieldAgeSort, false, false), kResultWideString, u"2 95 2024.01.31",
       false},
      {"a configured group name", Request(kFieldGroupName, false, false), kResultWideString, u"Test file group",
       true},
      {"a group name of no file", Request(kFieldGroupName, false, false), kResultWideString, u"Markdown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Far longer than any text in the table, so a refusal here comes from the text or its code and
    // not from the length.
    Buffer b(2049);
    b.Wide(c.text);
    EXPECT_EQ(CheckAnswer(c.asked, b.As(c.rc), both, fs).empty(), c.fits) << CheckAnswer(c.asked, b.As(c.rc), both, fs);
  }
}

TEST(AnswerRules, ASizeValueAgreesWithItsText) {
  const patterns::FormatSettings fs;
  // With unit 4 the value is in bytes and the text names its unit; with the others the value is
  // already in that unit and the text is a bare number. 1048473 bytes are 1023.9 kB, still under
  // one MB, so the text rounds to "1,024 kB" instead of moving on to MB.
  struct Case {
    double value;
    int unit;
    const char16_t* text;
    bool fits;
  } cases[] = {
      {512, 4, u"512 B", true},          {1536, 4, u"1.5 kB", true},     {1.5, 1, u"1.5", true},
      {1536, 0, u"1,536", true},         {123456789, 4, u"117.7 MB", true}, {1048473, 4, u"1,024 kB", true},
      {1000000 / 1048576.0, 2, u"0.954", true}, {0, 4, u"0 B", true},
      {1536, 4, u"1.6 kB", false},       {1536, 0, u"1,537", false},     {2048, 4, u"1.5 kB", false},
      {1536, 4, u"1.5 MB", false},       {1.5, 1, u"1.5 kB", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.text));
    EXPECT_EQ(SizeTextFits(c.value, c.unit, c.text, fs), c.fits);
    Buffer b(2049);
    // The number takes the first 8 bytes and its text starts right behind it, so the offset must
    // stay 8 for both to survive.
    b.Value(c.value).Wide(c.text, 8);
    // No variants are passed: a size answer is judged by the separators in fs alone, and must get
    // the same verdict here as from SizeTextFits.
    EXPECT_EQ(CheckAnswer(Request(kFieldESize, false, false, u"x", c.unit), b.As(kResultFloat), {}, fs).empty(),
              c.fits);
  }
}

}  // namespace
}  // namespace soak
