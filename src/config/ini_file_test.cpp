/*
 * Exercises the settings file functions on real files in a temporary folder: how reads report
 * their result, what a replacement leaves behind, and how the INI writers change an existing file.
 * Folders standing where a file is expected provoke the failures.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/ini_document.h"

namespace config {
namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

TEST(IniFile, ReadTellsMissingFromUnreadable) {
  TempDir dir;
  // Starts non-empty to prove that a failed read still clears the buffer.
  std::string bytes = "stale";
  EXPECT_EQ(ReadWholeFile(TempDir::AsText(dir.File("none.ini")), bytes), ReadResult::Missing);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(ReadWholeFile(TempDir::AsText(dir.File("no folder") / "x.ini"), bytes), ReadResult::Missing);

  std::filesystem::create_directory(dir.File("folder.ini"));
  EXPECT_EQ(ReadWholeFile(TempDir::AsText(dir.File("folder.ini")), bytes), ReadResult::Failed);

  // The explicit length keeps the text after the embedded zero byte; 0xFF and CRLF must also come
  // back unchanged.
  const std::string content("a\0b\xFF\r\n", 6);
  WriteBytes(dir.File("f.ini"), content);
  EXPECT_EQ(ReadWholeFile(TempDir::AsText(dir.File("f.ini")), bytes), ReadResult::Ok);
  EXPECT_EQ(bytes, content);
}

TEST(IniFile, ReplaceIsAllOrNothing) {
  TempDir dir;
  const Text path = TempDir::AsText(dir.File("Kalimo.ini"));
  ASSERT_TRUE(ReplaceFileContents(path, "first"));
  ASSERT_TRUE(ReplaceFileContents(path, "second"));
  EXPECT_EQ(ReadBytes(dir.File("Kalimo.ini")), "second");
  // One entry means both temporary files are gone.
  EXPECT_EQ(dir.EntryCount(), 1u);

  // A target that cannot be replaced keeps what it had, and no temporary file stays.
  std::filesystem::create_directory(dir.File("busy.ini"));
  // The entry inside makes this a non-empty folder, which a file cannot replace.
  WriteBytes(dir.File("busy.ini") / "inside", "kept");
  EXPECT_FALSE(ReplaceFileContents(TempDir::AsText(dir.File("busy.ini")), "new"));
  EXPECT_EQ(ReadBytes(dir.File("busy.ini") / "inside"), "kept");
  // Counts Kalimo.ini and busy.ini.
  EXPECT_EQ(dir.EntryCount(), 2u);

  EXPECT_FALSE(ReplaceFileContents(TempDir::AsText(dir.File("no folder") / "x.ini"), "new"));
}

TEST(IniFile, WritesKeepEncodingAndDropWhenUnreadable) {
  TempDir dir;
  const auto file = dir.File("Kalimo.ini");
  const Text path = TempDir::AsText(file);
  WriteBytes(file, "\xEF\xBB\xBF; \xC2\xB7 note\r\n[Options]\r\nLanguage=rus\r\n");
  EXPECT_TRUE(IniWriteBool(path, u"Options", u"UseLockedField", false));
  EXPECT_TRUE(IniWriteInteger(path, u"Options", u"CacheArrLength", -12));
  EXPECT_TRUE(IniWriteString(path, u"Options", u"Language", u"\u0440\u0443\u0441"));
  // The byte-order mark and the note survive, Language is changed in place, and new keys follow in
  // the order written. The blank line before [Options] is added by the rewrite.
  EXPECT_EQ(ReadBytes(file),
            "\xEF\xBB\xBF; \xC2\xB7 note\r\n\r\n[Options]\r\nLanguage=\xD1\x80\xD1\x83\xD1\x81\r\n"
            "UseLockedField=0\r\nCacheArrLength=-12\r\n");

  std::filesystem::create_directory(dir.File("folder.ini"));
  EXPECT_FALSE(IniWriteInteger(TempDir::AsText(dir.File("folder.ini")), u"S", u"k", 1));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.ini")));
}

}  // namespace
}  // namespace config
