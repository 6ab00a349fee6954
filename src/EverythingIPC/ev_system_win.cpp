// The client's system calls on Windows: the service's window, messages with
// time-outs, the query exchange through a message-only reply window that
// exists for that exchange only, final paths, time conversion and the log file.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "EverythingIPC/ev_records.h"
#include "EverythingIPC/ev_system.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/calendar_win.h"
#include "KalimoProcs/handle_win.h"
#include "KalimoProcs/process_elevation_win.h"
#include "KalimoProcs/wide_win.h"

// RtlGenRandom, exported by ADVAPI32 under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace everything {
namespace {

constexpr UINT kSendFlags = SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT;  // 0x22: sent messages still come in
constexpr wchar_t kReplyClass[] = L"EVERYTHING_TASKBAR_NOTIFICATION_KalimoReply";
constexpr DWORD kFinalPathUnits = 1024;

using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// What the client learns of the system once, at module start.
struct SystemFacts {
  std::atomic<FinalPathFn> finalPath{nullptr};  // absent on old systems
  std::atomic<bool> elevated{false};
  std::atomic<bool> integrityKnown{false};
  std::atomic<uint32_t> integrity{0};
};
SystemFacts g_facts;

// The last window owner whose level was read. Its process is kept open, so
// that its id cannot pass to another process: a window of that id is then
// that process's, and needs no new look at its token (which costs a third of
// a millisecond under Wine, several times per host call).
struct KnownOwner {
  std::mutex lock;
  win::Handle process;
  DWORD pid = 0;
  uint32_t level = 0;
};
KnownOwner g_owner;

// Where the reply window procedure puts what it accepts; set on the thread
// that runs the exchange, for the length of it.
struct ReplyTarget {
  HWND window;
  uint32_t code;
  EvReplyBuffer* reply;
};
thread_local ReplyTarget* t_target = nullptr;

struct TargetScope {
  explicit TargetScope(ReplyTarget* t) { t_target = t; }
  ~TargetScope() { t_target = nullptr; }
};

LRESULT CALLBACK ReplyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    ReplyTarget* target = t_target;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (target && target->window == window && data &&
        EvAcceptableReply(data->dwData, data->lpData != nullptr, data->cbData, target->code)) {
      try {
        const auto* bytes = static_cast<const uint8_t*>(data->lpData);
        target->reply->bytes.assign(bytes, bytes + data->cbData);
        target->reply->received = true;
        return 1;
      } catch (...) {
        // No memory for the copy: as if it had not come.
      }
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ReplyWindowProc), &module);
  return module;
}

