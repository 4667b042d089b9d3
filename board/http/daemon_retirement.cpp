// The retiring daemons of the board server: a thread each, which looks at
// how many connections its daemon still holds until none is left.
#include "board/http/daemon_retirement.h"

#include <condition_variable>
#include <mutex>

namespace {

// How often a retiring daemon's connections are counted: a client's answer
// takes a few milliseconds, so the daemon goes soon after its last one.
constexpr auto kRetirePoll = std::chrono::milliseconds(20);

unsigned ConnectionsOf(MHD_Daemon* daemon) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info != nullptr ? info->num_connections : 0;
}

// Until `daemon` holds no connection, kRetireTime passed or `stop` is asked.
void WaitUntilDone(MHD_Daemon* daemon, const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kRetireTime;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (ConnectionsOf(daemon) > 0 && std::chrono::steady_clock::now() < deadline) {
        woken.wait_for(lock, stop, kRetirePoll, [] { return false; });
        if (stop.stop_requested()) {
            return;
        }
    }
}

} // namespace

Retirements::~Retirements() {
    for (Retiring& retiring : retiring_) {
        retiring.waiter.request_stop();
    }
}

void Retirements::Retire(MHD_Daemon* daemon, std::shared_ptr<const void> context) {
    retiring_.remove_if([](const Retiring& retiring) { return retiring.stopped.load(); });
    Retiring& retiring = retiring_.emplace_back();
    retiring.context = std::move(context);
    retiring.waiter = std::jthread([daemon, &retiring](std::stop_token stop) {
        WaitUntilDone(daemon, stop);
        MHD_stop_daemon(daemon);
        retiring.stopped = true;
    });
}
