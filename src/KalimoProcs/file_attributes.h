#pragma once
// The bits of a Windows file attribute word that the plugin reads, with the
// values the system gives them, for platform-free code as well.
#include <cstdint>

namespace attributes {

inline constexpr uint32_t kNone = 0xFFFFFFFF;  // the query failed; never a folder
inline constexpr uint32_t kReadOnly = 0x1;
inline constexpr uint32_t kHidden = 0x2;
inline constexpr uint32_t kSystem = 0x4;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kReparsePoint = 0x400;
inline constexpr uint32_t kOffline = 0x1000;
inline constexpr uint32_t kRecallOnOpen = 0x40000;
inline constexpr uint32_t kRecallOnDataAccess = 0x400000;

inline bool IsFolder(uint32_t a) { return a != kNone && (a & kDirectory) != 0; }

}  // namespace attributes
