// Memory the allocator keeps, given back where the C library can (glibc).
#include "os/process_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>

void ReturnFreedMemory() {
    malloc_trim(0);
}
#else
void ReturnFreedMemory() {}
#endif
