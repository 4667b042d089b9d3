// A station's refresh: its files looked at, read when they changed.
#include "board/tiles/station_cache.h"

#include "batches/station_reader.h"
#include "board/tiles/station_scan.h"

#include <algorithm>

namespace {

// Units of the log's start remembered, to tell that the next refresh's log
// still holds them behind the lines it gained.
constexpr std::size_t kHeadCheckUnits = 2048;
// A log that gained more than this since the last refresh is read anew, as
// far back as the board needs, instead of taking all it gained.
constexpr std::int64_t kLargestGainUnits = std::int64_t{1} << 20;

// FNV-1a over a log's first units: what the cache keeps of them, 8 bytes
// in place of 4 KB a station. Only a log that was replaced or edited, not
// one that grew at its start, must tell apart; by chance one in 2^64 would not.
std::uint64_t HeadHash(const char16_t* units, std::size_t count) {
    constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    constexpr unsigned kBitsPerByte = 8;
    constexpr std::uint64_t kByte = 0xFF;
    std::uint64_t hash = kOffsetBasis;
    for (std::size_t i = 0; i < count; ++i) {
        for (const unsigned shift : {0U, kBitsPerByte}) {
            hash = (hash ^ ((static_cast<std::uint64_t>(units[i]) >> shift) & kByte)) * kPrime;
        }
    }
    return hash;
}

// True when the log still holds, behind what it gained, the start the cache
// remembers: it only grew at its start, as between two archives.
bool OnlyGainedAtItsStart(const StationCache& cache, const FileLines& log) {
    if (cache.logUnits < 0 || log.Units() < cache.logUnits ||
        log.Units() - cache.logUnits > kLargestGainUnits) {
        return false;
    }
    const std::int64_t gained = log.Units() - cache.logUnits;
    std::vector<char16_t> units(cache.headUnits + 1);
    const std::int64_t from = gained > 0 ? gained - 1 : 0;
    const std::size_t count = cache.headUnits + (gained > 0 ? 1 : 0);
    if (!log.ReadUnits(from, units.data(), count)) {
        return false;
    }
    const char16_t* old = units.data() + (gained > 0 ? 1 : 0);
    return (gained == 0 || units[0] == u'\n') && HeadHash(old, cache.headUnits) == cache.headHash;
}

void RememberHead(StationCache& cache, const FileLines& log) {
    cache.logUnits = log.Units();
    cache.headUnits =
        static_cast<std::size_t>(std::min<std::int64_t>(log.Units(), kHeadCheckUnits));
    std::vector<char16_t> units(cache.headUnits);
    if (!log.ReadUnits(0, units.data(), units.size())) {
        cache.logUnits = -1; // read it whole next time
    }
    cache.headHash = HeadHash(units.data(), units.size());
}

// Takes the lines the log gained at its start into the summary, oldest
// first, and counts them.
bool TakeGained(StationCache& cache, StationReader& reader) {
    const std::int64_t units = reader.Log()->Units() - cache.logUnits;
    return reader.ReadGainedLines(units, cache.summary.batches,
                                  [&](const StationLine& line, const TakenInto& batch) {
                                      TakeRuledLine(cache.summary, line, batch);
                                      if (const auto kind = CountedKindOf(line.kind)) {
                                          ++cache.gained[static_cast<std::size_t>(*kind)];
                                      }
                                  });
}

// Reads the log (or the journal that replaces it), then the archives, newest
// line first, as far back as the board needs; the summary is made of those
// lines, oldest first.
bool ReadAnew(StationCache& cache, StationReader& reader, std::int64_t now) {
    StationScan scan = StartStationScan(now);
    StationSummary summary;
    const auto more = [&](const LineRead& line) {
        TakeLine(scan, line);
        return !HasEnough(scan);
    };
    if (!reader.ReadCurrentBatches(more, summary.batches,
                                   [&](const StationLine& line, const TakenInto& batch) {
                                       TakeRuledLine(summary, line, batch);
                                   })) {
        return false;
    }
    cache.summary = std::move(summary);
    return true;
}

// A station that cannot be read is looked at anew next time. What was read
// of it stays: once it can be read again, the lines its log gained
// meanwhile are counted, once.
void Forget(StationCache& cache) {
    cache.tileUntil = 0;
    cache.settledLook.reset();
    cache.folder.reset();
    cache.archives.clear();
}

// The tile of what the cache holds, remembered as the last made from it.
Tile RememberedTile(StationCache& cache, std::int64_t now, std::int64_t idleSeconds) {
    Tile tile = CachedTile(cache, now, idleSeconds);
    cache.tileMade = now;
    cache.tileUntil = TileStaysUntil(tile, now, idleSeconds);
    return tile;
}

} // namespace

// The station's tile from what the cache holds: the summary of the log's
// lines, then the lines waiting beside it, which are newer than all of it
// and reach the summary once they are in the log.
Tile CachedTile(const StationCache& cache, std::int64_t now, std::int64_t idleSeconds) {
    if (cache.waiting.empty()) {
        return SummaryTile(cache.summary, now, idleSeconds);
    }
    StationSummary summary = cache.summary;
    for (auto line = cache.waiting.rbegin(); line != cache.waiting.rend(); ++line) {
        TakeNewerLine(summary, *line);
    }
    return SummaryTile(summary, now, idleSeconds);
}

std::optional<Tile> RefreshStation(StationCache& cache, const Station& station, std::int64_t now,
                                   std::int64_t idleSeconds) {
    cache.unitsRead = 0;
    // Taken before reading: a change made while reading shows next time.
    // Named in a room of the reader's own, kept: a quiet refresh of a big
    // floor looks at these files and does little else.
    thread_local LogFiles files;
    NameLogFilesBeside(station.key, files);
    const bool sameFolder = cache.settledLook && station.settledFolder && cache.folder &&
                            *cache.folder == *station.settledFolder;
    const LogFilesLook look =
        sameFolder ? LookAgainAtLogFiles(files, *cache.settledLook) : LookAtLogFiles(files);
    if (cache.settledLook && *cache.settledLook == look && cache.archives == station.archives) {
        cache.folder = station.settledFolder;
        if (now >= cache.tileMade && now < cache.tileUntil) {
            return std::nullopt;
        }
        return RememberedTile(cache, now, idleSeconds);
    }
    cache.settledLook.reset();
    cache.folder.reset();
    StationReader reader(station, LineSeconds::Read);
    cache.waiting.clear(); // newest first: few, read whole each time
    const auto wait = [&](const LineRead& line) {
        cache.waiting.push_back(KeepLine(line));
        return true;
    };
    if (!reader.OpenLog() || !reader.ReadWaitingNewestFirst(wait)) {
        Forget(cache);
        return UnreadableTile(reader.Problems().front());
    }
    FileLines* log = reader.Log();
    const bool gainedOnly = log != nullptr && OnlyGainedAtItsStart(cache, *log);
    const bool read = gainedOnly ? TakeGained(cache, reader) : ReadAnew(cache, reader, now);
    cache.unitsRead = reader.UnitsRead();
    if (!read) {
        Forget(cache);
        return UnreadableTile(reader.Problems().front());
    }
    if (log == nullptr) {
        cache.logUnits = -1;
        cache.headUnits = 0;
    } else if (!gainedOnly || log->Units() != cache.logUnits) {
        RememberHead(cache, *log);
    }
    if (LookSettled(look, FileClockNowNs())) {
        cache.settledLook = look;
        cache.archives = station.archives;
        cache.folder = station.settledFolder;
    }
    return RememberedTile(cache, now, idleSeconds);
}
