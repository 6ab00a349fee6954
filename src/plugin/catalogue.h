#pragma once
// The catalogue calls: names, units, substitution flags and sort orders.
#include <string>

#include "config/settings.h"

namespace plugin {

// "Access|Locked|Not found" from the current lock texts, in the ANSI code page.
std::string LockChoices(const config::Settings& s);

// Field type, or 0 (no more fields) for an index outside the catalogue.
int SupportedField(int index, char* name, char* units, int length, const config::Settings& s);
int SupportedFieldFlags(int index);
// Host version = high + low / 100; on-demand answers need 2.1 or later.
bool HostVersionSupportsOnDemand(int versionLow, int versionHigh);

}  // namespace plugin
