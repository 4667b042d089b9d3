#include "tests/system/stress/process_stats.h"

#include <windows.h>
#include <psapi.h>

std::uint64_t PeakMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

std::uint64_t StorageBytesWritten() {
    IO_COUNTERS counters = {};
    GetProcessIoCounters(GetCurrentProcess(), &counters);
    return counters.WriteTransferCount;
}
