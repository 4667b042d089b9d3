// The floor board served over HTTP: the page at "/", the JSON view at
// "/stations.json" and the metrics at "/metrics", each as the last refresh
// made them (until the first refresh, "unavailable"); anything else is not
// found, and only GET and HEAD are answered.
// Nothing is served from the disk. Each connection is bounded in what it may
// send and in how long it may stay silent, and one event loop serves them
// all, so a slow or hostile client cannot hold the others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What the server answers with, made whole by a refresh. A client that
// names the generation it has (If-None-Match) is told it has not changed.
// Shared with the refresh that made them: a view that did not change is
// published again, not copied.
struct BoardViews {
    std::shared_ptr<const std::string> page;
    std::shared_ptr<const std::string> json;
    std::shared_ptr<const std::string> metrics;
    std::uint64_t generation = 0;
};

class BoardServer {
  public:
    BoardServer();
    ~BoardServer(); // stops serving
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Serves on `host` (an IP address, or localhost) at `port` (0: any free
    // one); false, with `error`, when it cannot.
    bool Start(const std::string& host, std::uint16_t port, std::string& error);
    // The port it serves at.
    std::uint16_t Port() const;
    // The views answered from now on.
    void Publish(std::shared_ptr<const BoardViews> views);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// False where the program was built without a server (QuorvelReport.exe).
bool BoardServerAvailable();
