#include <windows.h>

#include "KalimoProcs/zero_pages.h"

namespace zeropages {

// Committed pages are demand-zero: the system fills each one when it is
// first touched, so committing a large table costs no page faults.
void* Allocate(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

void Free(void* memory, size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace zeropages
