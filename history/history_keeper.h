// The history store as the board keeps it: a thread of its own brings the
// store up to date with the stations a refresh found changed, so that a
// share that hangs holds up no refresh and no page; what it could not take
// yet, and since when, is told, for the page and the metrics. A store that
// the disk cannot take (full) is tried again after pauses that grow; one
// found damaged is set aside and built again.
#pragma once

#include "floor/stations.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class HistoryStore;

struct HistoryStatus {
    bool open = false;                       // a store is kept
    std::size_t waiting = 0;                 // stations whose changes are not taken yet
    std::optional<std::int64_t> behindSince; // the oldest change not taken, on the log's scale
    bool lastUpdateKept = true;
    std::string problem;          // why the last update was not kept
    std::uint64_t generation = 0; // another whenever the store's file was made anew
    std::uint64_t updates = 0;    // kept since the start
};

class HistoryKeeper {
  public:
    explicit HistoryKeeper(std::filesystem::path file);
    ~HistoryKeeper(); // stops, after the update under way
    HistoryKeeper(const HistoryKeeper&) = delete;
    HistoryKeeper& operator=(const HistoryKeeper&) = delete;

    // The floor's stations as a refresh found them, and which of them
    // changed since the last (by key): those are taken at the next update.
    void Found(const std::vector<Station>& stations, const std::vector<std::u16string>& changed);
    HistoryStatus Status() const;
    const std::filesystem::path& File() const { return file_; }

  private:
    void Run();
    bool OpenStore();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<HistoryStore> store_; // the keeper thread's alone once started
    std::vector<Station> stations_;       // as last found
    std::vector<std::u16string> changed_; // keys not taken yet
    bool all_ = true;                     // every station is to be taken (a new store)
    bool stopping_ = false;
    HistoryStatus status_;
    std::thread thread_;
};
