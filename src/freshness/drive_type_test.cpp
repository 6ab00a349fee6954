/*
 * Runs DriveRootOf over a table of path forms: drive, UNC, long-path and rootless ones. No drive
 * has to exist, since just the text is examined.
 */
#include "freshness/drive_type.h"

#include <gtest/gtest.h>

namespace freshness {
namespace {

TEST(DriveRoot, DriveAndUncPaths) {
  struct Case {
    const char16_t* path;
    const char16_t* root;  // null: no root, the path counts as fixed
  } cases[] = {
      {u"C:\\data\\x", u"C:\\"},
      {u"c:", u"c:\\"},
      {u"\\\\server\\share\\dir", u"\\\\server\\share\\"},
      {u"\\\\server\\share", u"\\\\server\\share\\"},
      {u"\\\\server", nullptr},
      {u"\\\\?\\C:\\long\\path", u"C:\\"},
      {u"\\\\?\\UNC\\server\\share\\x", u"\\\\server\\share\\"},
      {u"relative\\x", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::ToUtf8(c.path));
    std::optional<text::Text> root = DriveRootOf(c.path);
    // Must stop the test on a mismatch, because the next line dereferences the optional whenever a
    // root is expected.
    ASSERT_EQ(root.has_value(), c.root != nullptr);
    if (c.root) { EXPECT_EQ(*root, c.root); }
  }
}

}  // namespace
}  // namespace freshness
