// Memory the allocator keeps, given back where the C library can (glibc).
#include "os/process_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>

namespace {

// glibc's first threshold, which it raises past any block freed; held here.
constexpr int kBigBlockBytes = 256 << 10;

} // namespace

void ReturnFreedMemory() {
    malloc_trim(0);
}

void KeepBigBlocksApart() {
    mallopt(M_MMAP_THRESHOLD, kBigBlockBytes);
}
#else
void ReturnFreedMemory() {}
void KeepBigBlocksApart() {}
#endif
