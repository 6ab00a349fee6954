#include "EverythingIPC/ev_log.h"

#include <atomic>

namespace everything {
namespace {
std::atomic<bool> g_on{false};
}

void EvSetDebugLog(bool on) { g_on.store(on, std::memory_order_relaxed); }
bool EvLogEnabled() { return false; }
void EvLog(std::string_view) {}

}  // namespace everything
