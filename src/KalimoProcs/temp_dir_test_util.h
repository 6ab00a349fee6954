#pragma once
// A scratch folder per test, removed with everything in it at the end. The
// same helper serves native and Windows tests.
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "KalimoProcs/text.h"

namespace testsupport {

// Removes a tree without ever following a junction or symbolic link out of
// it: tests build link loops and links to folders they do not own.
inline void RemoveTree(const std::filesystem::path& root) {
#ifdef _WIN32
  // The long-path form reaches names the ordinary one cannot ("x.", "x ").
  std::wstring dir = root.wstring();
  while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  if (dir.size() > 2 && dir[1] == L':' && dir.find(L'/') == std::wstring::npos) dir = L"\\\\?\\" + dir;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = dir + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      const DWORD a = fd.dwFileAttributes;
      if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveTree(child);
      else if (a & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(child.c_str());  // the link itself, not its target
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(dir.c_str());
#else
  std::error_code ec;
  std::filesystem::remove_all(root, ec);  // does not follow symbolic links
#endif
}

struct TempDir {
  std::filesystem::path path;

  TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path = std::filesystem::temp_directory_path() /
           ("kalimo-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() { RemoveTree(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path File(const char* name) const { return path / name; }
  std::wstring operator/(const std::wstring& name) const { return (path / name).wstring(); }
  // The folder with a trailing separator, as the plugin's own folder is given.
  text::Text Dir() const { return (path / "").u16string(); }
  static text::Text AsText(const std::filesystem::path& p) { return p.u16string(); }
  size_t EntryCount() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path)) ++n;
    return n;
  }
};

}  // namespace testsupport
