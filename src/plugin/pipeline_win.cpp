#include "plugin/pipeline.h"

#include "plugin/host_interface.h"

namespace plugin {

int AnswerValue(text::TextView, int, void*, int, int) { return kResultFieldEmpty; }

}  // namespace plugin
