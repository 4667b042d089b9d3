// The worker process, by fork on POSIX; on Windows the work runs in place.
#include "os/worker_process.h"

#ifdef _WIN32

std::optional<int> RunInWorkerProcess(const std::function<int()>& work,
                                      const std::function<bool()>&) {
    return work();
}

#else

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

// How often the parent looks whether it is asked to stop.
constexpr int kPollMs = 100;
// A child asked to stop finishes the page it writes within two polls of
// its own; one that takes longer is in a call that does not return.
constexpr auto kStopGrace = std::chrono::milliseconds(700);

// The child's side: its result, as one byte down the pipe, then its end.
[[noreturn]] void RunChild(const std::function<int()>& work, int result, pid_t parent) {
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != parent) {
        _exit(1); // the parent ended before the line above
    }
    const int code = work();
    std::cout.flush();
    std::cerr.flush();
    const unsigned char byte = static_cast<unsigned char>(code);
    while (write(result, &byte, 1) < 0 && errno == EINTR) {
    }
    // A reader still in a call that does not return keeps this process;
    // the parent has the result and goes.
    _exit(code);
}

// What the pipe holds after at most `ms`.
enum class Pipe { Empty, Result, Closed };

Pipe ReadResult(int result, int ms, std::optional<int>& code) {
    pollfd ready{result, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) {
        return Pipe::Empty;
    }
    unsigned char byte = 0;
    if (read(result, &byte, 1) != 1) {
        return Pipe::Closed; // the child ended, or crashed, without a word
    }
    code = byte;
    return Pipe::Result;
}

// True once the child ended, or cannot be waited for.
bool Ended(pid_t child) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    return done == child || (done < 0 && errno != EINTR);
}

} // namespace

std::optional<int> RunInWorkerProcess(const std::function<int()>& work,
                                      const std::function<bool()>& stopRequested) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return work(); // no room for a pipe: the work runs here
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return work();
    }
    if (child == 0) {
        close(pipeEnds[0]);
        RunChild(work, pipeEnds[1], parent);
    }
    close(pipeEnds[1]);
    const int result = pipeEnds[0];
    std::optional<int> code;
    bool stopping = false;
    auto stoppedAt = std::chrono::steady_clock::now();
    for (;;) {
        // Once it said what came of it, the child may still be held by a
        // call: it dies with this process.
        if (ReadResult(result, kPollMs, code) != Pipe::Empty || Ended(child)) {
            break;
        }
        if (!stopping && stopRequested && stopRequested()) {
            stopping = true;
            stoppedAt = std::chrono::steady_clock::now();
            kill(child, SIGTERM);
        }
        if (stopping && std::chrono::steady_clock::now() - stoppedAt >= kStopGrace) {
            kill(child, SIGKILL);
            break;
        }
    }
    close(result);
    Ended(child);
    return code;
}

#endif
