#pragma once
// The "Locked" column.
#include "KalimoProcs/text.h"

namespace lockcol {

// Creates the lock of the network result table and clears the table (start-up).
void InitLockTable();
void DeleteLockTable();
// Clears every slot of the network result table under its lock (refresh).
void ClearNetTable();
// Answers a value request; `wide` selects UTF-16 (true) or 8-bit choice text.
int AnswerLocked(text::TextView path, int flags, void* buffer, int length, bool wide);

}  // namespace lockcol
