// The figures of this process that Prometheus' client libraries export as
// process_*: memory, descriptors, start time and CPU time, where the
// platform tells them.
#pragma once

#include <string>

// In the Prometheus text format; empty where the platform does not tell.
std::string ProcessMetricsText();
