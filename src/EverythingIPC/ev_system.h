#pragma once
// What the client needs from the system, as one table of functions: finding
// the service, sending it messages, one query exchange, the file system's
// final path of a folder, drive types, time conversion, the log file. The
// Windows table (ev_system_win.cpp) does the real work; natively there is no
// service. Tests replace the table to run the client against a scripted peer.
#include <cstdint>
#include <string_view>
#include <vector>

#include "EverythingIPC/ev_records.h"
#include "KalimoProcs/day_stamp.h"
#include "KalimoProcs/text.h"

namespace everything {

// The reply of the exchange in progress: written only by the thread that runs
// the exchange (its reply window procedure runs on that thread too).
struct EvReplyBuffer {
  std::vector<uint8_t> bytes;
  bool received = false;
};

struct EvExchangeRequest {
  EvQuerySpec query;
  uint32_t replyCode = kDefaultReplyCode;  // the reply window accepts this data code only
};

struct EvSystem {
  // Looks up run-time functions (the final-path function) at module start.
  void (*start)();
  // The top-level window of a class; 0 when there is none.
  uint64_t (*findWindow)(text::TextView windowClass);
  // One message with a time-out (abort if the receiver hangs or exits);
  // false when no result could be obtained.
  bool (*sendMessage)(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                      int64_t& result);
  // One query to the service window: a reply window for this exchange only
  // (once it exists, `reply` is emptied), the request sent with EvSend, then
  // the wait (sent messages only when `sentOnly`) bounded by EvRemainingMs.
  // True when an accepted reply of at least 20 bytes is in `reply`.
  bool (*exchange)(uint64_t serviceWindow, const EvExchangeRequest& request, bool sentOnly, EvReplyBuffer& reply);
  // The file system's final path of an existing file or folder opened by this
  // name (long-path prefix included); empty when it cannot be had.
  text::Text (*finalPath)(text::TextView openName);
  // GetDriveTypeW of a root such as "C:\".
  int (*driveType)(text::TextView root);
  // A UTC FILETIME as a local DayStamp; false when the system cannot convert it.
  bool (*fileTimeToDayStamp)(int64_t fileTime, daystamp::DayStamp& out);
  // The busy lock's poll interval.
  void (*sleepOneMs)();
  // Whether this process runs elevated (asked once per process).
  bool (*processElevated)();
  // An unpredictable 32-bit number; false when the system cannot make one.
  bool (*randomCode)(uint32_t& code);
  // The environment variable "TEMP"; empty when it is not set.
  text::Text (*tempDirectory)();
  // Appends bytes to a plain file, creating it when missing. A link, folder
  // or device in its place is opened as itself and refused, never followed;
  // a file that would pass `maxBytes` starts again empty. Errors are swallowed.
  void (*appendFile)(text::TextView path, std::string_view bytes, uint64_t maxBytes);
  uint32_t (*processId)();
  uint32_t (*threadId)();
  // This process's integrity level (asked once per process), and that of the
  // process that owns a window; false when it cannot be read.
  bool (*processIntegrity)(uint32_t& level);
  bool (*windowOwnerIntegrity)(uint64_t window, uint32_t& level);
};

inline constexpr int kDriveFixed = 3;

// The table in use: the platform's unless a test installed its own.
const EvSystem& System();
// The platform's own table.
const EvSystem& PlatformSystem();
// Installs a table (nullptr restores the platform's). Set it before the
// threads under test start.
void SetSystemForTesting(const EvSystem* system);

}  // namespace everything
