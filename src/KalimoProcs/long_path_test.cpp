/*
 * Pins the long and exact path forms as plain text, so nothing here touches a disk. Padded builds
 * paths of a set length around the 260 limit; the tables then compare each result with the
 * expected text, and SCOPED_TRACE names the row that failed.
 */
#include "KalimoProcs/long_path.h"

#include <gtest/gtest.h>

namespace paths {
namespace {

using text::Text;

// Adds a's, with a separator at each index that is a multiple of 20, and ends at exactly length; a
// longer head would be cut. A separator in last place becomes b, so the path does not end in one.
Text Padded(Text head, size_t length, char16_t sep = u'\\') {
  Text p = head;
  while (p.size() < length) p += (p.size() % 20 == 0) ? sep : u'a';
  p.resize(length);
  if (p.back() == sep) p.back() = u'b';
  return p;
}

TEST(LongPath, AddsThePrefixThatFits) {
  // 259 is the longest length left alone, and the / in it shows that nothing is rewritten below
  // 260.
  const Text drive259 = Padded(u"C:\\dir/x", 259);
  const Text drive260 = Padded(u"C:\\", 260);
  const Text unc300 = Padded(u"\\\\server\\share\\", 300);
  const Text slashed300 = Padded(u"C:/", 300, u'/');
  const Text relative300 = Padded(u"rel/dir", 300, u'/');
  Text slashedExpected = slashed300;
  for (auto& c : slashedExpected)
    if (c == u'/') c = u'\\';
  // A long relative path gets no prefix, but its slashes are turned all the same.
  Text relativeExpected = relative300;
  for (auto& c : relativeExpected)
    if (c == u'/') c = u'\\';
  struct Case {
    const char* name;
    Text in, out;
  } cases[] = {
      {"259 characters stay as they are, slashes too", drive259, drive259},
      {"260-character drive path", drive260, u"\\\\?\\" + drive260},
      {"300-character UNC path", unc300, u"\\\\?\\UNC\\" + unc300.substr(2)},
      {"slashes become backslashes", slashed300, u"\\\\?\\" + slashedExpected},
      {"relative path: slashes only", relative300, relativeExpected},
      {"already prefixed", u"\\\\?\\" + drive260, u"\\\\?\\" + drive260},
      {"device path", u"\\\\.\\" + drive260, u"\\\\.\\" + drive260},
      {"short", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LongPath(c.in), c.out);
  }
}

TEST(LongPath, StripUndoesTheLongForm) {
  struct Case {
    Text in, out;
  } cases[] = {
      {u"\\\\?\\UNC\\server\\share", u"\\\\server\\share"},
      {u"\\\\?\\C:\\x", u"C:\\x"},
      {u"\\\\?\\Volume{1234}\\x", u"\\\\?\\Volume{1234}\\x"},
      {u"\\\\.\\C:\\x", u"\\\\.\\C:\\x"},
      {u"\\\\?\\C:", u"\\\\?\\C:"},
      {u"C:\\plain", u"C:\\plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.in));
    EXPECT_EQ(StripLongPathPrefix(c.in), c.out);
  }
  // Stripping gives back the original only because these paths hold backslashes alone; LongPath
  // would not keep a / in them.
  for (const Text& p : {Padded(u"C:\\", 260), Padded(u"\\\\srv\\share\\", 400)}) EXPECT_EQ(StripLongPathPrefix(LongPath(p)), p);
}

TEST(LongPath, LastComponentSplitsAtEverySeparator) {
  EXPECT_EQ(LastComponent(u"C:\\a\\b.txt"), u"b.txt");
  EXPECT_EQ(LastComponent(u"C:/a/b"), u"b");
  EXPECT_EQ(LastComponent(u"C:file"), u"file");
  // A path that ends in a separator has an empty last component.
  EXPECT_EQ(LastComponent(u"C:\\a\\"), u"");
  EXPECT_EQ(LastComponent(u"name"), u"name");
}

TEST(ExactPath, PlainAbsolutePathsReachExactlyTheirItem) {
  // 300 characters push the relative path over the limit, where the fallback to LongPath shows by
  // its turned slash; the shorter fallback rows come back unchanged.
  const Text longName(300, u'a');
  struct Case {
    const char* name;
    Text path, access;
  } cases[] = {
      {"drive path", u"C:\\data\\name.", u"\\\\?\\C:\\data\\name."},
      {"trailing blank kept", u"C:\\data\\name ", u"\\\\?\\C:\\data\\name "},
      {"drive root", u"D:\\", u"\\\\?\\D:\\"},
      {"bare drive is its root", u"Z:", u"\\\\?\\Z:\\"},
      {"UNC share and folder", u"\\\\server\\share\\dir", u"\\\\?\\UNC\\server\\share\\dir"},
      {"already prefixed", u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},
      {"device path", u"\\\\.\\C:\\x", u"\\\\.\\C:\\x"},
      // Forms the system must normalise keep the ordinary long-path rule.
      {"dot part", u"C:\\a\\.\\b", u"C:\\a\\.\\b"},
      {"dot-dot part", u"C:\\a\\..\\b", u"C:\\a\\..\\b"},
      {"doubled separator", u"C:\\a\\\\b", u"C:\\a\\\\b"},
      {"trailing separator", u"C:\\a\\", u"C:\\a\\"},
      {"forward slash", u"C:/a/b", u"C:/a/b"},
      {"relative", u"a\\b", u"a\\b"},
      {"drive-relative", u"C:a", u"C:a"},
      {"server without share", u"\\\\server", u"\\\\server"},
      {"long relative path with slashes", u"x/" + longName, u"x\\" + longName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExactPath(c.path), c.access);
  }
}

}  // namespace
}  // namespace paths
