/*
 * Checks the default settings template byte for byte against a stored fixture, then checks how
 * StartUp and SaveModeCurrent treat the file on disk. Files are prepared and compared with plain
 * stream helpers, so a mistake in the INI writer cannot hide itself. Each test works in its own
 * TempDir, and the entry counts reveal leftover files.
 */
#include "config/default_settings.h"

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/ini_file.h"
#include "config/settings_startup.h"

namespace config {
namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

// Low byte first and no byte-order mark; the cases put FF FE in front themselves. The letter A
// (0x0041) becomes 41 00.
std::string Utf16Le(TextView s) {
  std::string out;
  for (char16_t c : s) out += {char(c & 0xFF), char(c >> 8)};
  return out;
}

std::string Fixture() {
  return ReadBytes(std::filesystem::path(KALIMO_SOURCE_DIR) / "tests/fixtures/default_kalimo.ini");
}

TEST(DefaultSettings, TheFileIsByteExact) {
  // ReadBytes gives an empty string for a file it cannot open, so this separates a missing fixture
  // from a real difference in the text.
  ASSERT_FALSE(Fixture().empty());
  EXPECT_EQ(SerializeIni(DefaultSettingsDocument()), Fixture());
}

// The one atomic write must equal what writing key by key to the file gives.
TEST(DefaultSettings, OneWriteEqualsTheKeyByKeyWrites) {
  TempDir dir;
  const Text path = TempDir::AsText(dir.File("Kalimo.ini"));
  for (const auto& e : DefaultSettingsInWriteOrder()) ASSERT_TRUE(IniWriteString(path, e.section, e.key, e.value));
  std::string keyByKey = ReadBytes(dir.File("Kalimo.ini"));

  TempDir other;
  const Text otherPath = TempDir::AsText(other.File("Kalimo.ini"));
  ASSERT_TRUE(WriteDefaultSettings(otherPath));
  EXPECT_EQ(ReadBytes(other.File("Kalimo.ini")), keyByKey);
  EXPECT_EQ(other.EntryCount(), 1u);  // no temporary file left behind
}

TEST(StartUp, MissingFileWritesTheDefaultsAndUsesBuiltIns) {
  TempDir dir;
  SnapshotPtr snap = StartUp(TempDir::AsText(dir.File("Kalimo.ini")));
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->settings == Settings{});
  EXPECT_TRUE(snap->groups.fileNames.empty());  // groups take effect at the next load
  EXPECT_TRUE(snap->excludes.ExcludeNames.empty());
  EXPECT_EQ(ReadBytes(dir.File("Kalimo.ini")), Fixture());
}

TEST(StartUp, ExistingFileIsLoadedAndNotTouched) {
  TempDir dir;
  // The extra blank lines act as a tripwire: SerializeIni would drop them, so even a rewrite with
  // unchanged values would fail the byte comparison below.
  const std::string content = "[Age Field (Mode Switch)]\r\nModeCurrent=2\r\n\r\n\r\n; mine\r\n";
  WriteBytes(dir.File("Kalimo.ini"), content);
  SnapshotPtr snap = StartUp(TempDir::AsText(dir.File("Kalimo.ini")));
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->settings.modeSwitch.ModeCurrent, 2);
  EXPECT_FALSE(snap->settings.options.UseCacheForAttributes);  // fallback, not built-in
  EXPECT_EQ(ReadBytes(dir.File("Kalimo.ini")), content);
}

TEST(StartUp, UnreadableOrUnwritablePlacesFallBackToBuiltIns) {
  TempDir dir;
  // A folder where the file should be cannot be read: built-ins, nothing written.
  std::filesystem::create_directory(dir.File("Kalimo.ini"));
  SnapshotPtr snap = StartUp(TempDir::AsText(dir.File("Kalimo.ini")));
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->settings == Settings{});
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("Kalimo.ini")));
  EXPECT_EQ(dir.EntryCount(), 1u);

  // A folder that cannot hold files (its path names a file): built-ins, no crash.
  WriteBytes(dir.File("plain"), "x");
  snap = StartUp(TempDir::AsText(dir.File("plain") / "Kalimo.ini"));
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->settings == Settings{});
  EXPECT_EQ(ReadBytes(dir.File("plain")), "x");
}

TEST(SaveModeCurrent, RewritesOnlyThatKey) {
  TempDir dir;
  const auto file = dir.File("Kalimo.ini");
  const Text path = TempDir::AsText(file);
  // The expected texts follow the layout of SerializeIni: values other than ModeCurrent stay the
  // same, while blanks around keys and values are trimmed and empty lines survive only as one
  // separator before a section.
  struct Case {
    const char* name;
    std::string before;  // empty: no file
    std::string after;
  } cases[] = {
      {"default file", Fixture(), [] {
         std::string s = Fixture();
         // 13 is the length of ModeCurrent=1. If that text were absent, find would return npos and
         // replace would throw rather than leave the expectation unedited.
         s.replace(s.find("ModeCurrent=1"), 13, "ModeCurrent=3");
         return s;
       }()},
      {"comments and blank lines",
       "; my settings\r\n\r\n[Options]\r\n  Language = rus \r\n\r\n; note\r\n\r\n\r\n[Age Field (Mode Switch)]\r\n"
       "ModeCurrent=1\r\nModesUsed=2\r\n\r\n",
       "; my settings\r\n\r\n[Options]\r\nLanguage=rus\r\n; note\r\n\r\n[Age Field (Mode Switch)]\r\n"
       "ModeCurrent=3\r\nModesUsed=2\r\n"},
      {"section missing", "[Options]\r\nLanguage=eng\r\n",
       "[Options]\r\nLanguage=eng\r\n\r\n[Age Field (Mode Switch)]\r\nModeCurrent=3\r\n"},
      {"no file", "", "[Age Field (Mode Switch)]\r\nModeCurrent=3\r\n"},
      {"utf-16 keeps its encoding", "\xFF\xFE" + Utf16Le(u"[A]\r\n"),
       "\xFF\xFE" + Utf16Le(u"[A]\r\n\r\n[Age Field (Mode Switch)]\r\nModeCurrent=3\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous case; remove reports no error when there is none. Without it
    // the case with no starting file would begin from the last result.
    std::filesystem::remove(file);
    if (!c.before.empty()) WriteBytes(file, c.before);
    EXPECT_TRUE(SaveModeCurrent(path, 3));
    EXPECT_EQ(ReadBytes(file), c.after);
    EXPECT_EQ(dir.EntryCount(), 1u);
  }
}

}  // namespace
}  // namespace config
