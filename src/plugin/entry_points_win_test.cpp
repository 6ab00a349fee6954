/*
 * Calls the plugin's entry points the way a host does and checks the return codes, the texts and
 * the bytes around them. A test starts the plugin through the fixture, with ini text or nullptr,
 * before it asks anything; a second start within a test follows a ShutDown(). The catalogue tests
 * ask what the fields are and how they behave, the value tests ask for cells, often through both
 * the wide and the 8-bit call. Many buffers are filled with known bytes first, so that a write
 * that should not happen shows.
 */
#include "plugin/entry_points.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "plugin/plugin_test_fixture_win.h"
#include "plugin/process_state.h"

namespace plugin {
namespace {

using plugintest::PluginFixture;

struct CatalogueTest : PluginFixture {};

// The expected names and types are written out here and not read from kFields, so the expectations
// do not follow a change made to that table.
TEST_F(CatalogueTest, NamesTypesAndUnits) {
  StartPlugin(nullptr);
  struct Case {
    int index;
    const char* name;
    int type;
    // Holds units for a number field and the choices for kFieldLocked, since GetSupportedField
    // returns both through the same buffer, joined by '|'.
    const char* units;
  } cases[] = {
      {kFieldAge, "Age", kFieldTypeWideString, ""},
      {kFieldAgeUpdateDirs, "Age (Update Dirs)", kFieldTypeWideString, ""},
      {kFieldAgeSort, "Age Sort", kFieldTypeWideString, ""},
      {kFieldType, "Type", kFieldTypeWideString, ""},
      {kFieldTypeSort, "Type Sort", kFieldTypeWideString, ""},
      {kFieldGroupName, "Group Name", kFieldTypeWideString, ""},
      {kFieldUpdateDirsOnly, "Update Dirs Only", kFieldTypeWideString, ""},
      {kFieldESize, "ESize", kFieldTypeFloat, "bytes|kbytes|Mbytes|Gbytes|HR"},
      {kFieldLocked, "Locked", kFieldTypeChoice, "Access|Locked|Not found"},
      {kFieldESizeDirect, "ESizeDirect", kFieldTypeFloat, "bytes|kbytes|Mbytes|Gbytes|HR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    char name[256], units[256];
    EXPECT_EQ(GetSupportedField(c.index, name, units, 256), c.type);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(units, c.units);
  }
}

TEST_F(CatalogueTest, OutsideTheCatalogueNothingIsWritten) {
  StartPlugin(nullptr);
  // 10 is kFieldCount, the first index past the end, and -1 the last one before the start.
  for (int index : {10, -1, 1000000}) {
    char name[8], units[8];
    std::memset(name, 'x', sizeof name);
    std::memset(units, 'y', sizeof units);
    EXPECT_EQ(GetSupportedField(index, name, units, 8), 0);
    // Not even a NUL is expected in these buffers, so the strings are built with an explicit
    // length; reading up to a terminator would run past the array.
    EXPECT_EQ(std::string(name, 8), "xxxxxxxx");
    EXPECT_EQ(std::string(units, 8), "yyyyyyyy");
  }
}

TEST_F(CatalogueTest, NamesAreCutToTheBuffer) {
  StartPlugin(nullptr);
  char name[8], units[8];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(GetSupportedField(kFieldAge, name, units, 3), kFieldTypeWideString);
  // A length of 3 leaves room for two characters and the NUL, so "Age" becomes "Ag" and the fourth
  // byte keeps its 'x'. The literal needs the length 4 as well, or the string would end at its
  // embedded NUL.
  EXPECT_EQ(std::string(name, 4), std::string("Ag\0x", 4));
  std::memset(name, 'x', sizeof name);
  std::memset(units, 'y', sizeof units);
  // With length 0 the type is still answered but there is no room for a NUL, so both buffers stay
  // as they were. Locked has a choice list that is not empty, which makes the check on units
  // count.
  EXPECT_EQ(GetSupportedField(kFieldLocked, name, units, 0), kFieldTypeChoice);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(units[0], 'y');
}

TEST_F(CatalogueTest, LocalizedLockTextsBecomeTheChoices) {
  // Language=rus selects the keys that start with "rus_", and the underscore in the value comes
  // out as a space. Just one of the three texts is given, so the other two keep their English
  // defaults.
  StartPlugin("[Options]\r\nLanguage=rus\r\n[Locked Field]\r\nrus_NotFound=Net_fajla\r\n");
  char name[256], units[256];
  EXPECT_EQ(GetSupportedField(kFieldLocked, name, units, 256), kFieldTypeChoice);
  EXPECT_STREQ(units, "Access|Locked|Net fajla");
}

TEST_F(CatalogueTest, SubstitutionFlags) {
  StartPlugin(nullptr);
  // Index -1 is not a field here: it asks for all substitution flags together, 2 | 4 | 12 = 14.
  // The other indexes outside the catalogue, -2 and kFieldCount, answer 0.
  struct Case {
    int index, flags;
  } cases[] = {{-1, kSubstMask},
               {-2, 0},
               {kFieldAge, kSubstDateTime},
               {kFieldAgeUpdateDirs, kSubstDateTime},
               {kFieldAgeSort, 0},
               {kFieldType, kSubstAttributeStr},
               {kFieldTypeSort, 0},
               {kFieldGroupName, 0},
               {kFieldUpdateDirsOnly, 0},
               {kFieldESize, kSubstSize},
               {kFieldLocked, 0},
               {kFieldESizeDirect, kSubstSize},
               {kFieldCount, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(GetSupportedFieldFlags(c.index), c.flags);
  }
}

// -1 means descending and 1 ascending. ReverseSort turns both Age and Age Sort round but leaves
// Type alone.
TEST_F(CatalogueTest, DefaultSortOrderFollowsReverseSort) {
  StartPlugin("[Age Sort Field]\r\nAgeField_ReverseSort=1\r\n");
  EXPECT_EQ(GetDefaultSortOrder(kFieldAge), -1);
  EXPECT_EQ(GetDefaultSortOrder(kFieldAgeSort), -1);
  EXPECT_EQ(GetDefaultSortOrder(kFieldType), 1);
  ShutDown();
  // With SortDirsByTime=0 added, Age Sort goes back to 1 although ReverseSort is still 1.
  StartPlugin("[Age Sort Field]\r\nAgeField_ReverseSort=1\r\nAgeField_SortDirsByTime=0\r\n");
  EXPECT_EQ(GetDefaultSortOrder(kFieldAgeSort), 1);
}

TEST_F(CatalogueTest, HostVersionDecidesOnDemandAnswers) {
  StartPlugin(nullptr);
  // The limit is version 2.10, compared by the high part first: 3.0 passes with a low part of 0,
  // and 1.99 fails although 99 is above 10. The low part counts as a number, so 2.9 is older than
  // 2.10.
  struct Case {
    int low, high;
    bool onDemand;
  } cases[] = {{0, 2, false}, {10, 2, true}, {0, 3, true}, {9, 2, false}, {99, 1, false}};
  // A null record is accepted and leaves the flag true, so the first row, which expects false,
  // proves that a real record changes it.
  SetDefaultParams(nullptr);
  EXPECT_TRUE(Process().HostSupportsOnDemand.load());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.high << "." << c.low);
    HostParams params{int32_t(sizeof(HostParams)), c.low, c.high, "C:\\host.ini"};
    SetDefaultParams(&params);
    EXPECT_EQ(Process().HostSupportsOnDemand.load(), c.onDemand);
  }
}

// A request the host makes with a buffer of its own, with guard bytes around it.
struct GuardedBuffer {
  // Laid out as 32 guard bytes, the caller's bytes, then 32 more guard bytes. Length 5 gives 69
  // bytes, with the buffer at 32 to 36 and the rear guard at 37 to 68.
  std::vector<unsigned char> bytes;
  int length;
  // A negative length counts as no room at all, so -7 still gives the 64 guard bytes; the raw
  // value stays in length for the call under test.
  explicit GuardedBuffer(int len) : bytes(size_t(len > 0 ? len : 0) + 64, 0xAB), length(len) {}
  void* data() { return bytes.data() + 32; }
  // Looks at the guards alone, so a normal answer inside the buffer passes; Untouched() also
  // covers the inside, for requests that must write nothing.
  bool GuardsIntact() const {
    size_t inner = size_t(length > 0 ? length : 0);
    for (size_t i = 0; i < 32; ++i)
      if (bytes[i] != 0xAB || bytes[32 + inner + i] != 0xAB) return false;
    return true;
  }
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != 0xAB) return false;
    return true;
  }
};

