// Finding a floor's stations in its folders.
#include "floor/stations.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "eventlog/contract/log_files.h"
#include "eventlog/contract/log_format.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string OwnName(const fs::path& folder) {
    fs::path whole = fs::absolute(folder).lexically_normal();
    if (whole.filename().empty()) {
        whole = whole.parent_path();
    }
    return FileNameOf(whole);
}

// Lists `folder` by the file layer, sorted by name; false with the
// system's words for why when it cannot be read.
bool ListFolder(const fs::path& folder, std::vector<FolderListings::Entry>& entries,
                std::string& error) {
    std::vector<FolderEntry> found;
    if (!ListFolderEntries(PathText(folder), found, error)) {
        return false;
    }
    entries.reserve(found.size());
    for (FolderEntry& entry : found) {
        entries.push_back({folder / TextPath(entry.name), std::move(entry.name), entry.folder});
    }
    // By name: every entry is `folder` joined with its name, so the whole
    // paths sort as the names do, without a name made for each comparison.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path.native() < b.path.native(); });
    return true;
}

// True when `look`, of a folder, is settled: a later change would show in it.
bool Settled(const PathStatus& look) {
    return look.exists && SettledBy(look, FileClockNowNs());
}

// What `folder` holds: as listed last time, when it looks the same and its
// look is settled, else listed now. The listing is kept in `next`; `settled`
// tells the look when it was settled.
const std::vector<FolderListings::Entry>* ListedFolder(const fs::path& folder, FolderListings* last,
                                                       FolderListings* next,
                                                       std::vector<FolderListings::Entry>& listed,
                                                       std::optional<PathStatus>& settled,
                                                       std::string& error) {
    if (next == nullptr) {
        return ListFolder(folder, listed, error) ? &listed : nullptr;
    }
    std::u16string key = PathText(folder);
    const PathStatus look = StatPath(key);
    const bool lookSettled = Settled(look);
    if (lookSettled) {
        settled = look;
    }
    if (last != nullptr && lookSettled) {
        const auto found = last->byFolder.find(key);
        if (found != last->byFolder.end() && found->second.look == look) {
            auto& kept = next->byFolder[std::move(key)] = std::move(found->second);
            return &kept.entries;
        }
    }
    if (!ListFolder(folder, listed, error)) {
        return nullptr;
    }
    auto& kept = next->byFolder[std::move(key)] = {look, std::move(listed)};
    return &kept.entries;
}

// Searches `folder` (named `name` in the report) and, with `depth` All, its
// subfolders, sorted by name, depth first.
bool SearchFolder(const fs::path& folder, const std::string& name, SearchDepth depth,
                  std::vector<Station>& stations, Messages& messages, FolderListings* last,
                  FolderListings* next) {
    std::vector<FolderListings::Entry> listed;
    std::optional<PathStatus> settled;
    std::string error;
    const auto* found = ListedFolder(folder, last, next, listed, settled, error);
    if (found == nullptr) {
        messages.push_back(Utf16ToUtf8(PathText(folder)) + ": cannot be read (" + error + ")");
        return false;
    }
    const std::vector<FolderListings::Entry>& entries = *found;
    static const fs::path logName = TextPath(kLogFileName);
    Station station = StationAt(name, {}, folder / logName);
    station.settledFolder = settled;
    bool logged = false;
    for (const auto& entry : entries) {
        if (IsArchiveFileName(entry.name)) {
            station.archives.push_back(entry.path);
        }
        logged = logged || HoldsLogLines(entry.name);
    }
    if (logged || !station.archives.empty()) {
        stations.push_back(std::move(station));
    }
    bool ok = true;
    for (const auto& entry : entries) {
        if (entry.folder && depth == SearchDepth::All) {
            const std::string sub = Utf16ToUtf8(entry.name);
            ok = SearchFolder(entry.path, name.empty() ? sub : name + "/" + sub, depth, stations,
                              messages, last, next) &&
                 ok;
        }
    }
    return ok;
}

// What a FLOOR given is; nothing, with a message, when it is not there.
std::optional<PathStatus> FloorStatus(const fs::path& path, Messages& messages) {
    const PathStatus status = StatPath(PathText(path));
    if (!status.exists) {
        messages.push_back(Utf16ToUtf8(PathText(path)) + ": no such file or folder");
        return std::nullopt;
    }
    return status;
}

// The FLOOR of a log file given: the folder it lies in.
std::string FloorOfLogFile(const fs::path& path) {
    return OwnName(fs::absolute(path).parent_path());
}

} // namespace

