#include "evstub_process_win.h"

#include <atomic>
#include <cstdlib>

namespace evstub {
namespace {

constexpr ULONG_PTR kControlDataCode = 0x4B455643;  // as the program reads commands
// Generous bounds: they only end a test that would otherwise hang.
constexpr ULONGLONG kStartBoundMs = 60000;
constexpr UINT kCommandBoundMs = 60000;
constexpr DWORD kExitBoundMs = 30000;

std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  // Backslashes are literal except before a quote, where they are doubled.
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else {
      if (c == L'"') out.append(slashes + 1, L'\\');
      slashes = 0;
    }
    out += c;
  }
  out.append(slashes, L'\\');
  return out + L"\"";
}

std::wstring TempLogPath() {
  static std::atomic<int> counter{0};
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  return std::wstring(base) + L"kalimo-evstub-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) + L".log";
}

// The service window that belongs to this very process, not a leftover of another.
HWND FindOwnWindow(const StubProcess& stub) {
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, stub.windowClass.c_str(), nullptr)) != nullptr;) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == stub.processId) return w;
  }
  return nullptr;
}

}  // namespace

std::wstring BuiltStubPath() {
  // CTest hands over the Unix path of the build tree.
  if (const char* env = std::getenv("KALIMO_EVSTUB"); env && *env) {
    std::string p = env;
    if (p[0] == '/') p = "Z:" + p;
    std::wstring w(p.begin(), p.end());
    for (auto& c : w)
      if (c == L'/') c = L'\\';
    return w;
  }
  // Run by hand: the program's place in the build tree, seen from a test
  // program in the tree's top or in one of its folders.
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring dir(buf, n);
  dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
  for (const wchar_t* rel : {L"kalimo_evstub.exe", L"tools\\evstub\\kalimo_evstub.exe",
                             L"..\\tools\\evstub\\kalimo_evstub.exe", L"..\\..\\tools\\evstub\\kalimo_evstub.exe"}) {
    if (GetFileAttributesW((dir + rel).c_str()) != INVALID_FILE_ATTRIBUTES) return dir + rel;
  }
  return L"kalimo_evstub.exe";
}

StubProcess::~StubProcess() { StopStub(*this); }

bool StartStub(StubProcess& stub, const std::vector<std::wstring>& args, std::string& error,
               const std::wstring& instance) {
  StopStub(stub);
  stub.logPath = TempLogPath();
  stub.windowClass = L"EVERYTHING_TASKBAR_NOTIFICATION";
  std::wstring cmd = Quoted(BuiltStubPath()) + L" --log " + Quoted(stub.logPath);
  if (!instance.empty()) {
    stub.windowClass += L"_(" + instance + L")";
    cmd += L" --instance " + Quoted(instance);
  }
  for (const auto& a : args) cmd += L" " + Quoted(a);
  // Every reply of every stand-in a test starts, kept for the fuzz corpus
  // (scripts/capture-replies.sh).
  if (const wchar_t* dump = _wgetenv(L"KALIMO_EVSTUB_DUMP"); dump && *dump) cmd += L" --dump-replies " + Quoted(dump);

  // No handle of the test is inherited: a program left running must not keep
  // the test runner's output open. Its traffic goes to the log file.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
  win::FileHandle nulOwner(nul);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, nul != INVALID_HANDLE_VALUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    error = "cannot start the stand-in service, error " + std::to_string(GetLastError());
    return false;
  }
  win::Handle thread(pi.hThread);
  stub.process.reset(pi.hProcess);
  stub.processId = pi.dwProcessId;

  const ULONGLONG giveUp = GetTickCount64() + kStartBoundMs;
  for (;;) {
    if ((stub.window = FindOwnWindow(stub)) != nullptr) return true;
    DWORD code = 0;
    if (WaitForSingleObject(stub.process.get(), 10) == WAIT_OBJECT_0) {
      GetExitCodeProcess(stub.process.get(), &code);
      error = "the stand-in service exited with code " + std::to_string(code) + "; its log:\n" + StubLog(stub);
      break;
    }
    if (GetTickCount64() >= giveUp) {
      error = "the stand-in service made no window; its log:\n" + StubLog(stub);
      break;
    }
  }
  StopStub(stub);
  return false;
}

bool StubCommand(const StubProcess& stub, const std::wstring& command) {
  if (!stub.window) return false;
  COPYDATASTRUCT cds{kControlDataCode, DWORD(command.size() * sizeof(wchar_t)), const_cast<wchar_t*>(command.data())};
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(stub.window, WM_COPYDATA, 0, LPARAM(&cds), SMTO_NORMAL, kCommandBoundMs, &result) &&
         result == 1;
}

std::string StubLog(const StubProcess& stub) {
  if (stub.logPath.empty()) return {};
  HANDLE h = CreateFileW(stub.logPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  win::FileHandle file(h);
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(file.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

bool StopStub(StubProcess& stub) {
  bool clean = true;
  if (stub.process) {
    if (WaitForSingleObject(stub.process.get(), 0) == WAIT_TIMEOUT) {
      StubCommand(stub, L"quit");
      if (WaitForSingleObject(stub.process.get(), kExitBoundMs) != WAIT_OBJECT_0) {
        TerminateProcess(stub.process.get(), 1);
        WaitForSingleObject(stub.process.get(), kExitBoundMs);
        clean = false;
      }
    }
    stub.process.reset();
  }
  stub.window = nullptr;
  stub.processId = 0;
  if (!stub.logPath.empty()) DeleteFileW(stub.logPath.c_str());
  stub.logPath.clear();
  return clean;
}

}  // namespace evstub
