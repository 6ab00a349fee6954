#pragma once
// The diagnostic log switch and line writer. Until the log file writer lands,
// lines are dropped; callers test EvLogEnabled() before building a message.
#include <string_view>

namespace everything {

void EvSetDebugLog(bool on);
bool EvLogEnabled();
// One 8-bit message (ANSI code page); never fails, never waits.
void EvLog(std::string_view message);

}  // namespace everything
