#include <windows.h>

#include "KalimoProcs/wide_win.h"
#include "plugin/host_interface.h"
#include "size/size_column.h"

// The size values themselves are not built yet; the column already offers
// field 7 to the first-display delay, which hands out one delayed size cell
// per arming.
namespace sizecol {

SizeRequest BeginSize(text::TextView path, int unitIndex, int flags, void* buffer, int length, bool wide,
                      bool direct) {
  SizeRequest r;
  r.path = text::Text(path);
  r.unitIndex = unitIndex;
  r.flags = flags;
  r.buffer = buffer;
  r.length = length;
  r.wide = wide;
  r.direct = direct;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide::W(r.path), GetFileExInfoStandard, &data)) {
    r.answered = plugin::kResultFieldEmpty;
    return r;
  }
  r.attributes = data.dwFileAttributes;
  r.fileSize = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  r.mayBeDelayed = !direct;
  return r;
}

int AnswerDelayed(const SizeRequest& r) {
  if (r.buffer && r.wide && r.length >= 2) static_cast<char16_t*>(r.buffer)[0] = 0;
  if (r.buffer && !r.wide && r.length >= 1) static_cast<char*>(r.buffer)[0] = 0;
  return plugin::kResultDelayed;
}

int FinishSize(SizeRequest& r) { return r.answered.value_or(plugin::kResultFieldEmpty); }

}  // namespace sizecol
