#include "EverythingIPC/ev_client.h"

// The service client is not built yet: it holds no work and no cache.
namespace everything {

void EvBeginUnload() {}
void EvInvalidateCache() {}

}  // namespace everything
