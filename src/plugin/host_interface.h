#pragma once
// The numbers that cross the host's content-plugin interface, and the field
// catalogue the plugin offers.
#include <cstdint>

namespace plugin {

// Field types.
inline constexpr int kFieldTypeFloat = 3;
inline constexpr int kFieldTypeChoice = 7;
inline constexpr int kFieldTypeString = 8;
inline constexpr int kFieldTypeWideString = 11;

// Result codes of a value request.
inline constexpr int kResultWideString = 11;
inline constexpr int kResultString = 8;
inline constexpr int kResultChoice = 7;
inline constexpr int kResultFloat = 3;
inline constexpr int kResultDelayed = 0;
inline constexpr int kResultNoSuchField = -1;
inline constexpr int kResultFileError = -2;
inline constexpr int kResultFieldEmpty = -3;
inline constexpr int kResultOnDemand = -4;

// Flags of a value request.
inline constexpr int kFlagDelayIfSlow = 1;
inline constexpr int kFlagPassThroughSize = 2;

// Substitution flags.
inline constexpr int kSubstSize = 2;
inline constexpr int kSubstDateTime = 4;
inline constexpr int kSubstAttributeStr = 12;
inline constexpr int kSubstMask = 14;

// State codes of a notification.
inline constexpr int kStateReadNewDir = 1;
inline constexpr int kStateRefreshPressed = 2;

// Field indexes.
enum Field : int {
  kFieldAge = 0,
  kFieldAgeUpdateDirs = 1,
  kFieldAgeSort = 2,
  kFieldType = 3,
  kFieldTypeSort = 4,
  kFieldGroupName = 5,
  kFieldUpdateDirsOnly = 6,
  kFieldESize = 7,
  kFieldLocked = 8,
  kFieldESizeDirect = 9,
  kFieldCount = 10,
};

struct FieldInfo {
  const char* name;
  int type;
  int substitution;
};

inline constexpr FieldInfo kFields[kFieldCount] = {
    {"Age", kFieldTypeWideString, kSubstDateTime},
    {"Age (Update Dirs)", kFieldTypeWideString, kSubstDateTime},
    {"Age Sort", kFieldTypeWideString, 0},
    {"Type", kFieldTypeWideString, kSubstAttributeStr},
    {"Type Sort", kFieldTypeWideString, 0},
    {"Group Name", kFieldTypeWideString, 0},
    {"Update Dirs Only", kFieldTypeWideString, 0},
    {"ESize", kFieldTypeFloat, kSubstSize},
    {"Locked", kFieldTypeChoice, 0},
    {"ESizeDirect", kFieldTypeFloat, kSubstSize},
};

inline constexpr char kSizeUnits[] = "bytes|kbytes|Mbytes|Gbytes|HR";

inline bool IsField(int index) { return index >= 0 && index < kFieldCount; }
// The columns that bring folder dates in line.
inline bool IsFreshnessField(int field) { return field == kFieldAgeUpdateDirs || field == kFieldUpdateDirsOnly; }
// The columns that show what the attributes and the name give, no date.
inline bool IsAttributeField(int field) { return field >= kFieldType && field <= kFieldGroupName; }

// The record the host passes to ContentSetDefaultParams.
struct HostParams {
  int32_t size;
  int32_t versionLow;
  int32_t versionHigh;
  char defaultIniName[260];
};

}  // namespace plugin
