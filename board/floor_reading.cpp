// The refresh's side of reading the floor: the parts of each FLOOR put in
// order, a read started for each part not under way, and what the reads
// bring back taken into the stations shown: the stations a read found with
// their new tiles, those it did not with their last ones, marked old, and
// the stations of a part that does not answer, marked so.
#include "board/floor_reading.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "board/part_reads.h"
#include "board/reader_pool.h"
#include "eventlog/contract/log_files.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;
namespace pr = part_reads;

// Named, not anonymous: the reader's state holds these types, and the
// unity build puts this file beside others.
namespace floor_reading {

using Clock = pr::Clock;

// Two readers: a station's read is mostly waiting for its share, and a
// reader held by a hung share is replaced; more only cost CPU and memory in
// handing reads over (1,000 quiet stations: 4 readers took 48 ms of CPU a
// refresh and 58 MiB, 2 took 45 ms and 53 MiB, 1 took 50 ms and 50 MiB).
constexpr std::size_t kReaders = 2;
// A board written once waits this long for its stations.
constexpr std::chrono::milliseconds kOnceWait = std::chrono::seconds(30);
// A refresh waits for its reads half its interval: the rest is left for
// the views to be made and the interval to hold.
constexpr int kWaitPerInterval = 2;
// A read counts as not answering after 3 intervals, and never before 5 s,
// so that one slow read on a busy collector does not make a station look
// away: a share that hangs for good shows within 5 s at the usual interval.
constexpr int kAnswerIntervals = 3;
constexpr std::chrono::milliseconds kLeastAnswer = std::chrono::seconds(5);
// How often a waiting refresh looks whether it is asked to stop.
constexpr std::chrono::milliseconds kStopPoll = std::chrono::milliseconds(100);

struct FloorPath {
    fs::path path;
    FloorParts parts;
    bool listed = false; // a listing came back at least once
    std::shared_ptr<pr::ListRead> reading;
};

struct Part {
    pr::PartKind kind = pr::PartKind::Folder;
    fs::path path;
    std::string name;
    std::size_t floorIndex = 0;
    FolderListings listings;
    std::map<std::u16string, StationCache> caches; // by station key
    std::vector<FloorStation> stations;
    std::vector<std::optional<std::int64_t>> awaySince; // of each station
    std::shared_ptr<pr::PartRead> reading;
    std::shared_ptr<pr::PartRead> spare; // the last read taken, kept for its room
};

bool ShownBefore(const Part& a, const Part& b) {
    if (a.floorIndex != b.floorIndex) {
        return a.floorIndex < b.floorIndex;
    }
    if (a.kind != b.kind) {
        return a.kind < b.kind;
    }
    return a.path.filename() < b.path.filename();
}

std::u16string KeyOf(pr::PartKind kind, const fs::path& path) {
    std::u16string key(1, static_cast<char16_t>(u'0' + static_cast<int>(kind)));
    return key.append(PathText(path));
}

// A read of `part`: its last one again, emptied, once no reader holds it,
// so that a quiet floor is read without a read made anew for each part;
// else a new one.
std::shared_ptr<pr::PartRead> NextRead(Part& part) {
    std::shared_ptr<pr::PartRead> read = std::move(part.spare);
    if (read && read.use_count() == 1) {
        pr::ClearForNextRead(*read);
        return read;
    }
    read = std::make_shared<pr::PartRead>();
    read->kind = part.kind;
    read->path = part.path;
    read->name = part.name;
    return read;
}

} // namespace floor_reading

namespace fr = floor_reading;

FloorTiming FloorTimingFor(int everySeconds) {
    if (everySeconds <= 0) {
        return {fr::kOnceWait, fr::kOnceWait};
    }
    const std::chrono::milliseconds interval = std::chrono::seconds(everySeconds);
    return {interval / fr::kWaitPerInterval,
            std::max(fr::kLeastAnswer, interval * fr::kAnswerIntervals)};
}

struct FloorReader::State {
    std::int64_t idleSeconds = 0;
    FloorTiming timing;
    std::vector<fr::FloorPath> floors;
    std::vector<fr::Part> parts; // in the order shown
    std::vector<const FloorStation*> shown;
    bool placed = false; // the parts are those of the FLOORs' listings
    std::uint64_t tileVersions = 0;
    std::shared_ptr<pr::Returns> returns = std::make_shared<pr::Returns>();
    ReaderPool pool;