struct ValueRequestTest : PluginFixture {};

TEST_F(ValueRequestTest, HostilePathsAndBuffersGetACodeAndStayInTheBuffer) {
  StartPlugin(nullptr);
  std::u16string file = Path(L"a.txt");
  wintest::WriteFileBytes(files / L"a.txt", "x");
  // 40,003 characters with the drive prefix, more than the 32,767 or so that Windows accepts even
  // for extended-length paths.
  std::u16string huge(40000, u'a');
  huge.insert(0, u"C:\\");
  // The names serve as labels for a failure; a row called "size column" is still run against all
  // ten fields.
  struct Case {
    const char* name;
    const char16_t* path;
    int length;
  } cases[] = {
      {"null path", nullptr, 64},
      {"length 0", file.c_str(), 0},
      {"length 1", file.c_str(), 1},
      {"odd length", file.c_str(), 5},
      {"negative length", file.c_str(), -7},
      {"40,000 characters", huge.c_str(), 64},
      {"40,000 characters, type", huge.c_str(), 64},
      {"size column", file.c_str(), 3},
      {"lock column", file.c_str(), 1},
  };
  for (const auto& c : cases) {
    for (int field = 0; field < kFieldCount; ++field) {
      SCOPED_TRACE(testing::Message() << c.name << " field " << field);
      GuardedBuffer buf(c.length);
      int rc = GetValueW(c.path, field, 0, buf.data(), c.length, kFlagDelayIfSlow);
      // The fitting code differs by field and path, so just the range is pinned: -4 is the lowest
      // result code and 11 the highest.
      EXPECT_GE(rc, kResultOnDemand);
      EXPECT_LE(rc, kResultWideString);
      EXPECT_TRUE(buf.GuardsIntact());
      // A wide answer needs two bytes for its NUL alone, so with less room nothing may be written.
      // The 8-bit answer below needs one byte, hence its limit of 1.
      if (c.length < 2) { EXPECT_TRUE(buf.Untouched()); }
      GuardedBuffer narrow(c.length);
      // Null is replaced before length() could read through it, and is passed on as null in the
      // call below. Copying unit by unit into char keeps the path intact because it is ASCII.
      std::string p8(c.path ? std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)) : "");
      rc = GetValueA(c.path ? p8.c_str() : nullptr, field, 0, narrow.data(), c.length, kFlagDelayIfSlow);
      EXPECT_GE(rc, kResultOnDemand);
      EXPECT_TRUE(narrow.GuardsIntact());
      if (c.length < 1) { EXPECT_TRUE(narrow.Untouched()); }
    }
  }
}

