#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "EverythingIPC/ev_log.h"
#include "KalimoProcs/ansi_codepage.h"
#include "KalimoProcs/file_attributes.h"
#include "KalimoProcs/long_path.h"
#include "KalimoProcs/wide_win.h"
#include "plugin/host_interface.h"
#include "size/size_column.h"
#include "size/size_text.h"

namespace sizecol {
namespace {

// One diagnostic line: the formatted start, then the path. Logging never
// changes an answer, so a failure to build the line is swallowed.
void Log(text::TextView path, const char* format, ...) {
  if (!everything::EvLogEnabled()) return;
  try {
    char head[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(head, sizeof head, format, args);
    va_end(args);
    everything::EvLog(std::string(head) + ansi::FromText(path));
  } catch (...) {
  }
}

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

const patterns::FormatSettings& FormatOf(const SizeRequest& r) {
  return r.format ? *r.format : patterns::UserFormatSettings();
}

bool Ask(FolderSizeFn fn, text::TextView path, int64_t& bytes) { return fn && fn(path, bytes); }

// The value scaled to the unit, with its text; the field stays empty when the
// buffer cannot hold the double.
int Answer(const SizeRequest& r, double bytes) {
  const double scaled = ScaleToUnit(bytes, r.unitIndex);
  return WriteSizeValue(scaled, r.unitIndex, r.buffer, r.length, r.wide, FormatOf(r)) ? plugin::kResultFloat
                                                                                        : plugin::kResultFieldEmpty;
}

bool IsPlainFolder(uint32_t attributes) {
  return (attributes & (attributes::kDirectory | attributes::kReparsePoint)) == attributes::kDirectory;
}

}  // namespace

SizeProgress BeginSize(const SizeRequest& r) {
  SizeProgress p;
  p.passthrough = (r.flags & plugin::kFlagPassThroughSize) != 0;
  // The host's size sits in the first 8 bytes; a shorter buffer holds none.
  if (p.passthrough && r.buffer && r.length >= int(sizeof(double))) std::memcpy(&p.hostSize, r.buffer, sizeof(double));
  if (!(p.hostSize >= 0)) p.hostSize = -1;  // NaN counts as none too
  Log(r.path, "GetESizeValue: enter flags=%d unit=%d passthrough=%s path=", r.flags, r.unitIndex,
      TrueFalse(p.passthrough));

  // The long-path form, so that items of 260 characters and more are found.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide::W(paths::LongPath(r.path)), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    Log(r.path, "GetESizeValue: attributes failed error=%lu fallback=%.0f path=", error, p.hostSize);
    p.answered = plugin::kResultFieldEmpty;
    if (p.hostSize >= 0) {
      p.answered = Answer(r, p.hostSize);
      Log(r.path, "GetESizeValue: passthrough unit=%d bytes=%.0f scaled=%g rc=%d path=", r.unitIndex, p.hostSize,
          ScaleToUnit(p.hostSize, r.unitIndex), *p.answered);
    }
    return p;
  }
  p.attributes = data.dwFileAttributes;
  p.fileSize = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  p.indexed = r.useEverythingSize && IsPlainFolder(p.attributes) && Ask(r.service.cached, r.path, p.indexedSize);
  p.mayBeDelayed = !r.direct && !p.indexed;
  return p;
}

int AnswerDelayed(const SizeRequest& r) {
  if (r.buffer && r.wide && r.length >= 2) std::memset(r.buffer, 0, 2);
  if (r.buffer && !r.wide && r.length >= 1) static_cast<char*>(r.buffer)[0] = 0;
  return plugin::kResultDelayed;
}

int FinishSize(const SizeRequest& r, const SizeProgress& p) {
  if (p.answered) return *p.answered;
  if (!(p.attributes & attributes::kDirectory)) {
    const int rc = Answer(r, double(p.fileSize));
    Log(r.path, "GetESizeValue: file unit=%d bytes=%llu scaled=%g rc=%d path=", r.unitIndex,
        (unsigned long long)p.fileSize, ScaleToUnit(double(p.fileSize), r.unitIndex), rc);
    return rc;
  }

  bool indexed = p.indexed;
  int64_t bytes = p.indexedSize;
  const bool hostHasSize = p.hostSize >= 0;
  if (r.useEverythingSize && !indexed) {
    if (r.flags & plugin::kFlagDelayIfSlow) {
      // The host takes a delayed answer and has no size of its own: ask
      // again from its background thread, where the service may be queried.
      if (!hostHasSize) {
        const int rc = AnswerDelayed(r);
        Log(r.path, "ESize: deferred path=");
        return rc;
      }
    } else if (r.onHostMainThread && r.onHostMainThread()) {
      // The main window thread never waits for a full query: field 9 may
      // make one short one, field 7 none.
      if (r.direct && !hostHasSize && !(p.attributes & attributes::kReparsePoint)) {
        indexed = Ask(r.service.quick, r.path, bytes);
        Log(r.path, "ESizeDirect: indexed=%s path=", TrueFalse(indexed));
      } else {
        Log(r.path, "ESize: cache miss on TC window thread path=");
      }
    } else {
      indexed = Ask(r.service.full, r.path, bytes);
    }
  }

  if (indexed) {
    const int rc = Answer(r, double(bytes));
    Log(r.path, "GetESizeValue: folder unit=%d bytes=%lld scaled=%g rc=%d path=", r.unitIndex, (long long)bytes,
        ScaleToUnit(double(bytes), r.unitIndex), rc);
    return rc;
  }
  if (hostHasSize) {
    const int rc = Answer(r, p.hostSize);
    Log(r.path, "GetESizeValue: folder fallback unit=%d bytes=%.0f rc=%d path=", r.unitIndex, p.hostSize, rc);
    return rc;
  }
  return plugin::kResultFieldEmpty;
}

}  // namespace sizecol
