// The request clock's sweep, which shuts the sockets of requests too slow.
#include "board/http/request_limits.h"

#include <sys/socket.h>

#include <algorithm>

unsigned ServingThreads() {
    return std::max(1U, std::thread::hardware_concurrency());
}

RequestClock::RequestClock() : sweeper_([this] { Sweep(); }) {}

RequestClock::~RequestClock() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    sweeper_.join();
}

void RequestClock::Began(const void* connection, int socket) {
    std::lock_guard lock(mutex_);
    coming_[connection] = {std::chrono::steady_clock::now(), socket};
}

void RequestClock::Arrived(const void* connection) {
    std::lock_guard lock(mutex_);
    coming_.erase(connection);
}

void RequestClock::Sweep() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, kRequestSweep);
        const auto late = std::chrono::steady_clock::now() - kRequestTime;
        for (auto it = coming_.begin(); it != coming_.end();) {
            if (it->second.since < late) {
                shutdown(it->second.socket, SHUT_RDWR);
                it = coming_.erase(it);
            } else {
                ++it;
            }
        }
    }
}