    State(std::int64_t idle, FloorTiming time)
        : idleSeconds(idle), timing(time), pool(fr::kReaders, time.wait) {}

    // Starts `jobs` and waits until they are back, the deadline passes, or
    // a stop is asked.
    void RunAndWait(std::vector<std::function<void()>> jobs, const pr::ReadsOut& batch,
                    fr::Clock::time_point deadline, const std::function<bool()>& stopRequested) {
        if (jobs.empty()) {
            return;
        }
        pool.RunAll(std::move(jobs));
        std::unique_lock lock(returns->mutex);
        while (batch.left > 0 && fr::Clock::now() < deadline &&
               !(stopRequested && stopRequested())) {
            returns->returned.wait_until(lock,
                                         std::min(deadline, fr::Clock::now() + fr::kStopPoll));
            lock.unlock();
            pool.Tend();
            lock.lock();
        }
    }

    template <typename Read> bool IsBack(const std::shared_ptr<Read>& read) {
        std::lock_guard lock(returns->mutex);
        return read->done;
    }

    void ListFloors(fr::Clock::time_point deadline, const std::function<bool()>& stopRequested,
                    Messages& messages, bool& ok);
    void PlaceParts();
    void ReadParts(std::int64_t now, fr::Clock::time_point deadline,
                   const std::function<bool()>& stopRequested);
    // Gives the station `tile`, and another version if it differs.
    void SetTile(FloorStation& station, Tile tile);
    void TakeRead(fr::Part& part, pr::PartRead& read, std::int64_t now);
    void MarkNotAnswering(fr::Part& part, const pr::PartRead& read);
};

void FloorReader::State::ListFloors(fr::Clock::time_point deadline,
                                    const std::function<bool()>& stopRequested, Messages& messages,
                                    bool& ok) {
    std::vector<std::function<void()>> jobs;
    const auto batch = std::make_shared<pr::ReadsOut>();
    for (fr::FloorPath& floor : floors) {
        if (!floor.reading) {
            floor.reading = std::make_shared<pr::ListRead>();
            floor.reading->path = floor.path;
            if (floor.listed) {
                floor.reading->settledLook = floor.parts.settledLook;
            }
            jobs.push_back(pr::Job(returns, batch, floor.reading, &pr::ListOnReader));
        }
    }
    RunAndWait(std::move(jobs), *batch, deadline, stopRequested);
    for (fr::FloorPath& floor : floors) {
        if (!IsBack(floor.reading)) {
            if (fr::Clock::now() - floor.reading->began >= timing.answer) {
                messages.push_back(Utf16ToUtf8(PathText(floor.path)) + ": not answering");
                ok = false;
            }
            continue;
        }
        switch (floor.reading->listing) {
        case FloorListing::AsBefore:
            break;
        case FloorListing::Listed:
            placed = placed && floor.listed && floor.parts == floor.reading->parts;
            floor.parts = std::move(floor.reading->parts);
            floor.listed = true;
            break;
        case FloorListing::Unreadable:
            ok = false; // the parts listed before are read still
            break;
        }
        messages.insert(messages.end(), floor.reading->messages.begin(),
                        floor.reading->messages.end());
        floor.reading.reset();
    }
}

// Puts the parts of each FLOOR's listing in order; a part no longer listed
// stays while it holds a station.
void FloorReader::State::PlaceParts() {
    if (placed) {
        return;
    }
    placed = true;
    std::map<std::u16string, fr::Part> before;
    for (fr::Part& part : parts) {
        std::u16string key = fr::KeyOf(part.kind, part.path);
        before.emplace(std::move(key), std::move(part));
    }
    std::vector<fr::Part> placed;
    const auto place = [&](pr::PartKind kind, const fs::path& path, std::string name,
                           std::size_t floorIndex) {
        const auto found = before.find(fr::KeyOf(kind, path));
        if (found != before.end()) {
            placed.push_back(std::move(found->second));
            before.erase(found);
            return;
        }
        fr::Part part;
        part.kind = kind;
        part.path = path;
        part.name = std::move(name);
        part.floorIndex = floorIndex;
        placed.push_back(std::move(part));
    };
    for (std::size_t i = 0; i < floors.size(); ++i) {
        const fr::FloorPath& floor = floors[i];
        if (!floor.listed) {
            continue;
        }
        if (floor.parts.file) {
            place(pr::PartKind::File, floor.path, "", i);
            continue;
        }
        place(pr::PartKind::Own, floor.path, "", i);
        for (const fs::path& folder : floor.parts.folders) {
            place(pr::PartKind::Folder, folder, FileNameOf(folder), i);
        }
    }
    for (auto& [key, part] : before) {
        if (!part.stations.empty() || part.reading) {
            placed.push_back(std::move(part));
        }
    }
    std::stable_sort(placed.begin(), placed.end(), fr::ShownBefore);
    parts = std::move(placed);
}

