#pragma once
// Whether a window of the service's class may be talked to. Any program can
// register that class. An elevated process that used such a window would tell
// it every folder the user browses and write the dates it answers onto folders
// that program could not write itself; so an elevated process accepts a
// window only when the process that owns it runs at an integrity level not
// below its own. A process that is not elevated asks no further: the system
// keeps the messages of a program below it from its windows, so no reply of
// such a program reaches it.
#include <cstdint>
#include <string>

namespace everything {

// Integrity levels as the system numbers them (the mandatory label's last part).
inline constexpr uint32_t kIntegrityLow = 0x1000;
inline constexpr uint32_t kIntegrityMedium = 0x2000;
inline constexpr uint32_t kIntegrityHigh = 0x3000;

struct EvTrustFacts {
  bool elevated = false;
  bool ownKnown = false;  // this process's level could be read
  uint32_t own = 0;
  bool ownerKnown = false;  // the window owner's level could be read
  uint32_t owner = 0;
};

// True when the window may be used; otherwise `why` tells why not (for the
// log). A level that cannot be read counts against the window.
bool ServiceWindowTrusted(const EvTrustFacts& facts, std::string& why);

// The facts of `window` as the system gives them, and the decision.
bool TrustServiceWindow(uint64_t window, std::string& why);

}  // namespace everything
