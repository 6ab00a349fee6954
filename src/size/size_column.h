#pragma once
// The "ESize" (field 7) and "ESizeDirect" (field 9) columns. A request runs
// in two parts so that the entry points, which own the first-display delay,
// can offer a field-7 request to it between them: BeginSize reads the item,
// then either the delay takes the request (AnswerDelayed) or FinishSize
// answers it.
#include <optional>

#include "KalimoProcs/text.h"

namespace sizecol {

struct SizeRequest {
  text::Text path;
  int unitIndex = 0;
  int flags = 0;
  void* buffer = nullptr;
  int length = 0;
  bool wide = true;     // UTF-16 request (else 8-bit)
  bool direct = false;  // field 9

  // Set by BeginSize.
  std::optional<int> answered;       // the result when BeginSize already answered
  bool mayBeDelayed = false;         // field 7, item readable, no size known yet
  uint32_t attributes = 0;
  unsigned long long fileSize = 0;
};

SizeRequest BeginSize(text::TextView path, int unitIndex, int flags, void* buffer, int length, bool wide,
                      bool direct);
// An empty text and the delayed result; a UTF-16 buffer below 2 bytes and an
// 8-bit buffer below 1 byte are left untouched.
int AnswerDelayed(const SizeRequest& request);
int FinishSize(SizeRequest& request);

}  // namespace sizecol
