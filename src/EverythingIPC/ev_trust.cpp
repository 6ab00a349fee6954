/*
 * Decides whether an elevated process may talk to a service window by comparing integrity levels.
 * TrustServiceWindow gathers the facts from the system, and ServiceWindowTrusted judges them
 * without any system call, leaving a reason in `why` on refusal.
 */
#include "EverythingIPC/ev_trust.h"

#include <cstdio>

#include "EverythingIPC/ev_system.h"

namespace everything {
namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", unsigned(v));
  return buf;
}

}  // namespace

bool ServiceWindowTrusted(const EvTrustFacts& f, std::string& why) {
  why.clear();
  if (!f.elevated) return true;
  if (!f.ownKnown) {
    why = "this elevated process's integrity level is unknown";
    return false;
  }
  if (!f.ownerKnown) {
    why = "its owner's integrity level is unknown";
    return false;
  }
  // Equal levels pass. Own 0x3000 with owner 0x2000 is refused.
  if (f.owner < f.own) {
    why = "its owner's integrity level " + Hex(f.owner) + " is below this elevated process's " + Hex(f.own);
    return false;
  }
  return true;
}

bool TrustServiceWindow(uint64_t window, std::string& why) {
  const EvSystem& sys = System();
  EvTrustFacts facts;
  facts.elevated = sys.processElevated();
  // When not elevated, the levels stay unread; the decision returns before looking at them.
  if (facts.elevated) {
    facts.ownKnown = sys.processIntegrity(facts.own);
    facts.ownerKnown = sys.windowOwnerIntegrity(window, facts.owner);
  }
  return ServiceWindowTrusted(facts, why);
}

}  // namespace everything
