#pragma once
// The "ESize" and "ESizeDirect" columns.
#include "KalimoProcs/text.h"

namespace sizecol {

// Answers a value request for field 7 (direct = false) or 9 (direct = true).
int AnswerSize(text::TextView path, int unitIndex, int flags, void* buffer, int length, bool wide, bool direct);

}  // namespace sizecol
