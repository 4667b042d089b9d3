// The floor board's loop: finds the stations, refreshes each, and puts the
// page in place of FILE whole, once or every few seconds; or, listening,
// serves the page, the JSON view and the metrics of each refresh over HTTP.
#pragma once

#include "floor/outcome.h"
#include "floor/stations.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Where the board is served.
struct ListenAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port, told on the error stream
};

struct BoardOptions {
    std::optional<std::filesystem::path> file; // the page written, if any
    std::optional<ListenAddress> listen;       // served, if given
    // TLS and passwords of the served board, read again whenever it or a
    // file it names changes.
    std::optional<std::filesystem::path> webConfig;
    int everySeconds = 0; // 0: write once and return
    int idleMinutes = 10;
    // The history store the served board keeps at each refresh and answers
    // its questions from, if any.
    std::optional<std::filesystem::path> history;
    std::vector<std::filesystem::path> paths;
};

class BoardServer;
class HistoryKeeper;

// A floor kept up to date across refreshes: what each station's log came to
// and its tile, so that a refresh reads only what the logs gained and makes
// again only the tiles that changed.
class BoardRefresher {
  public:
    // A refresh waiting for the stations' reads stops waiting once
    // `stopRequested` says so.
    explicit BoardRefresher(const BoardOptions& options, std::function<bool()> stopRequested = {});
    ~BoardRefresher();
    BoardRefresher(const BoardRefresher&) = delete;
    BoardRefresher& operator=(const BoardRefresher&) = delete;

    // One refresh: the page put in place of the options' file, if any, and
    // the views published to `server`, if any. False when something could
    // not be read or written; messages go to `err` once, not every refresh.
    bool Refresh(BoardServer* server, std::ostream& err);

    // Whether the web configuration was taken as it last changed, for the
    // board's own metrics.
    void NoteWebConfig(bool taken);

    // The bytes the last refresh read from the logs, for the benchmark.
    std::uint64_t BytesReadLastRefresh() const;
    // From now on each refresh hands `keeper` the stations that changed.
    void KeepHistory(HistoryKeeper* keeper);
    // The stations as the last refresh found them.
    std::shared_ptr<const std::vector<Station>> Stations() const;

    struct Floor; // what the refreshes keep

  private:
    const BoardOptions& options_;
    std::function<bool()> stopRequested_;
    std::unique_ptr<Floor> floor_;
};

// Complete when everything was read and the page written; with
// `everySeconds` it refreshes until `stopRequested`, and is Complete then.
// NotWritten when the board cannot be served where it was asked to be.
ReportOutcome RunBoard(const BoardOptions& options, std::ostream& err,
                       const std::function<bool()>& stopRequested);
