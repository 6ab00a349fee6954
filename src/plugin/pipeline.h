#pragma once
// The value request pipeline of fields 0 to 6.
#include "KalimoProcs/text.h"

namespace plugin {

// Answers one request for fields 0..6; may throw (the caller's guard turns
// an exception into -2).
int AnswerValue(text::TextView path, int fieldIndex, void* buffer, int maxLength, int flags);

}  // namespace plugin
