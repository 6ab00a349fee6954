#pragma once
// The service window: status answers, queries and their replies, commands.
#include <windows.h>

#include "behaviour.h"

namespace evstub {

// Data code of a command's WM_COPYDATA (the text is UTF-16, no terminator needed).
constexpr ULONG_PTR kControlDataCode = 0x4B455643;
constexpr UINT kStatusMessage = 0x400;

// Indexes the roots, then creates the service window on the calling thread,
// which must then run the message loop. False (with the reason printed) when
// the window cannot be made or one of its class already exists.
bool StartService(const StubOptions& options);

// Hands a command line read from standard input to the window and waits
// until it took effect. Callable from any thread.
void SubmitCommand(const std::u16string& line);

}  // namespace evstub
