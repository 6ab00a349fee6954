/*
 * Writes time-stamped lines to standard output and, once OpenTrafficLog has opened one, to a log
 * file. A single mutex covers the file handle and both writes of a line, so lines from several
 * threads do not mix. Utf8 converts the program's UTF-16 text for these lines.
 */
#include "traffic_log_win.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "KalimoProcs/handle_win.h"

namespace evstub {
namespace {

std::mutex logLock;
win::FileHandle logFile;

void WriteAll(HANDLE h, const std::string& s) {
  DWORD written = 0;
  // A process may have no standard output, and the log file is optional; a missing handle is
  // skipped.
  if (h && h != INVALID_HANDLE_VALUE) WriteFile(h, s.data(), DWORD(s.size()), &written, nullptr);
}

}  // namespace

std::string Utf8(std::u16string_view s) {
  if (s.empty()) return {};
  const wchar_t* w = reinterpret_cast<const wchar_t*>(s.data());
  // The first call only measures. The length is passed explicitly, so no terminator is counted:
  // U+00C4 is one unit and gives 2 bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, w, int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool OpenTrafficLog(const std::u16string& path) {
  if (path.empty()) return true;
  // Shared for reading and deleting: a test reads the file while it grows and
  // removes it when done.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::lock_guard<std::mutex> guard(logLock);
  logFile.reset(h);
  return true;
}

void LogLine(std::string_view text) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[16];
  snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  std::string line = stamp + std::string(text) + "\r\n";
  std::lock_guard<std::mutex> guard(logLock);
  WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), line);
  WriteAll(logFile.get(), line);
}

}  // namespace evstub
