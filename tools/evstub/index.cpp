/*
 * Cuts backslash-separated UTF-16 paths, compares them without regard to letter case and adds file
 * sizes up into the folders above. Summing climbs from each file with DirectoryOf and looks
 * folders up by exact text, while the comparisons all go through FoldCase. The returned views own
 * nothing, so the text behind them must outlive them.
 */
#include "index.h"

#include <unordered_map>

namespace evstub {

std::u16string_view NameOf(std::u16string_view path) {
  size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string_view DirectoryOf(std::u16string_view path) {
  size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

void SumFolderSizes(Index& index) {
  // The keys view the items' own path text, so while this map lives the vector must not grow and
  // no path may change; only sizes are written.
  std::unordered_map<std::u16string_view, size_t> folders;
  for (size_t i = 0; i < index.items.size(); ++i) {
    Item& item = index.items[i];
    if (item.flags & kItemFolder) {
      item.size = 0;
      folders.emplace(item.path, i);
    }
  }
  for (const Item& item : index.items) {
    if (item.flags & kItemFolder) continue;
    // C:\data\a\x.txt adds to C:\data\a, C:\data and C:, then stops at the empty text. A parent
    // without an entry is skipped and the climb goes on.
    for (std::u16string_view dir = DirectoryOf(item.path); !dir.empty(); dir = DirectoryOf(dir)) {
      auto it = folders.find(dir);
      if (it != folders.end()) index.items[it->second].size += item.size;
    }
  }
}

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);
  if (c == 0x178) return 0xFF;
  // Capitals are even here, so 0x100 and 0x101 both give 0x101; in the next ranges they are odd,
  // so 0x141 becomes 0x142.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return char16_t(c | 1);
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? char16_t(c + 1) : c;
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return char16_t(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
  return c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool ContainsNoCase(std::u16string_view haystack, std::u16string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t start = 0; start + needle.size() <= haystack.size(); ++start)
    if (EqualsNoCase(haystack.substr(start, needle.size()), needle)) return true;
  return false;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace evstub
