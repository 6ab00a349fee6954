#pragma once
// Whether this process runs elevated (an administrator's full token), and the
// integrity level of a process.
#include <windows.h>

#include <cstdint>

#include "KalimoProcs/handle_win.h"

namespace win {

inline bool ProcessElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  Handle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(owned.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// The integrity level of a process opened with at least limited query rights:
// the last part of its token's mandatory label (0x1000 low, 0x2000 medium,
// 0x3000 high). False when it cannot be read.
inline bool ProcessIntegrityLevel(HANDLE process, uint32_t& level) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  Handle owned(token);
  alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[64];  // the label and its SID of one part
  DWORD size = 0;
  if (!GetTokenInformation(owned.get(), TokenIntegrityLevel, buffer, sizeof buffer, &size)) return false;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return false;
  level = *GetSidSubAuthority(sid, DWORD(*GetSidSubAuthorityCount(sid) - 1));
  return true;
}

}  // namespace win
