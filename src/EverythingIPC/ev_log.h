#pragma once
// The diagnostic log: lines appended to "Kalimo-Everything.log" in the
// directory named by TEMP while the EverythingDebugLog setting is on. A line
// never waits for another writer (it is dropped), and at most 500 lines are
// written per module start. The file is kept below kMaxLogFileBytes across
// loads: a line that would pass it starts the file again. Callers test
// EvLogEnabled() before building a message.
#include <cstdint>
#include <string>
#include <string_view>

#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace everything {

inline constexpr uint64_t kMaxLogFileBytes = 1 << 20;

// After every settings load. Switching on logs the service class and window
// ("logging enabled; class=... hwnd=0x..."); configure the instance first.
void EvSetDebugLog(bool on);
bool EvLogEnabled();
// One 8-bit message (ANSI code page); never fails, never waits.
void EvLog(std::string_view message);

// The line as written: local time, " pid=%d tid=%d ", the message, CR LF.
std::string FormatLogLine(daystamp::DayStamp now, uint32_t pid, uint32_t tid, std::string_view message);
// TEMP's value with "\" appended unless it ends in one, then the file name.
text::Text LogFilePath(text::TextView tempDirectory);
// A window handle as 16 upper-case hexadecimal digits.
std::string Hex16(uint64_t value);

}  // namespace everything
