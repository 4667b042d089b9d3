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
#include <string_view>
#include <vector>

// What the server answers with, made whole by a refresh, in parts: a part
// that did not change is published again, not copied, and what the server
// makes of it (its hash, its gzip) is kept. A client that names the ETag it
// has (If-None-Match) is told it has not changed.
// A view is served as its parts, in order, never joined into one copy.
struct BoardViews {
    using Part = std::shared_ptr<const std::string>;
    using Parts = std::vector<Part>;
    Parts page;    // its refresh time is a part of its own, new at every refresh
    Parts json;    // its head, new at every refresh, then its body
    Parts metrics; // the stations', then the board's own, new at every refresh
};

// A page's own inline style and script, as the page holds them.
struct InlineSources {
    std::string_view style;
    std::string_view script;
};

struct WebConfig;

class BoardServer {
  public:
    BoardServer();
    ~BoardServer(); // stops serving
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Serves on `host` (an IP address, or localhost) at `port` (0: any free
    // one), over TLS and behind passwords where `config` asks; false, with
    // `error`, when it cannot. The content policy of every answer lets
    // nothing run or style the page but `page`'s own.
    bool Start(const std::string& host, std::uint16_t port, const InlineSources& page,
               std::string& error, std::shared_ptr<const WebConfig> config = nullptr);
    // Serves under `config` from now on, on the same socket: new connections
    // get its certificate, every request its users. False, with `error`,
    // when its certificate cannot be used; the server then goes on as it was.
    bool Reconfigure(std::shared_ptr<const WebConfig> config, std::string& error);
    // The port it serves at.
    std::uint16_t Port() const;
    // Whether it serves over TLS.
    bool Secure() const;
    // The views answered from now on.
    void Publish(std::shared_ptr<const BoardViews> views);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// False where the program was built without a server (QuorvelReport.exe).
bool BoardServerAvailable();
