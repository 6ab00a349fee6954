#pragma once
// The "Locked" column (field 8): whether another program holds a file open.
// The probe opens the file for reading with no sharing at all and closes it
// at once: success shows the Access text, failure the Locked text, a path
// whose attributes cannot be read the NotFound text. Folders, offline files
// and drives the settings exclude get no value. Answers for network drives
// are kept in the network result table (lock_table.h) for NetCacheTTLSec.
#include "KalimoProcs/text.h"
#include "config/settings.h"
#include "lock/lock_table.h"

namespace lockcol {

// Answers a value request of either kind: the choice text goes into the
// host's buffer as 8-bit ANSI text, cut to length - 1 bytes plus a NUL, in
// the UTF-16 request too. Results: 7 with a text, 0 delayed (flag 1 and the
// file would have to be opened; the buffer is left alone), -3 empty.
int GetLockValue(text::TextView path, int flags, int length, void* buffer, const config::Settings& settings);

// For tests: what the probe calls to open the file alone (the long-path form)
// and close it; true when that succeeded. Null restores CreateFileW. Set it
// before the threads that probe start.
using ProbeOpenFn = bool (*)(text::TextView longPath);
void SetProbeOpenForTesting(ProbeOpenFn open);

}  // namespace lockcol
