// The reads the board's readers run for a floor: a FLOOR's listing, and a
// part's stations with their tiles. A read takes what it needs with it (the
// part's listings, its stations' caches) and brings back what it found;
// while it runs, nothing else touches it, and the refresh shows the part's
// stations as they were. A read's problems come back as data: the first is
// the reason its stations show when they cannot be read.
#pragma once

#include "board/tiles/station_cache.h"
#include "floor/messages.h"
#include "floor/stations.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Named, not anonymous: the floor reader's state holds these types.
namespace part_reads {

using Clock = std::chrono::steady_clock;

enum class PartKind { File, Own, Folder }; // in the order a FLOOR's parts are shown

// Signals the refresh that a read came back.
struct Returns {
    std::mutex mutex;
    std::condition_variable returned;
};

// A FLOOR's listing, read by a reader.
struct ListRead {
    std::filesystem::path path;
    std::optional<PathStatus> settledLook; // of the parts last listed
    FloorParts parts;
    FloorListing listing = FloorListing::Unreadable;
    Messages messages;
    Clock::time_point began;
    bool done = false; // under Returns::mutex
};

// One read of a part: what it takes with it and what it brings back.
struct PartRead {
    PartKind kind = PartKind::Folder;
    std::filesystem::path path;
    std::string name;
    std::string floor;
    std::int64_t now = 0;
    std::int64_t idleSeconds = 0;
    FolderListings listings;
    std::map<std::u16string, StationCache> caches; // by station key, of those found and not
    bool ok = true;
    Messages messages;
    std::vector<Station> found;
    std::vector<StationCache*> foundCaches;
    std::vector<std::optional<Tile>> tiles; // none: the one last made from its cache
    Clock::time_point began;
    std::int64_t beganSeconds = 0;
    bool done = false; // under Returns::mutex
};

// The reads a refresh started, and how many of them are not back yet
// (under Returns::mutex).
struct ReadsOut {
    std::size_t left = 0;
};

void ListOnReader(ListRead& read);
void ReadOnReader(PartRead& read);
// A read's cleared room, for its next read of the same part.
void ClearForNextRead(PartRead& read);

// A reader's job: `work` on `read`, then `read` marked done; the refresh is
// woken once the last read of its batch is back, not at every read.
template <typename Read>
std::function<void()> Job(const std::shared_ptr<Returns>& returns,
                          const std::shared_ptr<ReadsOut>& out, const std::shared_ptr<Read>& read,
                          void (*work)(Read&)) {
    read->began = Clock::now();
    ++out->left;
    return [returns, out, read, work] {
        work(*read);
        bool last = false;
        {
            std::lock_guard lock(returns->mutex);
            read->done = true;
            last = --out->left == 0;
        }
        if (last) {
            returns->returned.notify_all();
        }
    };
}

} // namespace part_reads
