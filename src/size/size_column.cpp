#include "size/size_column.h"

#include "plugin/host_interface.h"

// The size column is not built yet: it stays empty.
namespace sizecol {

int AnswerSize(text::TextView, int, int, void*, int, bool, bool) { return plugin::kResultFieldEmpty; }

}  // namespace sizecol
