#include <windows.h>

#include <atomic>
#include <cstdint>

#include "KalimoProcs/text.h"
#include "KalimoProcs/time_source.h"
#include "KalimoProcs/wide_win.h"
#include "plugin/main_thread.h"

namespace plugin {
namespace {

constexpr wchar_t kHostClass[] = L"TTOTAL_CMD";

// Class names compare without regard to case; an ASCII comparison does that
// for this name without the locale machinery of lstrcmpiW.
bool IsHostClass(HWND window) {
  wchar_t name[32];
  const int n = GetClassNameW(window, name, 32);
  return n > 0 && text::EqualsAsciiNoCase(text::TextView(wide::U(name), size_t(n)), wide::U(kHostClass));
}

BOOL CALLBACK FindHostClass(HWND window, LPARAM found) {
  if (!IsHostClass(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

HWND HostWindowOf(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, FindHostClass, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Each thread's own remembered answer: a thread id that the system gives
// out again once a thread ended inherits nothing.
struct Answer {
  uint64_t generation = 0;  // 0: none yet
  HWND window = nullptr;    // null: "no"
  uint64_t askedAt = 0;     // tick count of the last look
};
thread_local Answer t_answer;
std::atomic<uint64_t> g_generation{1};

// The window still exists, still belongs to this thread and is still of the host's class.
bool StillTheHostWindow(HWND window, DWORD self) {
  return IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == self && IsHostClass(window);
}

}  // namespace

bool IsHostMainWindowThread() {
  const uint64_t generation = g_generation.load(std::memory_order_relaxed);
  const uint64_t now = timesource::Ticks();
  Answer& known = t_answer;
  const bool current = known.generation == generation;
  if (current && now - known.askedAt < kHostWindowRecheckMs) return known.window != nullptr;
  const DWORD self = GetCurrentThreadId();
  const HWND found = current && known.window && StillTheHostWindow(known.window, self) ? known.window : HostWindowOf(self);
  known = {generation, found, now};
  return found != nullptr;
}

void ForgetHostWindowAnswers() { g_generation.fetch_add(1); }

}  // namespace plugin
