/*
 * Lists what lies below each root, with sizes and write times, and lets SumFolderSizes finish the
 * index. WalkRoots resolves a root and records it, then leaves folders to WalkFolder. Items keep
 * the plain path; the long form is built only for the calls that read the disk. A folder that
 * cannot be listed is noted in the problems and the walk goes on.
 */
#include "walk_win.h"

#include <windows.h>

#include "KalimoProcs/handle_win.h"
#include "traffic_log_win.h"

namespace evstub {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

uint64_t Ticks(const FILETIME& ft) { return uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; }

// The long-path form reaches names that the plain form cannot ("name.",
// paths beyond 260 characters).
std::u16string LongForm(const std::u16string& path) {
  // Tested first, as this prefix also begins with the two backslashes of a network path.
  // \\server\share becomes \\?\UNC\server\share, and C:\data becomes \\?\C:\data. Windows does not
  // resolve relative parts behind the prefix, so the path must already be full.
  if (path.rfind(u"\\\\?\\", 0) == 0) return path;
  if (path.rfind(u"\\\\", 0) == 0) return u"\\\\?\\UNC\\" + path.substr(2);
  return u"\\\\?\\" + path;
}

std::u16string FullPath(const std::u16string& root) {
  wchar_t buf[32768];
  DWORD n = GetFullPathNameW(W(root), 32768, buf, nullptr);
  std::u16string full = n > 0 && n < 32768 ? std::u16string(reinterpret_cast<const char16_t*>(buf), n) : root;
  // "C:\" stays as it is; any other trailing separator goes.
  while (full.size() > 3 && (full.back() == u'\\' || full.back() == u'/')) full.pop_back();
  return full;
}

bool IsDriveRoot(const std::u16string& path) { return path.size() == 3 && path[1] == u':' && path[2] == u'\\'; }

void WalkFolder(const std::u16string& start, Index& index, std::vector<std::string>& problems) {
  // A stack instead of recursion, so deep trees do not use up the call stack. The folder found
  // last is listed first, so items are not in path order.
  std::vector<std::u16string> pending{start};
  while (!pending.empty()) {
    std::u16string dir = std::move(pending.back());
    pending.pop_back();
    std::u16string prefix = IsDriveRoot(dir) ? dir : dir + u"\\";
    WIN32_FIND_DATAW fd;
    // The temporary string from LongForm lives until the call ends, which keeps the pointer from W
    // valid.
    HANDLE h = FindFirstFileExW(W(LongForm(prefix + u"*")), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
      problems.push_back("cannot list " + Utf8(dir));
      continue;
    }
    win::FindHandle find(h);
    do {
      std::u16string name = reinterpret_cast<const char16_t*>(fd.cFileName);
      // In a do loop, continue still runs the FindNextFileW condition, so the walk moves on to the
      // next entry.
      if (name == u"." || name == u"..") continue;
      Item item;
      item.path = prefix + name;
      item.modified = Ticks(fd.ftLastWriteTime);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        item.flags = kItemFolder;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(item.path);
      } else {
        item.size = int64_t(uint64_t(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow);
      }
      index.items.push_back(std::move(item));
    } while (FindNextFileW(find.get(), &fd));
  }
}

}  // namespace

Index WalkRoots(const std::vector<std::u16string>& roots, std::vector<std::string>& problems) {
  Index index;
  for (const std::u16string& given : roots) {
    std::u16string root = FullPath(given);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(LongForm(root)), GetFileExInfoStandard, &data)) {
      problems.push_back("cannot read " + Utf8(root));
      continue;
    }
    bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // A drive's root is no item of its own: the service lists what lies on it.
    if (!IsDriveRoot(root)) {
      Item item{root, folder ? kItemFolder : 0u, 0, Ticks(data.ftLastWriteTime)};
      if (!folder) item.size = int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
      index.items.push_back(std::move(item));
    }
    if (folder) WalkFolder(root, index, problems);
  }
  // Folders have size 0 up to here; their contents are appended after them, so the sums need the
  // complete list.
  SumFolderSizes(index);
  return index;
}

}  // namespace evstub
