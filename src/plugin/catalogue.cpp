#include "plugin/catalogue.h"

#include <cstring>

#include "KalimoProcs/ansi_codepage.h"
#include "plugin/host_interface.h"

namespace plugin {

void CopyToHostBuffer(std::string_view s, char* buffer, int length) {
  if (!buffer || length < 1) return;
  size_t n = s.size() < size_t(length - 1) ? s.size() : size_t(length - 1);
  if (n) std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
}

void CopyToHostBuffer(std::u16string_view s, char16_t* buffer, int lengthBytes) {
  if (!buffer || lengthBytes < 2) return;
  size_t room = size_t(lengthBytes / 2 - 1);
  size_t n = s.size() < room ? s.size() : room;
  if (n) std::memcpy(buffer, s.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
}

std::string LockChoices(const config::Settings& s) {
  text::Text joined = s.locked.Access + u"|" + s.locked.Locked + u"|" + s.locked.NotFound;
  return ansi::FromText(joined);
}

int SupportedField(int index, char* name, char* units, int length, const config::Settings& s) {
  if (!IsField(index)) return 0;
  const FieldInfo& f = kFields[index];
  CopyToHostBuffer(f.name, name, length);
  if (index == kFieldLocked)
    CopyToHostBuffer(LockChoices(s), units, length);
  else if (f.type == kFieldTypeFloat)
    CopyToHostBuffer(kSizeUnits, units, length);
  else
    CopyToHostBuffer("", units, length);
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
  return hundredths >= 210;
}

}  // namespace plugin
