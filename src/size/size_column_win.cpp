#include <windows.h>

#include "KalimoProcs/wide_win.h"
#include "plugin/first_display_delay.h"
#include "plugin/host_interface.h"
#include "size/size_column.h"

// The size values themselves are not built yet; the column already takes part
// in the first-display delay, which hands out one delayed size cell per arming.
namespace sizecol {
namespace {

void WriteEmptyText(void* buffer, int length, bool wide) {
  if (!buffer) return;
  if (length >= 1) static_cast<char*>(buffer)[0] = 0;
  if (wide && length >= 2) static_cast<char16_t*>(buffer)[0] = 0;
}

}  // namespace

int AnswerSize(text::TextView path, int unitIndex, int flags, void* buffer, int length, bool wide, bool direct) {
  text::Text p(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide::W(p), GetFileExInfoStandard, &data)) return plugin::kResultFieldEmpty;
  if (!direct && plugin::firstdisplay::Claim(path, plugin::kFieldESize, flags)) {
    WriteEmptyText(buffer, length, wide);
    return plugin::kResultDelayed;
  }
  return plugin::kResultFieldEmpty;
}

}  // namespace sizecol