void WaitForReply(HWND window, bool sentOnly, const EvReplyBuffer& reply) {
  MSG msg;
  for (;;) {
    if (sentOnly) {
      // Sent messages only: the host's input and posted messages stay queued.
      PeekMessageW(&msg, window, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    } else {
      while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (reply.received) return;
    const uint32_t remaining = EvRemainingMs();
    if (remaining == 0) {
      if (sentOnly) EvTimedOut() = true;
      return;
    }
    const DWORD woke = MsgWaitForMultipleObjects(0, nullptr, FALSE, remaining, sentOnly ? QS_SENDMESSAGE : QS_ALLINPUT);
    if (sentOnly && woke != WAIT_OBJECT_0) {
      EvTimedOut() = true;
      return;
    }
  }
}

struct ClassRegistration {
  HINSTANCE instance;
  ~ClassRegistration() { UnregisterClassW(kReplyClass, instance); }
};

bool Exchange(uint64_t serviceWindow, const EvExchangeRequest& request, bool sentOnly, EvReplyBuffer& reply) {
  const HINSTANCE instance = ThisModule();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &ReplyWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kReplyClass;
  // Fails while the class is registered: another exchange of this thread is
  // in progress further up the stack (a nested call through a dispatch).
  if (!RegisterClassExW(&wc)) return false;
  ClassRegistration registration{instance};  // unregistered after the window below is destroyed
  HWND created = CreateWindowExW(0, kReplyClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!created) return false;
  // No exception for less privileged senders: the service is used only when
  // its owner runs at this process's level or above (ev_trust.h), and no
  // process below may put a reply into this window.
  win::Window window(created);

  std::vector<uint8_t> record =
      BuildRequestRecord(uint32_t(reinterpret_cast<uintptr_t>(window.get())), request.replyCode, request.query);
  reply.received = false;
  reply.bytes.clear();
  ReplyTarget target{window.get(), request.replyCode, &reply};
  TargetScope scope(&target);  // cleared before the window goes

  COPYDATASTRUCT data{};
  data.dwData = kCopyDataQuery;
  data.cbData = DWORD(record.size());
  data.lpData = record.data();
  if (EvSend(serviceWindow, kMsgCopyData, uint64_t(reinterpret_cast<uintptr_t>(window.get())),
             int64_t(reinterpret_cast<intptr_t>(&data))) == 0)
    return false;
  WaitForReply(window.get(), sentOnly, reply);
  return reply.received && reply.bytes.size() >= kReplyMinBytes;
}

void Start() {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  g_facts.finalPath.store(kernel ? reinterpret_cast<FinalPathFn>(
                                       reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")))
                                 : nullptr);
  g_facts.elevated.store(win::ProcessElevated());
  uint32_t level = 0;
  const bool known = win::ProcessIntegrityLevel(GetCurrentProcess(), level);
  g_facts.integrity.store(level);
  g_facts.integrityKnown.store(known);
}

uint64_t FindServiceWindow(text::TextView windowClass) {
  const text::Text cls(windowClass);
  return uint64_t(reinterpret_cast<uintptr_t>(FindWindowW(wide::W(cls), nullptr)));
}

bool SendWithTimeout(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                     int64_t& result) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(reinterpret_cast<HWND>(uintptr_t(window)), message, WPARAM(wParam), LPARAM(lParam),
                           kSendFlags, timeoutMs, &answer))
    return false;
  result = int64_t(answer);
  return true;
}

win::FileHandle OpenForName(const wchar_t* name) {
  return win::FileHandle(CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool SameItem(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

text::Text FinalPath(text::TextView openName) {
  const FinalPathFn fn = g_facts.finalPath.load();
  if (!fn) return {};
  const text::Text name(openName);
  win::FileHandle file = OpenForName(wide::W(name));
  if (!file) return {};
  wchar_t buffer[kFinalPathUnits] = {};
  const DWORD n = fn(file.get(), buffer, kFinalPathUnits - 1, 0);
  if (n == 0 || n >= kFinalPathUnits) return {};
  // A final path must name the item it came from. Some systems drop a
  // trailing dot or blank from a name in it ("a " comes back as "a"), which
  // names a namesake or nothing: such a path is no canonical form. A path
  // spelt exactly as the name just opened names that item; any other (a
  // link or a short name on the way, another case, a dropped dot) is opened
  // and compared by file ID.
  text::Text final = wide::FromW(buffer, n);
  if (final == name) return final;
  win::FileHandle check = OpenForName(buffer);
  if (!check || !SameItem(file.get(), check.get())) return {};
  return final;
}

int DriveType(text::TextView root) {
  const text::Text r(root);
  return int(GetDriveTypeW(wide::W(r)));
}

bool FileTimeToDayStamp(int64_t fileTime, daystamp::DayStamp& out) {
  FILETIME utc = calendar::ToFileTime(fileTime);
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return false;
  return calendar::ToDayStamp(st, out);
}

void SleepOneMs() { Sleep(1); }

bool ProcessElevated() { return g_facts.elevated.load(); }

bool ProcessIntegrity(uint32_t& level) {
  level = g_facts.integrity.load();
  return g_facts.integrityKnown.load();
}

bool WindowOwnerIntegrity(uint64_t window, uint32_t& level) {
  DWORD pid = 0;
  if (!GetWindowThreadProcessId(reinterpret_cast<HWND>(uintptr_t(window)), &pid) || pid == 0) return false;
  std::lock_guard guard(g_owner.lock);
  if (g_owner.process && g_owner.pid == pid) {
    level = g_owner.level;
    return true;
  }
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return false;
  win::Handle process(h);
  uint32_t read = 0;
  if (!win::ProcessIntegrityLevel(process.get(), read)) return false;
  g_owner.process = std::move(process);
  g_owner.pid = pid;
  g_owner.level = read;
  level = read;
  return true;
}

bool RandomCode(uint32_t& code) { return SystemFunction036(&code, sizeof code) != FALSE; }

text::Text TempDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(L"TEMP", buffer.data(), DWORD(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return wide::FromW(buffer.data(), n);
    buffer.resize(n);
  }
}

// The log file opened as itself: with a link or junction in its place, the
// link is opened (never what it points to). Anything but one plain file on a
// disk (a link, a folder, a device, a file with a second name elsewhere) is
// refused, so that an elevated host never writes where another program in
// the temporary folder would point it.
win::FileHandle OpenPlainFile(const text::Text& name, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(wide::W(name), access | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  win::FileHandle file(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1)
    return {};
  return file;
}

void AppendFile(text::TextView path, std::string_view bytes, uint64_t maxBytes) {
  const text::Text name(path);
  // Append access: lines of two processes writing at once do not overwrite
  // each other, and the file is opened or created in one step.
  win::FileHandle file = OpenPlainFile(name, FILE_APPEND_DATA, OPEN_ALWAYS);
  LARGE_INTEGER size;
  if (!file || !GetFileSizeEx(file.get(), &size)) return;
  if (uint64_t(size.QuadPart) + bytes.size() > maxBytes) {
    // Full: the file starts again. Only this needs the right to cut it.
    file = OpenPlainFile(name, FILE_WRITE_DATA, OPEN_EXISTING);
    if (!file || !SetEndOfFile(file.get())) return;  // a new handle stands at offset 0
  }
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

uint32_t ProcessId() { return GetCurrentProcessId(); }
uint32_t ThreadId() { return GetCurrentThreadId(); }

const EvSystem kWindows{&Start,           &FindServiceWindow,  &SendWithTimeout, &Exchange,        &FinalPath,
                        &DriveType,       &FileTimeToDayStamp, &SleepOneMs,      &ProcessElevated, &RandomCode,
                        &TempDirectory,   &AppendFile,         &ProcessId,       &ThreadId,
                        &ProcessIntegrity, &WindowOwnerIntegrity};

}  // namespace

const EvSystem& PlatformSystem() { return kWindows; }

}  // namespace everything
