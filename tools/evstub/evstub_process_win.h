#pragma once
// Test support: starts the stand-in search service (kalimo_evstub.exe), waits
// until its window exists, sends it commands and stops it.
//
//   evstub::StubProcess stub;
//   std::string error;
//   ASSERT_TRUE(evstub::StartStub(stub, {tree.path, L"--size-offset", L"1000000"}, error)) << error;
//   ASSERT_TRUE(evstub::StubCommand(stub, L"db-not-loaded 1"));
//   ... the code under test talks to the service ...
//   EXPECT_NE(evstub::StubLog(stub).find("query "), std::string::npos);
//
// A command returns once it took effect ("hang MS" once the hang began), so a
// test needs no waiting of its own. Commands and options: kalimo_evstub --help.
#include <windows.h>

#include <string>
#include <vector>

#include "KalimoProcs/handle_win.h"

namespace evstub {

// The built program: KALIMO_EVSTUB as CTest sets it, in the form Wine opens;
// without it, the program's place in the build tree.
std::wstring BuiltStubPath();

struct StubProcess {
  win::Handle process;
  DWORD processId = 0;
  HWND window = nullptr;     // the service window, owned by the program
  std::wstring windowClass;  // "EVERYTHING_TASKBAR_NOTIFICATION" or a named instance's
  std::wstring logPath;      // the traffic lines, removed by StopStub

  StubProcess() = default;
  StubProcess(const StubProcess&) = delete;
  StubProcess& operator=(const StubProcess&) = delete;
  ~StubProcess();
};

// Starts the program with `args` (folders to index and options; a --log in a
// temporary file is added, and --dump-replies when KALIMO_EVSTUB_DUMP names a
// folder) under the unnamed service class, or under the named instance
// `instance`. Waits until its window exists. False with a
// reason (and the program's log) when it exited or never made its window.
bool StartStub(StubProcess& stub, const std::vector<std::wstring>& args, std::string& error,
               const std::wstring& instance = L"");

// Runs one command (see --help); true when the program accepted it.
bool StubCommand(const StubProcess& stub, const std::wstring& command);

// Every traffic line written so far (UTF-8).
std::string StubLog(const StubProcess& stub);

// Asks the program to quit and waits for it; a program that does not end is
// ended by force. True when it ended by itself. Safe to call twice.
bool StopStub(StubProcess& stub);

}  // namespace evstub
