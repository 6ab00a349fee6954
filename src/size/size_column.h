#pragma once
// The "ESize" (field 7) and "ESizeDirect" (field 9) columns: the size of a
// file from its attributes, of a folder from the search service or else from
// the size the host passes along (flag 2), as a double in the host's unit
// with its display text.
//
// A request runs in two parts so that the entry points, which own the
// first-display delay, can offer a field-7 request to it between them:
// BeginSize reads the item and the service's cached folder size, then either
// the delay takes the request (AnswerDelayed) or FinishSize answers it.
// Everything a request needs comes in the request; the column keeps no state.
#include <cstdint>
#include <optional>

#include "KalimoProcs/format_settings.h"
#include "KalimoProcs/text.h"

namespace sizecol {

// A search-service folder size: true and the byte count when the service
// has one.
using FolderSizeFn = bool (*)(text::TextView path, int64_t& bytes);

// The search-service calls the column makes. A null one answers "not found".
struct FolderSizeService {
  FolderSizeFn cached = nullptr;  // EvCachedFolderSize: the client's fresh sizes only, never waits
  FolderSizeFn quick = nullptr;   // EvFolderSizeQuick: at most one short query (host's main window thread)
  FolderSizeFn full = nullptr;    // EvFolderSize: a full query within the service's time budget
};

struct SizeRequest {
  text::TextView path;
  int unitIndex = 0;
  int flags = 0;
  void* buffer = nullptr;
  int length = 0;           // bytes
  bool wide = true;         // UTF-16 request (else 8-bit)
  bool direct = false;      // field 9: may ask the service even on the host's main window thread
  bool useEverythingSize = false;
  FolderSizeService service;
  // Whether the request runs on the host's main window thread; asked only
  // for a folder without flag 1. Null: another thread.
  bool (*onHostMainThread)() = nullptr;
  const patterns::FormatSettings* format = nullptr;  // null: the user's
};

// What BeginSize found.
struct SizeProgress {
  std::optional<int> answered;  // the result when BeginSize already answered
  bool mayBeDelayed = false;    // field 7 and no service size yet: the delay may take it
  bool passthrough = false;     // flag 2
  double hostSize = -1;         // the host's size in bytes; negative: none
  uint32_t attributes = 0;
  uint64_t fileSize = 0;
  bool indexed = false;         // the service's cached size is known
  int64_t indexedSize = 0;
};

SizeProgress BeginSize(const SizeRequest& request);
// An empty text and the delayed result; a UTF-16 buffer below 2 bytes and an
// 8-bit buffer below 1 byte are left untouched.
int AnswerDelayed(const SizeRequest& request);
int FinishSize(const SizeRequest& request, const SizeProgress& progress);

}  // namespace sizecol
