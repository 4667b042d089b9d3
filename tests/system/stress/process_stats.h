// Peak memory and disk writes of this process, for the huge-log run and the
// benchmarks.
#pragma once

#include <cstdint>

// Peak resident bytes so far (PeakWorkingSetSize / ru_maxrss).
std::uint64_t PeakMemoryBytes();
// Bytes this process has caused to be written to storage so far, as the
// system counts them (Linux: write_bytes of /proc/self/io, whole pages; on
// Windows the bytes handed to writes).
std::uint64_t StorageBytesWritten();