TEST_F(ValueRequestTest, IndexesOutsideTheCatalogueTouchNothing) {
  StartPlugin(nullptr);
  for (int index : {10, -1, 255}) {
    // 64 bytes would be room enough for a text, so it is the index and not the size that keeps the
    // buffers unchanged.
    GuardedBuffer w(64), a(64);
    EXPECT_EQ(GetValueW(u"C:\\x", index, 0, w.data(), 64, 0), kResultNoSuchField);
    EXPECT_EQ(GetValueA("C:\\x", index, 0, a.data(), 64, 0), kResultNoSuchField);
    EXPECT_TRUE(w.Untouched());
    EXPECT_TRUE(a.Untouched());
  }
}

TEST_F(ValueRequestTest, OddLengthsCutTheTextToWholeCharacters) {
  StartPlugin(nullptr);
  wintest::WriteFileBytes(files / L"readme.txt", "x");
  GuardedBuffer buf(10);
  // "Type Sort" of a plain file is "2 50_readme": 10 bytes hold 4 characters and the NUL.
  EXPECT_EQ(GetValueW(Path(L"readme.txt").c_str(), kFieldTypeSort, 0, buf.data(), 10, 0), kResultWideString);
  // Building the string stops at the first NUL, so this also fails if the cut text is left without
  // a terminator.
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(buf.data())), u"2 50");
  EXPECT_TRUE(buf.GuardsIntact());
}

