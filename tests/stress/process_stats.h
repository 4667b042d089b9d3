// Peak memory of this process, for the huge-log run and the benchmark.
#pragma once

#include <cstdint>

// Peak resident bytes so far (PeakWorkingSetSize / ru_maxrss).
std::uint64_t PeakMemoryBytes();
