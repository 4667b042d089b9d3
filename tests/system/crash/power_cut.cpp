// Builds the disk states of a power cut from what a MemoryFiles remembers.
#include "tests/system/crash/power_cut.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kSectorBytes = 512;
constexpr std::int64_t kPageBytes = 4096;
// A megabyte written at once has 2,048 sector boundaries: a few of them,
// evenly spread and always the first and the last, stand for all.
constexpr std::size_t kCutsPerFile = 6;
// Each of this many files with unflushed data may lose, keep or cut its own
// (3^3 states); with more, each only loses or keeps it (2^n states). A
// fold's moment has the waiting file, the one being folded and the new log.
constexpr std::size_t kFilesCutOnTheirOwn = 3;
constexpr std::size_t kFilesLostOnTheirOwn = 6;

// Where the unflushed changes of a file stop: the first `whole` of them
// reached the disk, and `partial` bytes of the next (none when -1).
struct CutPoint {
    std::size_t whole = 0;
    std::int64_t partial = -1;
};

void Apply(std::string& data, const DataChange& change, std::int64_t bytes, bool zeros) {
    if (change.cutTo >= 0) {
        data.resize(static_cast<std::size_t>(change.cutTo), '\0');
        return;
    }
    const auto end = static_cast<std::size_t>(change.offset + bytes);
    if (data.size() < end) {
        data.resize(end, '\0');
    }
    if (zeros) {
        std::fill(data.begin() + change.offset, data.begin() + static_cast<std::ptrdiff_t>(end),
                  '\0');
    } else {
        std::memcpy(data.data() + change.offset, change.bytes->data(),
                    static_cast<std::size_t>(bytes));
    }
}

std::int64_t SizeOf(const DataChange& change) {
    return change.bytes ? static_cast<std::int64_t>(change.bytes->size()) : 0;
}

Bytes DataAt(const MemoryFile& file, CutPoint cut, bool zeros) {
    if (file.unflushed.empty()) {
        return file.data;
    }
    std::string data = *file.flushedData;
    for (std::size_t i = 0; i < cut.whole && i < file.unflushed.size(); ++i) {
        const DataChange& change = file.unflushed[i];
        Apply(data, change, SizeOf(change), zeros);
    }
    if (cut.partial >= 0 && cut.whole < file.unflushed.size()) {
        Apply(data, file.unflushed[cut.whole], cut.partial, zeros);
    }
    return std::make_shared<const std::string>(std::move(data));
}

// Every place the unflushed changes could stop at a boundary of `unit`
// bytes: between two changes, or inside a write at a boundary of the file.
std::vector<CutPoint> CutPoints(const MemoryFile& file, std::int64_t unit) {
    std::vector<CutPoint> points;
    for (std::size_t i = 0; i < file.unflushed.size(); ++i) {
        points.push_back({i, -1});
        const DataChange& change = file.unflushed[i];
        const auto end = change.offset + SizeOf(change);
        for (std::int64_t boundary = (change.offset / unit + 1) * unit; boundary < end;
             boundary += unit) {
            points.push_back({i, boundary - change.offset});
        }
    }
    points.push_back({file.unflushed.size(), -1});
    if (points.size() <= kCutsPerFile) {
        return points;
    }
    std::vector<CutPoint> spread;
    for (std::size_t k = 0; k < kCutsPerFile; ++k) {
        spread.push_back(points[k * (points.size() - 1) / (kCutsPerFile - 1)]);
    }
    return spread;
}

std::map<std::string, int> NamesAfter(const MemoryFiles& files, std::size_t changes) {
    std::map<std::string, int> names = files.flushedNames;
    for (std::size_t i = 0; i < changes; ++i) {
        const NameChange& change = files.nameChanges[i];
        if (!change.from.empty()) {
            names.erase(change.from);
        }
        if (!change.to.empty()) {
            names[change.to] = change.file;
        }
    }
    return names;
}

// The disk with `names`, each file's data chosen by `data`.
template <typename DataOf>
CutState Disk(std::string model, const MemoryFiles& files, const std::map<std::string, int>& names,
              DataOf data) {
    CutState state{std::move(model), {}};
    for (const auto& [path, file] : names) {
        state.contents[path] = data(files.files.at(file));
    }
    return state;
}

Bytes Lost(const MemoryFile& file) {
    return file.flushedData;
}

Bytes Kept(const MemoryFile& file) {
    return file.data;
}

void AddCuts(std::vector<CutState>& states, const MemoryFiles& files, std::int64_t unit,
             const char* name) {
    std::size_t most = 0;
    for (const auto& [path, file] : files.names) {
        most = std::max(most, CutPoints(files.files.at(file), unit).size());
    }
    for (std::size_t k = 1; k + 1 < most; ++k) { // the first and the last are "lost" and "kept"
        states.push_back(Disk(std::string("names as at the cut, unflushed data cut at ") + name +
                                  " boundary " + std::to_string(k),
                              files, files.names, [&](const MemoryFile& file) {
                                  const auto points = CutPoints(file, unit);
                                  return DataAt(file, points[std::min(k, points.size() - 1)],
                                                false);
                              }));
    }
}

