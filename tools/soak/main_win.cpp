// kalimo_soak: the plugin under load, the way the host uses it, for a given
// time; prints what it saw and fails on any crash, deadlock, stall of the
// main window thread, impossible answer or folder date that is wrong or
// unrecorded, and when a dangerous path did not run. See soak_run_win.h.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "KalimoProcs/win_test_support.h"
#include "soak_run_win.h"

namespace {

const char kUsage[] =
    "Usage: kalimo_soak [--seconds N | --minutes N] [--seed N] [--dll PATH] [--work DIR] [--keep]\n"
    "  --seconds N   how long the host's threads ask (default 60), after a calibration\n"
    "  --seed N      seed of the random choices (default: from the clock; printed)\n"
    "  --dll PATH    the plugin (default: KALIMO_DLL, else KALIMO.dll beside this program)\n"
    "  --work DIR    where the scratch tree is made (default: the TEMP folder)\n"
    "  --keep        keep the scratch tree\n"
    "Exit code: 0 all figures that must be 0 are and every dangerous path ran, 1 otherwise,\n"
    "  2 the soak could not start, 3 a crash, 4 a deadlock, 5 the main window thread stalled.\n";

std::wstring ExeDirectory() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  soak::Options o;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == L"--seconds" && hasValue) {
      o.seconds = _wtof(argv[++i]);
    } else if (a == L"--minutes" && hasValue) {
      o.seconds = 60 * _wtof(argv[++i]);
    } else if (a == L"--seed" && hasValue) {
      o.seed = uint32_t(wcstoul(argv[++i], nullptr, 10));
    } else if (a == L"--dll" && hasValue) {
      o.dll = argv[++i];
    } else if (a == L"--work" && hasValue) {
      o.workDir = argv[++i];
    } else if (a == L"--keep") {
      o.keep = true;
    } else {
      fputs(kUsage, stdout);
      return a == L"--help" || a == L"-h" ? 0 : 2;
    }
  }
  // CTest names the built plugin by its path in the build tree.
  if (const char* env = std::getenv("KALIMO_DLL"); o.dll.empty() && env && *env) o.dll = wintest::WinePath(env);
  if (o.dll.empty()) o.dll = ExeDirectory() + L"KALIMO.dll";
  if (o.seconds <= 0) {
    fputs(kUsage, stdout);
    return 2;
  }
  return soak::RunSoak(o);
}
