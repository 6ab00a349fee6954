#include "lock/lock_column.h"

#include "plugin/host_interface.h"

// The lock probe is not built yet: the column stays empty.
namespace lockcol {

void InitLockTable() {}
void DeleteLockTable() {}
void ClearNetTable() {}
int AnswerLocked(text::TextView, int, void*, int, bool) { return plugin::kResultFieldEmpty; }

}  // namespace lockcol
