// kalimo-restore: puts back the folder dates that the Kalimo plugin wrote,
// from its date journal (Kalimo-dates.log and Kalimo-dates.old.log). It does
// not load the plugin and writes nothing but folder times and its marks in
// the journal.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/wide_win.h"
#include "freshness/date_restore_win.h"

namespace {

using freshness::RestoreOutcome;

const char kUsage[] =
    "Usage: kalimo-restore [--journal FILE] [--under FOLDER] [--dry-run]\n"
    "Puts back the folder dates the Kalimo plugin wrote, as its date journal records them.\n"
    "  --journal FILE   the journal (default: Kalimo-dates.log beside this program);\n"
    "                   its older part, Kalimo-dates.old.log beside it, is read too\n"
    "  --under FOLDER   only FOLDER and the folders below it\n"
    "  --dry-run        list what would be done, change nothing\n"
    "Each folder gets the dates it had before the plugin wrote it, provided it still has\n"
    "the dates the plugin gave it; a folder changed since is left alone. What was put\n"
    "back is marked in the journal, so a second run puts nothing back again.\n"
    "Exit code: 0 done; 1 a folder or the journal could not be read or written;\n"
    "2 no journal, or wrong arguments.\n";

// Text to standard output: UTF-16 to a console, UTF-8 anywhere else.
void Print(const std::wstring& s) {
  // GetConsoleMode succeeds only for a real console; output sent to a file or a pipe fails the
  // test and goes on to the UTF-8 branch.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD n = 0, mode = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, s.data(), DWORD(s.size()), &n, nullptr);
    return;
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  // A failed or empty conversion gives 0 bytes, and then nothing is converted and an empty string
  // is written.
  std::string utf8(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), utf8.data(), bytes, nullptr, nullptr);
  WriteFile(out, utf8.data(), DWORD(utf8.size()), &n, nullptr);
}

// Turns each char into one wchar_t without a code page, so it suits plain ASCII texts such as
// kUsage.
std::wstring Widen(const char* s) { return std::wstring(s, s + strlen(s)); }

// 32768 characters hold the longest path Windows supports. The trailing separator is kept, so a
// file name can be appended directly.
std::wstring ExeDirectory() {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
  buf.resize(n);
  return buf.substr(0, buf.find_last_of(L"\\/") + 1);
}

std::wstring FullPath(const std::wstring& p) {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetFullPathNameW(p.c_str(), DWORD(buf.size()), buf.data(), nullptr);
  // A result of 0 is a failure, and one of at least the buffer size is the size that would be
  // needed; in both cases the path is used as given.
  if (n == 0 || n >= buf.size()) return p;
  buf.resize(n);
  return buf;
}

// A UTC file time in local time, to the second.
std::wstring LocalTime(int64_t ticks) {
  const FILETIME utc = calendar::ToFileTime(ticks);
  FILETIME local;
  SYSTEMTIME st;
  // Times that cannot be converted show as "?", so a single odd entry does not stop the report.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return L"?";
  wchar_t buf[32];
  swprintf(buf, 32, L"%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  return buf;
}

// The four leading phrases are padded to 15 characters, so the folder names line up below each
// other.
std::wstring Line(const freshness::FolderRestore& r) {
  const std::wstring folder = wide::ToW(r.entry.folder);
  const std::wstring why = Widen(freshness::RestoreOutcomeText(r.outcome));
  switch (r.outcome) {
    case RestoreOutcome::kRestored:
    case RestoreOutcome::kWouldRestore: {
      // The arrow runs from the recorded "after" to the recorded "before", the direction in which
      // a restore moves the date. A dry run differs only in the leading phrase.
      std::wstring s = (r.outcome == RestoreOutcome::kRestored ? L"restored       " : L"would restore  ") + folder +
                       L"  (last write " + LocalTime(r.entry.lastWriteAfter) + L" -> " +
                       LocalTime(r.entry.lastWriteBefore) + L")";
      if (!r.marked) s += L"; the journal could not be marked: a second run will call it changed since";
      return s + L"\r\n";
    }
    // The one case that adds the system error code; Run counts it as failed and lets it decide the
    // exit code.
    case RestoreOutcome::kCannotWrite:
      return L"NOT restored   " + folder + L": " + why + L" (error " + std::to_wstring(r.error) + L")\r\n";
    // Every other outcome means that the folder was not touched, which matches the `leftAlone`
    // count in Run.
    default:
      return L"left alone     " + folder + L": " + why + L"\r\n";
  }
}

// Reads the arguments, lets RestoreDates do all the work and then reports. Nothing about a folder
// is printed until that call has returned.
int Run(int argc, wchar_t** argv) {
  freshness::RestoreOptions options;
  std::wstring journal;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--dry-run") {
      options.dryRun = true;
    } else if (a == L"--journal" && i + 1 < argc) {
      journal = argv[++i];
    } else if (a == L"--under" && i + 1 < argc) {
      // Made absolute, so a relative folder is taken from the current directory.
      options.under = wide::FromW(FullPath(argv[++i]));
    } else if (a == L"--help" || a == L"-h" || a == L"/?") {
      Print(Widen(kUsage));
      return 0;
    } else {
      Print(L"kalimo-restore: unknown argument " + a + L"\r\n" + Widen(kUsage));
      return 2;
    }
  }
  // The default lies beside the program, wherever it is started from, while a path given by the
  // user is relative to the current directory.
  journal = journal.empty() ? ExeDirectory() + L"Kalimo-dates.log" : FullPath(journal);
  options.journal = wide::FromW(journal);

  const freshness::RestoreRun run = freshness::RestoreDates(options);
  const std::wstring older = wide::ToW(freshness::OlderJournalPath(options.journal));
  // Tested before the read error, because a missing journal is reported differently: exit code 2
  // here, 1 for a journal that exists but cannot be read.
  if (!run.journalFound) {
    Print(L"No date journal at " + journal + L" (nor " + older +
          L"): no folder dates were recorded there, so there is nothing to restore.\r\n");
    return 2;
  }
  if (run.journalError != 0) {
    Print(L"The date journal " + journal + L" cannot be read (error " + std::to_wstring(run.journalError) +
          L"); nothing was restored.\r\n");
    return 1;
  }
  int done = 0, leftAlone = 0, failed = 0;
  for (const auto& r : run.folders) {
    Print(Line(r));
    // "Would restore" counts as done, so a dry run adds up the same way as a real one; the summary
    // changes only its wording.
    if (r.outcome == RestoreOutcome::kRestored || r.outcome == RestoreOutcome::kWouldRestore) ++done;
    else if (r.outcome == RestoreOutcome::kCannotWrite) ++failed;
    else ++leftAlone;
  }
  // An empty list is not an error: the summary with three zeros still follows and the exit code is
  // 0.
  if (run.folders.empty()) {
    Print(options.under.empty() ? L"The journal records no folder dates; nothing to restore.\r\n"
                                : L"The journal records no folder dates under " + wide::ToW(options.under) +
                                      L"; nothing to restore.\r\n");
  }
  Print(std::to_wstring(done) + (options.dryRun ? L" would be restored, " : L" restored, ") +
        std::to_wstring(leftAlone) + L" left alone, " + std::to_wstring(failed) + L" could not be written.\r\n");
  // Folders left alone do not count as a failure; only those that could not be written give 1.
  return failed ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // An exception leaving wmain would end the process without a message or a defined exit code, so
  // it is turned into 1 here.
  try {
    return Run(argc, argv);
  } catch (...) {
    Print(L"kalimo-restore: out of memory\r\n");
    return 1;
  }
}