void FloorReader::State::ReadParts(std::int64_t now, fr::Clock::time_point deadline,
                                   const std::function<bool()>& stopRequested) {
    std::vector<std::function<void()>> jobs;
    const auto batch = std::make_shared<pr::ReadsOut>();
    for (fr::Part& part : parts) {
        if (part.reading) {
            continue;
        }
        std::shared_ptr<pr::PartRead> read = fr::NextRead(part);
        read->floor = floors[part.floorIndex].parts.floor;
        read->now = now;
        read->beganSeconds = now;
        read->idleSeconds = idleSeconds;
        read->listings = std::move(part.listings);
        read->caches = std::move(part.caches);
        part.reading = read;
        jobs.push_back(pr::Job(returns, batch, read, &pr::ReadOnReader));
    }
    RunAndWait(std::move(jobs), *batch, deadline, stopRequested);
}

// Takes what a read brought back: the stations it found, with their new
// tiles, and those it did not, with their last tiles marked old.
namespace {

// True when a read found the part's stations as they were, all readable:
// the usual quiet read, taken in place. Each station's tile is then the
// one last made from its cache.
bool FoundAsBefore(const fr::Part& part, const pr::PartRead& read) {
    if (!read.ok || read.found.size() != part.stations.size()) {
        return false;
    }
    for (std::size_t i = 0; i < read.found.size(); ++i) {
        if ((read.tiles[i] && read.tiles[i]->state == TileState::Unreadable) || part.awaySince[i] ||
            read.found[i].key != part.stations[i].station.key) {
            return false;
        }
    }
    return true;
}

} // namespace

void FloorReader::State::SetTile(FloorStation& station, Tile tile) {
    if (station.tileVersion != 0 && station.tile == tile) {
        return;
    }
    station.tile = std::move(tile);
    station.tileVersion = ++tileVersions;
}

void FloorReader::State::TakeRead(fr::Part& part, pr::PartRead& read, std::int64_t now) {
    part.listings = std::move(read.listings);
    if (FoundAsBefore(part, read)) {
        for (std::size_t i = 0; i < read.found.size(); ++i) {
            FloorStation& station = part.stations[i];
            station.station = std::move(read.found[i]);
            if (read.tiles[i]) {
                SetTile(station, std::move(*read.tiles[i]));
            }
            station.gained = read.foundCaches[i]->gained;
            station.unitsRead = read.foundCaches[i]->unitsRead;
        }
        part.caches = std::move(read.caches);
        return;
    }
    part.caches = std::move(read.caches);
    std::vector<FloorStation> stations;
    std::vector<std::optional<std::int64_t>> awaySince;
    const auto before = [&part](const std::u16string& key) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < part.stations.size(); ++i) {
            if (part.stations[i].station.key == key) {
                return i;
            }
        }
        return std::nullopt;
    };
    std::vector<bool> found(part.stations.size(), false);
    // `station` as it was shown, or new; `tile` its new one, which an
    // unreadable station shows as its last figures, marked old.
    const auto take = [&](FloorStation station, Tile tile, const std::optional<std::size_t>& last) {
        std::optional<std::int64_t> since;
        if (tile.state == TileState::Unreadable) {
            since = last && part.awaySince[*last] ? *part.awaySince[*last] : now;
            if (last) {
                tile = AwayTile(station.tile, std::move(tile.why), *since);
            }
        }
        SetTile(station, std::move(tile));
        stations.push_back(std::move(station));
        awaySince.push_back(since);
    };
    for (std::size_t i = 0; i < read.found.size(); ++i) {
        const auto last = before(read.found[i].key);
        const StationCache& cache = *read.foundCaches[i];
        FloorStation station;
        if (last) {
            found[*last] = true;
            station = std::move(part.stations[*last]);
        }
        // No tile came back: the one last made from the cache, which the
        // station shows unless it was away.
        const bool shownIsCached =
            last && !part.awaySince[*last] && station.tile.state != TileState::Unreadable;
        Tile tile = read.tiles[i]   ? std::move(*read.tiles[i])
                    : shownIsCached ? station.tile
                                    : CachedTile(cache, now, idleSeconds);
        station.station = std::move(read.found[i]);
        station.gained = cache.gained;
        station.unitsRead = cache.unitsRead;
        take(std::move(station), std::move(tile), last);
    }
    // A station not found: gone, or in a folder that cannot be read, for the
    // read's first problem.
    const Tile gone = UnreadableTile(read.ok                 ? "its log is gone"
                                     : read.messages.empty() ? "its folder cannot be read"
                                                             : read.messages.front());
    for (std::size_t i = 0; i < part.stations.size(); ++i) {
        if (!found[i]) {
            FloorStation station = std::move(part.stations[i]);
            station.unitsRead = 0;
            take(std::move(station), gone, i);
        }
    }
    part.stations = std::move(stations);
    part.awaySince = std::move(awaySince);
}

