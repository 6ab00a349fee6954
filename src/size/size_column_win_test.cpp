/*
 * Runs the size column against real files and folders in a scratch directory, with a fake search
 * service whose answers each test chooses. A typical test builds a SizeRequest that points into a
 * guarded buffer, passes it through BeginSize and FinishSize, then checks the result code, the
 * double in the first 8 bytes and the text behind it. The fake service keeps its answers and its
 * call log in static members, so they have to be reset before a test or table row relies on them.
 * Two tests stop short of the full path: one looks at what BeginSize reports, the other calls
 * AnswerDelayed directly.
 */
#include "size/size_column.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KalimoProcs/win_test_support.h"
#include "plugin/host_interface.h"
#include "size/size_text.h"

namespace sizecol {
namespace {

using namespace plugin;

// What the search service answers in a test; a negative size is "not found".
struct FakeService {
  // FolderSizeFn is a plain function pointer with no context argument, so the answers can reach
  // the fakes only through static state.
  static inline int64_t cached = -1, quick = -1, full = -1;
  static inline std::vector<const char*> calls;
  // Logs the call before looking at the size, so a "not found" answer shows up in calls too. On
  // "not found" the caller's bytes stay as they were.
  static bool Answer(const char* name, int64_t size, int64_t& bytes) {
    calls.push_back(name);
    if (size < 0) return false;
    bytes = size;
    return true;
  }
  static bool Cached(text::TextView, int64_t& b) { return Answer("cached", cached, b); }
  static bool Quick(text::TextView, int64_t& b) { return Answer("quick", quick, b); }
  static bool Full(text::TextView, int64_t& b) { return Answer("full", full, b); }
  static void Reset() {
    cached = quick = full = -1;
    calls.clear();
  }
};
constexpr FolderSizeService kFakeService{&FakeService::Cached, &FakeService::Quick, &FakeService::Full};

bool OnMainThread() { return true; }
bool OnOtherThread() { return false; }

// A host value buffer with guard bytes around it.
struct ValueBuffer {
  // Layout: 32 guard bytes, then length bytes for the host value, then 32 more guard bytes, all
  // filled with 0xAB so that a stray write shows.
  std::vector<unsigned char> bytes;
  int length;
  // A zero or negative length leaves just the two guards, while length keeps the number as given
  // for the request.
  explicit ValueBuffer(int len = 256) : bytes(size_t(len > 0 ? len : 0) + 64, 0xAB), length(len) {}
  void* data() { return bytes.data() + 32; }
  // Writes 8 bytes whatever the length is, so the buffer must hold at least 8; otherwise it would
  // damage the rear guard itself.
  void SetDouble(double v) { std::memcpy(data(), &v, sizeof v); }
  double Value() {
    double v;
    std::memcpy(&v, data(), sizeof v);
    return v;
  }
  // Reads from offset, by default just past the double, up to a zero unit or the end of the value
  // area. An odd last byte is ignored: with length 9 one byte follows the double, so the result is
  // empty.
  std::u16string Wide(size_t offset = 8) {
    std::u16string s;
    for (size_t i = 32 + offset; i + 1 < 32 + size_t(length); i += 2) {
      char16_t c;
      std::memcpy(&c, bytes.data() + i, 2);
      if (!c) break;
      s += c;
    }
    return s;
  }
  // Needs a terminating zero in the buffer, because unlike Wide it does not stop at length.
  std::string Narrow(size_t offset = 8) { return std::string(reinterpret_cast<char*>(bytes.data() + 32 + offset)); }
  bool GuardsIntact() const {
    for (size_t i = 0; i < 32; ++i)
      if (bytes[i] != 0xAB || bytes[32 + size_t(length > 0 ? length : 0) + i] != 0xAB) return false;
    return true;
  }
  // Covers the value area as well as the guards, so it is meaningful only for a buffer that
  // SetDouble has not filled.
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != 0xAB) return false;
    return true;
  }
};

