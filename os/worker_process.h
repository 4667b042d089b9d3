// Work in a process of its own: a read of a share whose server is gone can
// block in a call that no signal ends (the kernel waits for the answer
// whatever it is told), and a process ends only once each of its threads
// is out of its calls. The program's own process waits for none of them.
#pragma once

#include <functional>
#include <optional>

// Runs `work` in a child process, where the platform has them (in this
// process elsewhere), and returns what it returned. Once `stopRequested`
// says so (it is asked every 100 ms), the child is asked to stop as this
// process was, by SIGTERM, and one that has not ended 700 ms later is
// killed and left to the system. None when the child ended without saying
// what came of it (killed, or crashed). The child dies with this process.
// Only for a process that runs no other thread yet.
std::optional<int> RunInWorkerProcess(const std::function<int()>& work,
                                      const std::function<bool()>& stopRequested);