// What one file keeps of its unflushed data when files go their own ways.
enum class OwnWay { Lost, Kept, CutInItsLastWrite };

const char* OwnWayName(OwnWay way) {
    switch (way) {
    case OwnWay::Lost:
        return "lost";
    case OwnWay::Kept:
        return "kept";
    case OwnWay::CutInItsLastWrite:
        return "cut in its last write";
    }
    return "";
}

// Its changes up to the middle of the last one, on a 2-byte boundary: a
// line torn part way.
Bytes CutInLastWrite(const MemoryFile& file) {
    const std::size_t last = file.unflushed.size() - 1;
    const std::int64_t half = SizeOf(file.unflushed[last]) / 2 / 2 * 2;
    return DataAt(file, {last, half}, false);
}

// Every combination of ways for the files that have unflushed data, the
// names as at the cut.
void AddOwnWays(std::vector<CutState>& states, const MemoryFiles& files) {
    std::vector<std::string> changing;
    for (const auto& [path, number] : files.names) {
        if (!files.files.at(number).unflushed.empty()) {
            changing.push_back(path);
        }
    }
    if (changing.size() < 2 || changing.size() > kFilesLostOnTheirOwn) {
        return; // one file alone: the models above have each of its ways
    }
    const std::size_t ways = changing.size() <= kFilesCutOnTheirOwn ? 3 : 2;
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < changing.size(); ++i) {
        combinations *= ways;
    }
    for (std::size_t combination = 0; combination < combinations; ++combination) {
        CutState state =
            Disk("names as at the cut, each file on its own:", files, files.names, Kept);
        std::size_t rest = combination;
        for (const std::string& path : changing) {
            const auto way = static_cast<OwnWay>(rest % ways);
            rest /= ways;
            const MemoryFile& file = files.files.at(files.names.at(path));
            state.contents[path] = way == OwnWay::Lost   ? Lost(file)
                                   : way == OwnWay::Kept ? Kept(file)
                                                         : CutInLastWrite(file);
            state.model += " " + path + " " + OwnWayName(way);
        }
        states.push_back(std::move(state));
    }
}

// Every file's unflushed data kept, but for one write of `path` of which a
// later sector reached the disk and the one before it did not: the file's
// size covers both, so the lost sector reads as zeros, a torn page.
void AddTears(std::vector<CutState>& states, const MemoryFiles& files) {
    for (const auto& [path, number] : files.names) {
        const MemoryFile& torn = files.files.at(number);
        std::size_t tears = 0;
        for (const DataChange& change : torn.unflushed) {
            const std::int64_t boundary = (change.offset / kSectorBytes + 1) * kSectorBytes;
            if (change.cutTo >= 0 || boundary >= change.offset + SizeOf(change) ||
                tears++ == kCutsPerFile) {
                continue;
            }
            std::string data = *torn.data;
            std::fill(data.begin() + change.offset, data.begin() + boundary, '\0');
            CutState state =
                Disk("names as at the cut, unflushed data kept but the sector before " +
                         std::to_string(boundary) + " of " + path + " read as zeros",
                     files, files.names, Kept);
            state.contents[path] = std::make_shared<const std::string>(std::move(data));
            state.inOrder = false;
            states.push_back(std::move(state));
        }
    }
}

} // namespace

std::vector<CutState> PowerCutStates(const MemoryFiles& files) {
    std::vector<CutState> states;
    states.push_back(Disk("names as at the cut, unflushed data lost", files, files.names, Lost));
    states.push_back(Disk("names as at the cut, unflushed data kept", files, files.names, Kept));
    states.push_back(Disk("names as at the cut, unflushed data read as zeros", files, files.names,
                          [](const MemoryFile& file) {
                              return DataAt(file, {file.unflushed.size(), -1}, true);
                          }));
    AddCuts(states, files, kSectorBytes, "a 512-byte");
    AddCuts(states, files, kPageBytes, "a 4-KiB");
    AddOwnWays(states, files);
    AddTears(states, files);
    for (std::size_t kept = 0; kept < files.nameChanges.size(); ++kept) {
        const auto names = NamesAfter(files, kept);
        const std::string model = "the last " + std::to_string(files.nameChanges.size() - kept) +
                                  " name changes since the folder's flush lost, unflushed data ";
        states.push_back(Disk(model + "lost", files, names, Lost));
        states.push_back(Disk(model + "kept", files, names, Kept));
    }
    return states;
}
