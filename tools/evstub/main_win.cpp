// kalimo_evstub: a stand-in for the desktop search service, answering its
// status messages and queries from an index of real folders, with fault
// modes. See kUsage (behaviour.cpp) or run it with --help.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "service_win.h"
#include "traffic_log_win.h"

namespace {

std::u16string FromUtf8(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::u16string out(size_t(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

// Commands typed or piped on standard input. The end of input ends only the
// reading: a program started with no input keeps serving.
void ReadCommands() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!in || in == INVALID_HANDLE_VALUE) return;
  std::string pending;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
    pending.append(buf, n);
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (line.find_first_not_of(" \t\r") != std::string::npos) evstub::SubmitCommand(FromUtf8(line));
    }
  }
}

void Print(HANDLE h, const std::string& s) {
  DWORD written = 0;
  WriteFile(h, s.data(), DWORD(s.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  evstub::StubOptions options;
  std::string error;
  if (!evstub::ParseCommandLine(args, options, error)) {
    Print(GetStdHandle(STD_ERROR_HANDLE), "kalimo_evstub: " + error + "\n" + evstub::kUsage);
    return 2;
  }
  if (options.help) {
    Print(GetStdHandle(STD_OUTPUT_HANDLE), evstub::kUsage);
    return 0;
  }
  if (!evstub::OpenTrafficLog(options.logPath)) {
    Print(GetStdHandle(STD_ERROR_HANDLE), "kalimo_evstub: cannot create the log file\n");
    return 2;
  }
  if (!evstub::StartService(options)) return 3;
  if (options.hangAtStartMs) {
    evstub::LogLine("hanging for " + std::to_string(options.hangAtStartMs) + " ms");
    Sleep(options.hangAtStartMs);
    evstub::LogLine("hang over");
  }
  std::thread(ReadCommands).detach();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  evstub::LogLine("exit");
  // The reader may still wait on standard input: end the process without
  // waiting for it.
  ExitProcess(0);
}
