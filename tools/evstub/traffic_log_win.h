#pragma once
// The traffic lines: one per message received or sent, on standard output and
// in the --log file, each written through at once so that a reader sees it
// while the program runs.
#include <string>
#include <string_view>

namespace evstub {

// Empty path: standard output only. False when the file cannot be created.
bool OpenTrafficLog(const std::u16string& path);
// Writes "hh:mm:ss.mmm " (local time), the text and a line end.
void LogLine(std::string_view text);
std::string Utf8(std::u16string_view s);

}  // namespace evstub
