// What one connection may take of the served board: how long it may stay
// silent, how long its request may take to come in whole, how much memory
// its headers, how many connections there are and how many from one
// address; and the clock that cuts requests that come in too slowly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

// A client silent this long is let go (a slow client sending a byte now and
// then included); a request's headers may take this much memory at most.
inline constexpr unsigned kSilenceSeconds = 5;
inline constexpr std::size_t kRequestBytes = 16 * 1024;
// A request that is still coming in this long after it began (a client that
// sends a byte now and then, never silent for 5 s) is cut all the same.
inline constexpr auto kRequestTime = std::chrono::seconds(10);
inline constexpr auto kRequestSweep = std::chrono::milliseconds(500);
inline constexpr unsigned kMostConnections = 1000;
// One client address holds at most this many of them: a flood of slow
// connections from one address leaves room for a scraper at another (a
// browser opens 6, a load test here 200).
inline constexpr unsigned kConnectionsPerAddress = 256;

// Threads that answer, one a core: the views are made by the refresh, so an
// answer only sends bytes, and a busy client waits for a thread, not for all.
unsigned ServingThreads();

// The connections whose request is still coming in, with when it began: a
// connection opened, or done with its last answer and kept alive. One that
// takes longer than kRequestTime has its socket shut, and the server then
// closes it as it would for a client gone.
class RequestClock {
  public:
    RequestClock();
    ~RequestClock();
    RequestClock(const RequestClock&) = delete;
    RequestClock& operator=(const RequestClock&) = delete;

    void Began(const void* connection, int socket);
    void Arrived(const void* connection);

  private:
    struct Coming {
        std::chrono::steady_clock::time_point since;
        int socket;
    };
    void Sweep();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<const void*, Coming> coming_;
    bool stopping_ = false;
    std::thread sweeper_;
};
