#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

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

// One remembered answer per thread. Thread ids are reused once a thread
// ends; a reused id can inherit only a "no" for a short while, since the
// window of a "yes" was destroyed with its thread.
struct Answer {
  DWORD thread = 0;
  uint64_t generation = 0;  // 0: unused
  HWND window = nullptr;    // null: "no"
  uint64_t askedAt = 0;     // tick count of the last system question
};

// The host calls from two threads; a few more slots absorb test threads.
struct Answers {
  std::mutex mutex;
  std::array<Answer, 8> slots;
  size_t next = 0;
};
Answers g_answers;
std::atomic<uint64_t> g_generation{1};

}  // namespace

bool IsHostMainWindowThread() {
  const DWORD self = GetCurrentThreadId();
  const uint64_t generation = g_generation.load();
  const uint64_t now = timesource::Ticks();
  Answer known;
  {
    std::lock_guard<std::mutex> lock(g_answers.mutex);
    for (const Answer& a : g_answers.slots)
      if (a.thread == self && a.generation == generation) known = a;
  }
  if (known.generation != 0) {
    if (known.window) {
      if (IsWindow(known.window) && GetWindowThreadProcessId(known.window, nullptr) == self &&
          IsHostClass(known.window))
        return true;
    } else if (now - known.askedAt < kHostWindowRecheckMs) {
      return false;
    }
  }
  const HWND found = HostWindowOf(self);
  std::lock_guard<std::mutex> lock(g_answers.mutex);
  Answer* slot = nullptr;
  for (Answer& a : g_answers.slots)
    if (a.thread == self) slot = &a;
  if (!slot) {
    slot = &g_answers.slots[g_answers.next];
    g_answers.next = (g_answers.next + 1) % g_answers.slots.size();
  }
  *slot = {self, generation, found, now};
  return found != nullptr;
}

void ForgetHostWindowAnswers() { g_generation.fetch_add(1); }

}  // namespace plugin
