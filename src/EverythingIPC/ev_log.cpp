/*
 * Builds diagnostic lines and appends them to one file in the temp directory, losing a line rather
 * than waiting or throwing. A message must pass the switch and module check, then win the state's
 * log lock, which also guards the line count, before it is stamped and handed to the system table.
 * Switching on sends a first line down the same path, so it counts toward the limit.
 */
#include "EverythingIPC/ev_log.h"

#include <mutex>

#include "EverythingIPC/ev_state.h"
#include "EverythingIPC/ev_system.h"
#include "EverythingIPC/ev_transport.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/date_pattern.h"
#include "KalimoProcs/time_source.h"

namespace everything {

std::string FormatLogLine(daystamp::DayStamp now, uint32_t pid, uint32_t tid, std::string_view message) {
  std::string line = ansi::FromText(patterns::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", now).text);
  line += " pid=" + std::to_string(pid) + " tid=" + std::to_string(tid) + " ";
  line += message;
  line += "\r\n";
  return line;
}

text::Text LogFilePath(text::TextView tempDirectory) {
  text::Text path(tempDirectory);
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path + u"Kalimo-Everything.log";
}

// Filled from the right, four bits at a time, so leading zeros stay: 0x1234 gives
// 0000000000001234.
std::string Hex16(uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[size_t(i)] = kDigits[value & 0xF];
  return out;
}

bool EvLogEnabled() { return LogSwitch() && Initialized(); }

void EvLog(std::string_view message) {
  if (!EvLogEnabled()) return;
  try {
    // Declared before the lock, so the state that holds the mutex outlives it.
    std::shared_ptr<EvState> state = CurrentState();
    if (!state) return;
    std::unique_lock lock(state->logLock, std::try_to_lock);
    if (!lock) return;  // another thread is writing: drop the line rather than wait
    if (state->logLines >= kMaxLogLines) return;
    ++state->logLines;  // counted even when the write fails
    const EvSystem& sys = System();
    std::string line = FormatLogLine(timesource::Now(), sys.processId(), sys.threadId(), message);
    sys.appendFile(LogFilePath(sys.tempDirectory()), line, kMaxLogFileBytes);
  } catch (...) {
  }
}

void EvSetDebugLog(bool on) {
  // Set first, because EvLogEnabled() below reads this switch.
  SetLogSwitch(on);
  if (!on || !EvLogEnabled()) return;
  try {
    EvServiceWindow service = EvFindService();
    EvLog("logging enabled; class=" + ansi::FromText(service.windowClass) + " hwnd=0x" + Hex16(service.window));
  } catch (...) {
  }
}

}  // namespace everything
