// The text columns through the built DLL: a folder of items with chosen times,
// attributes and groups, in each of the three display modes.
#include <gtest/gtest.h>

#include "KalimoProcs/calendar.h"
#include "KalimoProcs/date_pattern.h"
#include "freshness/item_probes.h"
#include "support/e2e_support.h"

namespace {

using namespace plugin;  // the host interface's numbers

using e2e::FindCell;
using e2e::Text;

struct ColumnsTree {
  wintest::TempDir dir;
  daystamp::DayStamp old = 0;     // 2024-01-31 13:45:07 local
  int64_t freshTicks = 0;         // five minutes ago
  ColumnsTree() {
    calendar::Compose({2024, 1, 31, 13, 45, 7, 0}, old);
    const int64_t oldTicks = freshness::DayStampToFileTime(old);
    // Measured once, at construction, so time spent before a cell is asked adds to the age that
    // the panel shows.
    freshTicks = wintest::TicksAgo(300);
    struct Item {
      const wchar_t* name;
      DWORD attributes;
      bool folder;
      int64_t ticks;
    } items[] = {
        {L"readme.txt", FILE_ATTRIBUTE_ARCHIVE, false, oldTicks},
        {L"notes.md", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, false, oldTicks},
        {L"locked.dat", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, false, oldTicks},
        {L"_build.log", FILE_ATTRIBUTE_ARCHIVE, false, oldTicks},
        {L"fresh.txt", FILE_ATTRIBUTE_ARCHIVE, false, freshTicks},
        {L"src", FILE_ATTRIBUTE_DIRECTORY, true, oldTicks},
    };
    for (const auto& i : items) {
      std::wstring p = dir / i.name;
      if (i.folder)
        wintest::MakeDir(p);
      else
        wintest::WriteFileBytes(p, "data");
      // Times are set after the content, because writing a file moves its last-write time.
      wintest::SetFileTicks(p, i.ticks, i.ticks);
      // Attributes come last, since a file already marked read-only refuses to be opened for
      // writing.
      if (!i.folder) SetFileAttributesW(p.c_str(), i.attributes);
    }
  }
};

// Builds expected texts for the fresh file, whose date and hour depend on when the test runs and
// so cannot be literals.
std::u16string Formatted(const char16_t* pattern, daystamp::DayStamp when) {
  return patterns::FormatDateTime(pattern, when).text;
}

TEST(ColumnTexts, AllThreeDisplayModesThroughTheDll) {
  ColumnsTree tree;
  // Derived from the same ticks that were put on the file, not from a second look at the clock, so
  // expectation and file cannot drift apart.
  const daystamp::DayStamp fresh = freshness::FileTimeToDayStamp(tree.freshTicks);
  struct Mode {
    const char16_t* mode;
    // In mode 1 the old file shows year and month but the fresh one a relative age; modes 2 and 3
    // use one pattern for both files, a date or a time of day.
    std::u16string oldAge, freshAge;
  } modes[] = {
      {u"1", u"2024.01", u"  5 m"},
      {u"2", u"2024.01.31", Formatted(u"yyyy.mm.dd", fresh)},
      {u"3", u"13:45", Formatted(u"hh:nn", fresh)},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(text::ToUtf8(m.mode));
    // Every mode gets its own settings, installation and host, so no display mode or stored answer
    // carries over from the round before.
    e2e::PluginInstall install(e2e::DefaultIniWith({
        {u"Age Field (Mode Switch)", u"ModeCurrent", m.mode},
        // Otherwise the directory notification puts the mode back to 1.
        {u"Age Field (Mode Switch)", u"ModeResetWhenDirChanged", u"0"},
        {u"FileGroups", u"05", u".txt; .log"},
        {u"FileGroups", u"05_name", u"Texts"},
        // A name in the middle group counts as no group: its extension decides.
        {u"FileGroups", u"50", u"_build.log"},
        {u"DirGroups", u"03", u"src"},
    }).c_str());
    e2e::LiveHost live(install);
    // The notification comes before the panel is shown, and with the reset switched off above it
    // leaves the mode under test in force.
    hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
    hostsim::Panel panel = hostsim::ShowPanel(live.host, tree.dir.path);
    // Only the age rows take their text from the mode; the other rows must read the same in all
    // three rounds. Field 2 carries 100 minus the group number: group 05 gives 95, 03 gives 97,
    // and the middle group 50 stays 50. So _build.log, though listed under 50, is expected with 95
    // and 05 from its .log extension.
    struct Expect {
      const wchar_t* name;
      int field;
      std::u16string text;
      int result;
    } expected[] = {
        {L"readme.txt", 0, m.oldAge, 11},
        {L"readme.txt", 1, m.oldAge, 11},
        {L"fresh.txt", 0, m.freshAge, 11},
        {L"readme.txt", 2, u"2 95 2024.01.31 13:45:07", 11},
        {L"src", 2, u"97 2 2024.01.31 13:45:07", 11},
        {L"notes.md", 2, u"1 50 2024.01.31 13:45:07", 11},
        {L"_build.log", 2, u"2 95 2024.01.31 13:45:07", 11},
        {L"readme.txt", 3, u"\u00B7  ", 11},
        {L"locked.dat", 3, u"r\u2013\u2013", 11},
        {L"notes.md", 3, u"\u2013h\u2013", 11},
        {L"src", 3, u"\u00B7  ", 11},
        {L"readme.txt", 4, u"2 05_readme", 11},
        {L"src", 4, u"03 2_src", 11},
        {L"notes.md", 4, u"3 50_notes", 11},
        {L"_build.log", 4, u"2 05_-build", 11},
        {L"readme.txt", 5, u"Texts", 11},
        {L"src", 5, u"", -3},
        {L"locked.dat", 5, u"", -3},
        {L"readme.txt", 6, u"", -3},
    };
    for (const auto& e : expected) {
      SCOPED_TRACE(testing::Message() << text::ToUtf8(wintest::U(e.name)) << " field " << e.field);
      const hostsim::Cell* cell = FindCell(panel, e.name, e.field);
      // Stops the test before a missing cell is dereferenced; the modes still to come are then not
      // run.
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(Text(cell), e.text);
      EXPECT_EQ(cell->result, e.result);
    }
  }
}

// Asks for 8-bit answers from the same tree and expects the 8-bit string result where the test
// above gets wide text.
TEST(ColumnTexts, EightBitRequestsShowTheSameTextsInTheCodePage) {
  ColumnsTree tree;
  e2e::PluginInstall install(e2e::DefaultIniWith({{u"FileGroups", u"05", u".txt"}}).c_str());
  hostsim::HostOptions options;
  options.ansi = true;
  e2e::LiveHost live(install, options);
  hostsim::Notify(live.host, kStateReadNewDir, tree.dir.path);
  hostsim::Panel panel = hostsim::ShowPanel(live.host, tree.dir.path);
  const hostsim::Cell* type = FindCell(panel, L"locked.dat", kFieldType);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->result, kResultString);
  EXPECT_EQ(Text(type), u"r\u2013\u2013");  // the en dash exists in code page 1252
  EXPECT_EQ(FindCell(panel, L"readme.txt", kFieldAge)->result, kResultString);
  // The settings here give group 05 an extension but no name, so the name cell is expected to be
  // empty even though readme.txt belongs to the group.
  EXPECT_EQ(FindCell(panel, L"readme.txt", kFieldGroupName)->result, kResultFieldEmpty);
}

}  // namespace
