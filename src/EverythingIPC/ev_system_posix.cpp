// Natively there is no search service and no log file: the client answers
// false everywhere. Tests install their own table.
#include <unistd.h>

#include <thread>

#include "EverythingIPC/ev_system.h"

namespace everything {
namespace {

void Start() {}
uint64_t FindWindow(text::TextView) { return 0; }
bool SendMessage(uint64_t, uint32_t, uint64_t, int64_t, uint32_t, int64_t&) { return false; }
// No reply window is made here, so `reply` keeps what it held before; the result alone tells the
// caller there is nothing new.
bool Exchange(uint64_t, const EvExchangeRequest&, bool, EvReplyBuffer&) { return false; }
text::Text FinalPath(text::TextView) { return {}; }
int DriveType(text::TextView) { return kDriveFixed; }
bool FileTimeToDayStamp(int64_t, daystamp::DayStamp&) { return false; }
// Really sleeps, so that a thread polling for the busy lock gives up the processor between tries.
void SleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
bool ProcessElevated() { return false; }
bool RandomCode(uint32_t&) { return false; }
text::Text TempDirectory() { return {}; }
void AppendFile(text::TextView, std::string_view, uint64_t) {}
uint32_t ProcessId() { return uint32_t(getpid()); }
uint32_t ThreadId() { return uint32_t(gettid()); }
// `level` is left unwritten, so it means nothing after false.
bool ProcessIntegrity(uint32_t&) { return false; }
bool WindowOwnerIntegrity(uint64_t, uint32_t&) { return false; }

// Filled by position: the order must match the fields of EvSystem. Neighbours of one signature,
// such as ProcessId and ThreadId, would swap without a compile error.
const EvSystem kPosix{&Start,           &FindWindow,  &SendMessage,     &Exchange,   &FinalPath,
                      &DriveType,       &FileTimeToDayStamp, &SleepOneMs, &ProcessElevated, &RandomCode,
                      &TempDirectory,   &AppendFile,  &ProcessId,       &ThreadId,
                      &ProcessIntegrity, &WindowOwnerIntegrity};

}  // namespace

// The Windows source defines this same function, so a program can link only one of the two.
const EvSystem& PlatformSystem() { return kPosix; }

}  // namespace everything