TEST_F(ValueRequestTest, EightBitRequestsAnswerEightWhereWideOnesAnswerEleven) {
  StartPlugin(nullptr);
  wintest::WriteFileBytes(files / L"readme.txt", "x");
  wintest::MakeDir(files / L"sub");
  std::string file8 = "readme.txt", dir8 = "sub";
  std::wstring base = files.path.wstring() + L"\\";
  std::string base8(base.begin(), base.end());
  struct Case {
    const char* name;
    std::string path;
    int field, flags, wide;
  } cases[] = {
      {"text", base8 + file8, kFieldTypeSort, 0, kResultWideString},
      {"empty", base8 + file8, kFieldGroupName, 0, kResultFieldEmpty},
      {"delayed", base8 + dir8, kFieldAgeUpdateDirs, kFlagDelayIfSlow, kResultDelayed},
      {"on demand", base8 + dir8, kFieldUpdateDirsOnly, 0, kResultOnDemand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string wpath(c.path.begin(), c.path.end());
    char16_t wbuf[256] = {};
    EXPECT_EQ(GetValueW(wpath.c_str(), c.field, 0, wbuf, sizeof wbuf, c.flags), c.wide);
    char abuf[256];
    // Filled with 'x' while wbuf starts zeroed: for the rows without text, the comparison below
    // holds only if the 8-bit call wrote its own NUL.
    std::memset(abuf, 'x', sizeof abuf);
    int narrow = GetValueA(c.path.c_str(), c.field, 0, abuf, sizeof abuf, c.flags);
    EXPECT_EQ(narrow, c.wide == kResultWideString ? kResultString : c.wide);
    std::u16string w(wbuf);
    EXPECT_EQ(std::string(abuf), std::string(w.begin(), w.end()));  // ASCII texts here
  }
}

TEST_F(ValueRequestTest, AnExceptionBecomesFileError) {
  StartPlugin(nullptr);
  wintest::MakeDir(files / L"sub");
  // In the test above, which sends no notification, the same request for a folder answers
  // kResultOnDemand; here it has to get as far as the scan.
  Notify(kStateReadNewDir);
  // Replaces the folder scan with one that throws. Both entry points have to turn that into a
  // result code, as the host cannot be expected to catch a C++ exception.
  SetScanForTesting([](text::TextView, int, int&, int, daystamp::DayStamp&, int&, bool,
                       const freshness::ScanContext&) -> bool {
    throw std::runtime_error("scan broke");
  });
  EXPECT_EQ(Ask(Path(L"sub"), kFieldUpdateDirsOnly, 0).rc, kResultFileError);
  char abuf[64];
  const std::u16string sub = Path(L"sub");
  std::string p8(sub.begin(), sub.end());
  EXPECT_EQ(GetValueA(p8.c_str(), kFieldAgeUpdateDirs, 0, abuf, 64, 0), kResultFileError);
}

// The first-display delay answers a size cell with an empty text; a wide
// buffer too small for one character is left alone, as every wide answer
// leaves it, and an 8-bit one of one byte gets its NUL.
TEST_F(ValueRequestTest, DelayedSizeAnswersWriteNothingBelowOneCharacter) {
  StartPlugin(nullptr);
  wintest::WriteFileBytes(files / L"a.txt", "x");
  const std::u16string path = Path(L"a.txt");
  const std::string path8(path.begin(), path.end());
  struct Case {
    const char* name;
    bool wide;
    int length;
    bool written;
  } cases[] = {
      {"wide, 1 byte", true, 1, false}, {"wide, 2 bytes", true, 2, true},
      {"8-bit, 0 bytes", false, 0, false}, {"8-bit, 1 byte", false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GetDefaultSortOrder(kFieldAge);  // arms the delay for one size cell
    GuardedBuffer buf(c.length);
    const int rc = c.wide ? GetValueW(path.c_str(), kFieldESize, 0, buf.data(), c.length, kFlagDelayIfSlow)
                          : GetValueA(path8.c_str(), kFieldESize, 0, buf.data(), c.length, kFlagDelayIfSlow);
    // The code is the same in all four rows: a buffer with no room for the NUL changes what is
    // written, not what is answered.
    EXPECT_EQ(rc, kResultDelayed);
    EXPECT_TRUE(buf.GuardsIntact());
    EXPECT_EQ(buf.Untouched(), !c.written);
  }
}

TEST_F(ValueRequestTest, UnloadingTwiceIsHarmlessAndStopsTheDelay) {
  StartPlugin(nullptr);
  wintest::WriteFileBytes(files / L"a.txt", "x");
  PluginUnloading();
  PluginUnloading();
  GetDefaultSortOrder(kFieldAge);  // would arm the delay if its lock still existed
  // A delayed answer would be 0. The text code shows that the flag no longer delays anything and
  // that requests are still answered after unloading.
  EXPECT_EQ(Ask(Path(L"a.txt"), kFieldAge, kFlagDelayIfSlow).rc, kResultWideString);
}

}  // namespace
}  // namespace plugin
