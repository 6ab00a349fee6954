#pragma once
// For tests under Wine that need what Wine's own calls cannot make: a
// symbolic link (Wine shows it as a reparse point), two folders whose names
// differ only in case, and the network drive letter the test scripts set up.
// Each asks Linux to do it through Wine's Unix-side entry points; on Windows
// the link falls back to CreateSymbolicLinkW and the rest is not available.
#include <windows.h>

#include <string>
#include <vector>

namespace wintest {

// The Linux path of a Windows path; empty outside Wine.
inline std::string UnixName(const std::wstring& path) {
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  auto fn = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!fn) return {};
  char* name = fn(path.c_str());
  if (!name) return {};
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Runs a Linux program and waits for it; false outside Wine or when it fails.
inline bool RunUnix(std::vector<std::string> args) {
  using SpawnFn = LONG(NTAPI*)(char* const argv[], int wait);
  auto spawn = reinterpret_cast<SpawnFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "__wine_unix_spawnvp")));
  if (!spawn) return false;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return spawn(argv.data(), 1) == 0;
}

// A symbolic link to a folder, shown as a reparse point.
inline bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  const size_t cut = link.find_last_of(L'\\');
  const std::string to = UnixName(target), parent = UnixName(link.substr(0, cut));
  if (to.empty() || parent.empty())
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 2) != 0;
  const std::wstring name = link.substr(cut + 1);
  if (!RunUnix({"ln", "-s", to, parent + "/" + std::string(name.begin(), name.end())})) return false;
  const DWORD a = GetFileAttributesW(link.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder made by Linux, so that its name may differ from a sibling's only
// in case (Wine's own calls refuse that). `name` is plain ASCII.
inline bool MakeCaseTwin(const std::wstring& parent, const std::string& name) {
  const std::string p = UnixName(parent);
  return !p.empty() && RunUnix({"mkdir", p + "/" + name});
}

// The network drive the test scripts give the Wine prefix (KALIMO_NETWORK_DRIVE,
// "N:"), its root with a trailing separator; empty when there is none.
inline std::wstring NetworkDriveRoot() {
  wchar_t letter[8] = {};
  const DWORD n = GetEnvironmentVariableW(L"KALIMO_NETWORK_DRIVE", letter, 8);
  if (n != 2 || letter[1] != L':') return {};
  const std::wstring root = std::wstring(letter) + L"\\";
  return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE ? root : std::wstring();
}

// Whether the test scripts said a network drive should be there.
inline bool NetworkDriveExpected() { return GetEnvironmentVariableW(L"KALIMO_NETWORK_DRIVE", nullptr, 0) > 0; }

}  // namespace wintest
