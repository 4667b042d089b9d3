#include "os/process_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>

void ReturnFreedMemory() {
    malloc_trim(0);
}
#else
void ReturnFreedMemory() {}
#endif
