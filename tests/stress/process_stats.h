// Peak memory of this process, for the huge-log run and the benchmark.
#pragma once

#include <cstdint>

// Peak committed/resident bytes so far (PeakPagefileUsage / ru_maxrss).
std::uint64_t PeakMemoryBytes();
