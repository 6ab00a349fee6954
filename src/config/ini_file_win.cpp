#include <windows.h>

#include <atomic>

#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/wide_win.h"
#include "config/ini_file.h"

namespace config {
namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : DWORD(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

text::Text TempNameBeside(text::TextView path) {
  static std::atomic<unsigned> counter{0};
  return text::Text(path) + u".tmp" + text::Decimal(::GetCurrentProcessId()) + u"-" +
         text::Decimal(counter.fetch_add(1));
}

}  // namespace

// The plugin may sit in a folder whose path is 260 characters or longer: the
// file functions reach Kalimo.ini there only through the long-path form.
ReadResult ReadWholeFile(text::TextView path, std::string& bytes) {
  bytes.clear();
  text::Text p = paths::LongPath(path);
  HANDLE h = ::CreateFileW(wide::W(p), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? ReadResult::Missing : ReadResult::Failed;
  }
  win::FileHandle file(h);
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || uint64_t(size.QuadPart) > kMaxSettingsFileBytes)
    return ReadResult::Failed;
  bytes.resize(size_t(size.QuadPart));
  size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr)) return ReadResult::Failed;
    if (n == 0) break;  // the file shrank meanwhile
    got += n;
  }
  bytes.resize(got);
  return ReadResult::Ok;
}

bool ReplaceFileContents(text::TextView path, std::string_view bytes) {
  text::Text target = paths::LongPath(path);
  text::Text temp = paths::LongPath(TempNameBeside(path));
  bool ok;
  {
    HANDLE h = ::CreateFileW(wide::W(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    win::FileHandle file(h);
    ok = WriteAll(file.get(), bytes) && ::FlushFileBuffers(file.get());
  }
  // The new file takes over the old one's hidden and system marks, which the
  // user may have set on purpose.
  DWORD old = ::GetFileAttributesW(wide::W(target));
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (ok && old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY) && (old & kKept))
    ::SetFileAttributesW(wide::W(temp), (old & kKept) | FILE_ATTRIBUTE_ARCHIVE);
  // One step: readers see the old file or the new one, never a partial one.
  ok = ok && ::MoveFileExW(wide::W(temp), wide::W(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) ::DeleteFileW(wide::W(temp));
  return ok;
}

}  // namespace config