// The stations of a part whose read has not come back in time: their last
// tiles, marked old; a part never read yet shows as the station its folder
// would be.
void FloorReader::State::MarkNotAnswering(fr::Part& part, const pr::PartRead& read) {
    if (part.stations.empty()) {
        FloorStation station;
        station.station = StationAt(part.name.empty() ? read.floor : part.name, read.floor,
                                    part.path / kLogFileName);
        station.tileVersion = ++tileVersions;
        part.stations.push_back(std::move(station));
        part.awaySince.emplace_back();
    }
    for (std::size_t i = 0; i < part.stations.size(); ++i) {
        std::optional<std::int64_t>& since = part.awaySince[i];
        if (!since) {
            since = read.beganSeconds;
        }
        SetTile(part.stations[i], AwayTile(part.stations[i].tile, "not answering", *since));
        part.stations[i].unitsRead = 0;
    }
}

FloorReader::FloorReader(std::vector<fs::path> paths, std::int64_t idleSeconds, FloorTiming timing)
    : state_(std::make_unique<State>(idleSeconds, timing)) {
    for (fs::path& path : paths) {
        state_->floors.push_back({std::move(path), {}, false, nullptr});
    }
}

FloorReader::~FloorReader() = default;

bool FloorReader::Read(std::int64_t now, const std::function<bool()>& stopRequested,
                       Messages& messages) {
    State& state = *state_;
    const fr::Clock::time_point deadline = fr::Clock::now() + state.timing.wait;
    bool ok = true;
    state.ListFloors(deadline, stopRequested, messages, ok);
    state.PlaceParts();
    state.ReadParts(now, deadline, stopRequested);
    std::vector<std::size_t> stationsOfFloor(state.floors.size(), 0);
    std::vector<bool> floorReading(state.floors.size(), false);
    state.shown.clear();
    for (fr::Part& part : state.parts) {
        if (part.reading && state.IsBack(part.reading)) {
            messages.insert(messages.end(), part.reading->messages.begin(),
                            part.reading->messages.end());
            ok = ok && part.reading->ok;
            state.TakeRead(part, *part.reading, now);
            part.spare = std::move(part.reading);
        } else if (part.reading && fr::Clock::now() - part.reading->began >= state.timing.answer) {
            state.MarkNotAnswering(part, *part.reading);
        }
        stationsOfFloor[part.floorIndex] += part.stations.size();
        floorReading[part.floorIndex] = floorReading[part.floorIndex] || part.reading;
        for (const FloorStation& station : part.stations) {
            state.shown.push_back(&station);
        }
    }
    for (std::size_t i = 0; i < state.floors.size(); ++i) {
        if (state.floors[i].listed && stationsOfFloor[i] == 0 && !floorReading[i]) {
            messages.push_back(Utf16ToUtf8(PathText(state.floors[i].path)) + ": no station found");
        }
    }
    return ok;
}

const std::vector<const FloorStation*>& FloorReader::Stations() const {
    return state_->shown;
}
