/*
 * Answers the host's questions about the columns from the kFields table, after checking the index.
 * Only the lock column's unit list depends on the settings passed in.
 */
#include "plugin/catalogue.h"

#include <cstring>

#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/host_buffer.h"
#include "plugin/host_interface.h"

namespace plugin {

std::string LockChoices(const config::Settings& s) {
  text::Text joined = s.locked.Access + u"|" + s.locked.Locked + u"|" + s.locked.NotFound;
  return ansi::FromText(joined);
}

int SupportedField(int index, char* name, char* units, int length, const config::Settings& s) {
  if (!IsField(index)) return 0;
  const FieldInfo& f = kFields[index];
  hostbuffer::CopyText8(f.name, name, length);
  // Every branch writes units, if only an empty string, so the host does not read old buffer
  // contents.
  if (index == kFieldLocked)
    hostbuffer::CopyText8(LockChoices(s), units, length);
  else if (f.type == kFieldTypeFloat)
    hostbuffer::CopyText8(kSizeUnits, units, length);
  else
    hostbuffer::CopyText8("", units, length);
  return f.type;
}

int SupportedFieldFlags(int index) {
  if (index == -1) return kSubstMask;
  if (!IsField(index)) return 0;
  return kFields[index].substitution;
}

bool HostVersionSupportsOnDemand(int versionLow, int versionHigh) {
  // Compared in hundredths so that 2.10 is not lost to rounding.
  long long hundredths = (long long)versionHigh * 100 + versionLow;
  // Version 2 with low part 10 gives 210 and passes; low part 9 gives 209 and fails.
  return hundredths >= 210;
}

}  // namespace plugin