// BeginSize and FinishSize as the entry points run them, without the delay.
int Ask(const SizeRequest& r) {
  // mayBeDelayed is ignored here, so a field-7 request always goes on to its real answer.
  const SizeProgress p = BeginSize(r);
  return p.answered ? *p.answered : FinishSize(r, p);
}

struct SizeColumnTest : ::testing::Test {
  wintest::TempDir dir;
  std::u16string file, folder;
  void SetUp() override {
    // The fake's static members outlive the fixture, so answers and calls from an earlier test
    // would leak in without this.
    FakeService::Reset();
    file = wintest::U(dir / L"data.bin");
    folder = wintest::U(dir / L"sub");
    // 1536 bytes is 1.5 * 1024: it gives a fraction in kilobytes and a thousands separator in
    // bytes.
    ASSERT_TRUE(wintest::WriteFileBytes(dir / L"data.bin", std::string(1536, 'x')));
    ASSERT_TRUE(wintest::MakeDir(dir / L"sub"));
  }
  // Leaves the service calls null, useEverythingSize off, the request UTF-16 and the format the
  // user's; tests switch on what they need. The request points into buf, so buf must outlive it.
  SizeRequest Request(const std::u16string& path, ValueBuffer& buf, int unit = kUnitBytes, int flags = 0) {
    SizeRequest r;
    r.path = path;
    r.unitIndex = unit;
    r.flags = flags;
    r.buffer = buf.data();
    r.length = buf.length;
    r.onHostMainThread = &OnOtherThread;
    return r;
  }
};

// The double follows the unit but the text is rounded: 1536 / 1048576 is about 0.00146 and shows
// as "0.001", and in gigabytes it shows as "0". The human-readable unit differs: its double stays
// 1536 bytes and only the text is scaled, to "1.5 kB".
TEST_F(SizeColumnTest, AFileInEveryUnitWithTheLocaleSeparators) {
  patterns::FormatSettings dot, comma;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  struct Case {
    int unit;
    double value;
    const char* dotText;
    const char* commaText;
  } cases[] = {
      {kUnitBytes, 1536, "1,536", "1.536"},
      {kUnitKilobytes, 1.5, "1.5", "1,5"},
      {kUnitMegabytes, 1536.0 / 1048576, "0.001", "0,001"},
      {kUnitGigabytes, 1536.0 / 1073741824, "0", "0"},
      {kUnitHumanReadable, 1536, "1.5 kB", "1,5 kB"},
  };
  for (const auto& c : cases) {
    for (bool wide : {true, false}) {
      for (const patterns::FormatSettings* fs : {&dot, &comma}) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << (wide ? " UTF-16" : " 8-bit")
                                        << (fs == &dot ? " dot" : " comma"));
        ValueBuffer buf;
        SizeRequest r = Request(file, buf, c.unit);
        r.wide = wide;
        r.format = fs;
        EXPECT_EQ(Ask(r), kResultFloat);
        EXPECT_DOUBLE_EQ(buf.Value(), c.value);
        const char* expected = fs == &dot ? c.dotText : c.commaText;
        EXPECT_EQ(wide ? text::ToUtf8(buf.Wide()) : buf.Narrow(), expected);
        EXPECT_TRUE(buf.GuardsIntact());
      }
    }
  }
}

TEST_F(SizeColumnTest, FilesAreNeverDeferredAndTakeTheirOwnSize) {
  // Flag 1 and a host size do not matter for a file: its attributes hold its size.
  for (int flags : {0, kFlagDelayIfSlow, kFlagPassThroughSize | kFlagDelayIfSlow}) {
    SCOPED_TRACE(flags);
    ValueBuffer buf;
    // With flag 2 BeginSize does pick up this 99, but FinishSize answers a file from its
    // attributes before it looks at the host's size.
    buf.SetDouble(99);
    SizeRequest r = Request(file, buf, kUnitBytes, flags);
    r.useEverythingSize = true;
    r.service = kFakeService;
    EXPECT_EQ(Ask(r), kResultFloat);
    EXPECT_EQ(buf.Value(), 1536);
  }
  EXPECT_TRUE(FakeService::calls.empty()) << "files never ask the service";
}

