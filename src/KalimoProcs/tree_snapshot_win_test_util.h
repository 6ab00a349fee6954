#pragma once
// For tests that write folder dates: every item's attributes and three times
// in a tree, taken before and after, so that a test checks what changed and
// that nothing else did. Reparse points are recorded as items and never
// entered; names are reached through the "\\?\" form, so "name." and long
// paths are seen as they are.
#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "KalimoProcs/handle_win.h"

namespace wintest {

struct ItemState {
  uint32_t attributes = 0;
  int64_t creation = 0, lastAccess = 0, lastWrite = 0;
  bool operator==(const ItemState&) const = default;
};

// Relative path (L"" for the root itself) to its state.
using TreeSnapshot = std::map<std::wstring, ItemState>;

inline int64_t TicksOf(const FILETIME& ft) {
  return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

inline std::wstring LongForm(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

inline bool ReadItem(const std::wstring& path, ItemState& s) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(LongForm(path).c_str(), GetFileExInfoStandard, &d)) return false;
  s = {d.dwFileAttributes, TicksOf(d.ftCreationTime), TicksOf(d.ftLastAccessTime), TicksOf(d.ftLastWriteTime)};
  return true;
}

// A folder's own state is read after its listing: reading a folder may move
// its last-access time (Linux does so once after a change), and the
// snapshot must not see its own reads as a change.
inline void SnapshotInto(const std::wstring& root, const std::wstring& rel, TreeSnapshot& out) {
  const std::wstring dir = rel.empty() ? root : root + L"\\" + rel;
  WIN32_FIND_DATAW fd;
  {
    win::FindHandle find(FindFirstFileW((LongForm(dir) + L"\\*").c_str(), &fd));
    if (find) {
      do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = rel.empty() ? name : rel + L"\\" + name;
        const bool folder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (folder && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          SnapshotInto(root, child, out);
        } else {
          ItemState s;
          if (ReadItem(root + L"\\" + child, s)) out[child] = s;
        }
      } while (FindNextFileW(find.get(), &fd));
    }
  }
  ItemState s;
  if (ReadItem(dir, s)) out[rel] = s;
}

inline TreeSnapshot SnapshotTree(const std::wstring& root) {
  TreeSnapshot out;
  SnapshotInto(root, L"", out);
  return out;
}

// The items whose state differs, appeared or disappeared.
inline std::set<std::wstring> ChangedItems(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::set<std::wstring> changed;
  for (const auto& [path, state] : before) {
    auto it = after.find(path);
    if (it == after.end() || !(it->second == state)) changed.insert(path);
  }
  for (const auto& [path, state] : after)
    if (!before.count(path)) changed.insert(path);
  return changed;
}

// Whether the file system of `dir` keeps a creation time of its own: some
// (as Wine shows them on Linux) report the last-write time for both.
inline bool KeepsCreationTimes(const std::wstring& dir) {
  const std::wstring probe = dir + L"\\creation-probe";
  CreateDirectoryW(probe.c_str(), nullptr);
  bool keeps = false;
  {
    win::FileHandle h(CreateFileW(probe.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME c{0x10000000, 0x01D00000}, w{0x20000000, 0x01D60000};
    ItemState s;
    if (h && SetFileTime(h.get(), &c, nullptr, &w)) {
      h.reset();
      keeps = ReadItem(probe, s) && s.creation == TicksOf(c) && s.lastWrite == TicksOf(w);
    }
  }
  RemoveDirectoryW(probe.c_str());
  return keeps;
}

}  // namespace wintest

namespace wintest {

// The differences, one item a line, for a failure message.
inline std::string DescribeChanges(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::string out;
  for (const auto& path : ChangedItems(before, after)) {
    out += std::string(path.begin(), path.end()) + ":";
    auto b = before.find(path), a = after.find(path);
    if (b == before.end() || a == after.end()) {
      out += b == before.end() ? " appeared\n" : " disappeared\n";
      continue;
    }
    auto field = [&](const char* name, int64_t x, int64_t y) {
      if (x != y) out += std::string(" ") + name + " " + std::to_string(x) + " -> " + std::to_string(y);
    };
    field("attributes", b->second.attributes, a->second.attributes);
    field("creation", b->second.creation, a->second.creation);
    field("access", b->second.lastAccess, a->second.lastAccess);
    field("write", b->second.lastWrite, a->second.lastWrite);
    out += "\n";
  }
  return out;
}

}  // namespace wintest
