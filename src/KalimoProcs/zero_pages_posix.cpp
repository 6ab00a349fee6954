#include <cstdlib>

#include "KalimoProcs/zero_pages.h"

namespace zeropages {

// The native build serves the tests and the sanitizers: calloc lets them see
// the memory; a large block comes from mmap and is not written to clear it.
void* Allocate(size_t bytes) { return std::calloc(1, bytes); }

void Free(void* memory, size_t) { std::free(memory); }

}  // namespace zeropages