TEST_F(SizeColumnTest, AnUnreadableItemTakesTheHostSizeOrStaysEmpty) {
  const std::u16string missing = wintest::U(dir / L"gone.txt");
  // The attribute read fails for the missing path, so BeginSize answers by itself. The first two
  // rows put 0 in the buffer without flag 2: 0 would count as a valid host size, so an empty
  // result shows that the buffer is not read without the flag.
  struct Case {
    const char* name;
    int flags;
    double hostSize;
    int rc;
  } cases[] = {
      {"no host size", 0, 0, kResultFieldEmpty},
      {"flag 1 is not a reason to defer", kFlagDelayIfSlow, 0, kResultFieldEmpty},
      {"host size", kFlagPassThroughSize, 2048, kResultFloat},
      {"host has none", kFlagPassThroughSize, -1, kResultFieldEmpty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ValueBuffer buf;
    buf.SetDouble(c.hostSize);
    SizeRequest r = Request(missing, buf, kUnitKilobytes, c.flags);
    r.useEverythingSize = true;
    r.service = kFakeService;
    EXPECT_EQ(Ask(r), c.rc);
    if (c.rc == kResultFloat) {
      // 2048 bytes / 1024 for the kilobyte unit.
      EXPECT_EQ(buf.Value(), 2.0);
      EXPECT_EQ(text::ToUtf8(buf.Wide()), "2");
    } else {
      EXPECT_EQ(buf.Value(), c.hostSize) << "buffer left as it was";
    }
  }
  EXPECT_TRUE(FakeService::calls.empty());
}

// Where a folder's size comes from: the service's cache, a quick query on the
// host's main window thread for field 9 only, a full query elsewhere, the
// host's own size, or nothing; flag 1 defers when the host has no size.
TEST_F(SizeColumnTest, FolderSizesByThreadFieldAndFlags) {
  // Serves both as the fake's "not found" and as "the host has no size", since both treat a
  // negative number as none.
  constexpr int kNone = -1;
  // The sources hold different sizes, so the value tells which one answered. In "field 9 on main
  // thread, quick" the cache misses, flag 1 is off and the host has no size, so the quick query
  // supplies 6000 and the full query's 7000 must not appear.
  struct Case {
    const char* name;
    bool useEverythingSize;
    int64_t cached, quick, full;
    bool direct;
    bool mainThread;
    int flags;
    double hostSize;  // with flag 2 when not negative
    int rc;
    double value;
    const char* calls;
  } cases[] = {
      {"service off, no host size", false, 5000, 5000, 5000, false, false, 0, kNone, kResultFieldEmpty, 0, ""},
      {"service off, host size", false, 5000, 5000, 5000, false, false, 0, 2048, kResultFloat, 2048, ""},
      {"cached", true, 5000, kNone, kNone, false, true, kFlagDelayIfSlow, kNone, kResultFloat, 5000, "cached"},
      {"cached beats host size", true, 5000, kNone, kNone, false, false, 0, 2048, kResultFloat, 5000, "cached"},
      {"flag 1 defers", true, kNone, 6000, 7000, false, true, kFlagDelayIfSlow, kNone, kResultDelayed, 0, "cached"},
      {"flag 1 with host size", true, kNone, 6000, 7000, true, false, kFlagDelayIfSlow, 2048, kResultFloat, 2048,
       "cached"},
      {"field 7 on main thread asks nothing", true, kNone, 6000, 7000, false, true, 0, kNone, kResultFieldEmpty, 0,
       "cached"},
      {"field 7 on main thread, host size", true, kNone, 6000, 7000, false, true, 0, 2048, kResultFloat, 2048,
       "cached"},
      {"field 9 on main thread, quick", true, kNone, 6000, 7000, true, true, 0, kNone, kResultFloat, 6000,
       "cached quick"},
      {"field 9 on main thread, quick finds none", true, kNone, kNone, 7000, true, true, 0, kNone, kResultFieldEmpty,
       0, "cached quick"},
      {"field 9 on main thread with host size", true, kNone, 6000, 7000, true, true, 0, 2048, kResultFloat, 2048,
       "cached"},
      {"background, full", true, kNone, 6000, 7000, false, false, 0, kNone, kResultFloat, 7000, "cached full"},
      {"background, field 9, full", true, kNone, 6000, 7000, true, false, 0, kNone, kResultFloat, 7000,
       "cached full"},
      {"background, full finds none", true, kNone, 6000, kNone, false, false, 0, 2048, kResultFloat, 2048,
       "cached full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService::Reset();
    FakeService::cached = c.cached;
    FakeService::quick = c.quick;
    FakeService::full = c.full;
    ValueBuffer buf;
    buf.SetDouble(c.hostSize);
    // Flag 2 goes in only with a real host size; without it BeginSize ignores the double in the
    // buffer.
    const int flags = c.flags | (c.hostSize >= 0 ? kFlagPassThroughSize : 0);
    SizeRequest r = Request(folder, buf, kUnitBytes, flags);
    r.useEverythingSize = c.useEverythingSize;
    r.direct = c.direct;
    r.service = kFakeService;
    r.onHostMainThread = c.mainThread ? &OnMainThread : &OnOtherThread;
    EXPECT_EQ(Ask(r), c.rc);
    if (c.rc == kResultFloat) {
      EXPECT_EQ(buf.Value(), c.value);
    }
    if (c.rc == kResultDelayed) {
      // A delayed answer carries no double, so its text starts at byte 0 instead of byte 8.
      EXPECT_EQ(buf.Wide(0), u"") << "an empty text at the start";
    }
    std::string calls;
    // Joining the names checks the order and number of calls as well as which ones were made.
    for (const char* call : FakeService::calls) calls += (calls.empty() ? "" : " ") + std::string(call);
    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(buf.GuardsIntact());
  }
}

TEST_F(SizeColumnTest, WithoutTheServiceFoldersShowTheHostSize) {
  // The entry points' service calls are all null until the client is there.
  ValueBuffer buf;
  buf.SetDouble(4096);
  SizeRequest r = Request(folder, buf, kUnitHumanReadable, kFlagPassThroughSize);
  // With the setting on, the cached and the full lookup are both tried, and a null pointer counts
  // as "not found", so the request falls through to the host's size.
  r.useEverythingSize = true;
  EXPECT_EQ(Ask(r), kResultFloat);
  EXPECT_EQ(text::ToUtf8(buf.Wide()), "4 kB");
  ValueBuffer none;
  EXPECT_EQ(Ask(Request(folder, none)), kResultFieldEmpty);
  EXPECT_TRUE(none.Untouched());
}

TEST_F(SizeColumnTest, OnlyField7WithoutACachedSizeMayBeDelayed) {
  FakeService::cached = 5000;
  // mayBeDelayed depends on the field and the cached size, not on the item's kind: a file in field
  // 7 qualifies although FinishSize would never defer it. With the service off the cached 5000 is
  // not consulted, so that folder qualifies too.
  struct Case {
    const char* name;
    std::u16string path;
    bool direct;
    bool useEverythingSize;
    bool mayBeDelayed;
  } cases[] = {
      {"file, field 7", file, false, true, true},
      {"file, field 9", file, true, true, false},
      {"folder with a cached size", folder, false, true, false},
      {"folder, service off", folder, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ValueBuffer buf;
    SizeRequest r = Request(c.path, buf, kUnitBytes, kFlagDelayIfSlow);
    r.direct = c.direct;
    r.useEverythingSize = c.useEverythingSize;
    r.service = kFakeService;
    EXPECT_EQ(BeginSize(r).mayBeDelayed, c.mayBeDelayed);
  }
}

TEST_F(SizeColumnTest, SmallBuffers) {
  // The text gets what is left after the 8-byte double, and its terminator comes first. UTF-16
  // with 12 bytes leaves two units, "1" and the zero; with 10 just the zero fits, and with 9 not
  // even that. Cutting after the "1" also keeps the user's thousands separator out of the expected
  // text.
  struct Case {
    int length;
    bool wide;
    int rc;
    const char* text;  // after byte 8; nullptr: nothing written there
  } cases[] = {
      {8, true, kResultFloat, nullptr},  {9, true, kResultFloat, nullptr}, {10, true, kResultFloat, ""},
      {12, true, kResultFloat, "1"},     {8, false, kResultFloat, nullptr}, {9, false, kResultFloat, ""},
      {10, false, kResultFloat, "1"},
      // Too short for the double: nothing at all is written.
      {7, true, kResultFieldEmpty, nullptr}, {1, false, kResultFieldEmpty, nullptr},
      {0, true, kResultFieldEmpty, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.wide ? " UTF-16" : " 8-bit"));
    ValueBuffer buf(c.length);
    SizeRequest r = Request(file, buf);
    r.wide = c.wide;
    EXPECT_EQ(Ask(r), c.rc);
    EXPECT_TRUE(buf.GuardsIntact());
    if (c.rc != kResultFloat) {
      EXPECT_TRUE(buf.Untouched());
      continue;
    }
    EXPECT_EQ(buf.Value(), 1536);
    if (!c.text) {
      // At length 8 the byte after the double is already the rear guard, which GuardsIntact has
      // checked.
      if (c.length > 8) {
        EXPECT_EQ(buf.bytes[32 + 8], 0xAB);
      }
    } else {
      EXPECT_EQ(c.wide ? text::ToUtf8(buf.Wide()) : buf.Narrow(), c.text);
    }
  }
}

TEST_F(SizeColumnTest, ADelayedAnswerIsAnEmptyTextWhereItFits) {
  struct Case {
    int length;
    bool wide;
    int zeroBytes;
  } cases[] = {{0, true, 0}, {1, true, 0}, {2, true, 2}, {0, false, 0}, {1, false, 1}, {64, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << (c.wide ? " UTF-16" : " 8-bit"));
    ValueBuffer buf(c.length);
    SizeRequest r = Request(file, buf);
    r.wide = c.wide;
    EXPECT_EQ(AnswerDelayed(r), kResultDelayed);
    for (int i = 0; i < c.zeroBytes; ++i) EXPECT_EQ(buf.bytes[32 + size_t(i)], 0);
    // The byte after the zeroed ones must keep its fill. For lengths 0 and 2, and for the 8-bit
    // length 1, that byte is the first of the rear guard.
    EXPECT_EQ(buf.bytes[32 + size_t(c.zeroBytes)], 0xAB);
  }
}

// A path of 300 characters whose file name ends in a dot: only the long-path
// form reaches it, so a size proves the column goes through that form.
TEST_F(SizeColumnTest, ALongPathIsReadThroughTheLongForm) {
  std::wstring path = dir.path.wstring();
  // Each round adds 41 characters, so a start below 250 ends between 250 and 290 and leaves room
  // for the file name.
  while (path.size() < 250) {
    path += L"\\" + std::wstring(40, L'd');
    // The prefix lifts the length limit that plain directory paths have.
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr));
  }
  // Backslash, name and dot bring the total to exactly 300: from 265, for example, 1 + 33 + 1 are
  // added.
  path += L"\\" + std::wstring(300 - path.size() - 2, L'f') + L".";
  ASSERT_EQ(path.size(), 300u);
  ASSERT_TRUE(wintest::WriteFileBytes(L"\\\\?\\" + path, std::string(3000, 'x')));
  // Windows strips a trailing dot from a path without the prefix, so this lookup misses even where
  // long plain paths are enabled.
  ASSERT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "the plain form must miss it";
  ValueBuffer buf;
  EXPECT_EQ(Ask(Request(wintest::U(path), buf)), kResultFloat);
  EXPECT_EQ(buf.Value(), 3000);
}

}  // namespace
}  // namespace sizecol
