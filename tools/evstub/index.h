#pragma once
// The stand-in service's index: every file and folder below the indexed roots
// with the values the service reports. Built once from a walk and answered
// from ever after, so that a test can tell the service's answer from a fresh
// look at the disk.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace evstub {

constexpr uint32_t kItemFolder = 0x1;  // item flag bit of a folder

struct Item {
  std::u16string path;    // full path and name, "\" separated, no trailing "\"
  uint32_t flags = 0;     // kItemFolder for folders
  int64_t size = 0;       // files: their size; folders: see SumFolderSizes
  uint64_t modified = 0;  // last write, UTC FILETIME ticks
};

struct Index {
  std::vector<Item> items;
};

// Sets every folder's size to the sum of the files anywhere below it (a
// folder's own size counts nothing). Folders are matched by exact path, so
// the walk must spell each folder the same way in its own entry and in the
// paths below it.
void SumFolderSizes(Index& index);

// The text after the last "\" (the whole text when there is none).
std::u16string_view NameOf(std::u16string_view path);
// The text before the last "\" ("" when there is none).
std::u16string_view DirectoryOf(std::u16string_view path);

// Letter case is folded for the scripts a test tree is likely to use: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic. The real service folds more;
// nothing here needs it.
char16_t FoldCase(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool ContainsNoCase(std::u16string_view haystack, std::u16string_view needle);
// Negative, zero or positive like a three-way compare of the folded texts.
int CompareNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace evstub
