// A daemon that handed its listening socket to its successor, let finish
// what it serves: every answer it still gives closes its connection after
// it, and it is stopped once it holds no connection, after kRetireTime at
// most, or at once when the server stops.
#pragma once

#include "board/http/request_limits.h"

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <thread>

// By then each of its connections has had its answer, been let go after
// kSilenceSeconds of silence, or had its request cut after kRequestTime.
inline constexpr auto kRetireTime = kRequestTime + std::chrono::seconds(kSilenceSeconds);

class Retirements {
  public:
    Retirements() = default;
    ~Retirements(); // stops every daemon still retiring, at once
    Retirements(const Retirements&) = delete;
    Retirements& operator=(const Retirements&) = delete;

    // Stops `daemon` once it is done; `context`, what its callbacks use, is
    // kept until then.
    void Retire(MHD_Daemon* daemon, std::shared_ptr<const void> context);

  private:
    struct Retiring {
        std::shared_ptr<const void> context;
        std::atomic<bool> stopped = false;
        std::jthread waiter; // declared last: joined before the context goes
    };
    std::list<Retiring> retiring_;
};