Station StationAt(std::string name, std::string floor, fs::path log) {
    Station station;
    station.name = std::move(name);
    station.floor = std::move(floor);
    station.key = PathText(log);
    station.log = std::move(log);
    return station;
}

std::string FileNameOf(const fs::path& path) {
    return Utf16ToUtf8(PathText(path.filename()));
}

bool FindStations(const fs::path& path, std::vector<Station>& stations, Messages& messages,
                  FolderListings* listings) {
    const auto status = FloorStatus(path, messages);
    if (!status) {
        return false;
    }
    if (!status->folder) {
        const std::string floor = FloorOfLogFile(path);
        stations.push_back(StationAt(floor, floor, path));
        return true;
    }
    const std::size_t before = stations.size();
    const bool ok =
        FindStationsIn(path, "", OwnName(path), SearchDepth::All, stations, messages, listings);
    if (ok && stations.size() == before) {
        messages.push_back(Utf16ToUtf8(PathText(path)) + ": no station found");
    }
    return ok;
}

bool FindStationsIn(const fs::path& folder, const std::string& name, const std::string& floor,
                    SearchDepth depth, std::vector<Station>& stations, Messages& messages,
                    FolderListings* listings) {
    const std::size_t before = stations.size();
    FolderListings next;
    const bool ok =
        SearchFolder(folder, name, depth, stations, messages, listings, listings ? &next : nullptr);
    if (listings != nullptr) {
        *listings = std::move(next);
    }
    for (std::size_t i = before; i < stations.size(); ++i) {
        stations[i].floor = floor;
        if (stations[i].name.empty()) {
            stations[i].name = floor;
        }
    }
    return ok;
}

FloorListing ListFloor(const fs::path& path, const std::optional<PathStatus>& settledLook,
                       FloorParts& parts, Messages& messages) {
    const auto status = FloorStatus(path, messages);
    if (!status) {
        return FloorListing::Unreadable;
    }
    if (!status->folder) {
        parts = FloorParts{};
        parts.floor = FloorOfLogFile(path);
        parts.file = true;
        return FloorListing::Listed;
    }
    // Taken before listing: a change made while listing shows next time.
    const PathStatus look = StatPath(PathText(path));
    const bool lookSettled = Settled(look);
    if (lookSettled && settledLook == look) {
        return FloorListing::AsBefore;
    }
    std::string error;
    std::vector<FolderListings::Entry> entries;
    if (!ListFolder(path, entries, error)) {
        messages.push_back(Utf16ToUtf8(PathText(path)) + ": cannot be read (" + error + ")");
        return FloorListing::Unreadable;
    }
    parts = FloorParts{};
    parts.floor = OwnName(path);
    for (auto& entry : entries) {
        if (entry.folder) {
            parts.folders.push_back(std::move(entry.path));
        }
    }
    if (lookSettled) {
        parts.settledLook = look;
    }
    return FloorListing::Listed;
}

std::vector<std::string> UniqueStationNames(const std::vector<FoundName>& found) {
    std::map<std::string, std::set<std::string>> floorsOf;
    for (const FoundName& station : found) {
        floorsOf[station.name].insert(station.floor);
    }
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const FoundName& station : found) {
        const bool clashes = floorsOf.at(station.name).size() > 1 && station.name != station.floor;
        names.push_back(clashes ? station.floor + "/" + station.name : station.name);
    }
    std::map<std::string, int> counts; // how many stations bear each name
    for (const std::string& name : names) {
        ++counts[name];
    }
    // Every name given so far, and found: a number is never that of
    // another station, nor one given to a station before.
    std::set<std::string> taken(names.begin(), names.end());
    std::map<std::string, int> next; // the number to try next, by name
    for (std::string& name : names) {
        if (counts.at(name) > 1 && ++next[name] > 1) {
            std::string numbered;
            for (int& n = next[name];; ++n) {
                numbered = name + "~" + std::to_string(n);
                if (taken.count(numbered) == 0) {
                    break;
                }
            }
            taken.insert(numbered);
            name = numbered;
        }
    }
    return names;
}

void MakeStationNamesUnique(std::vector<Station>& stations) {
    std::vector<FoundName> found;
    found.reserve(stations.size());
    for (const Station& station : stations) {
        found.push_back({station.name, station.floor});
    }
    std::vector<std::string> names = UniqueStationNames(found);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        stations[i].name = std::move(names[i]);
    }
}
