#include "report/board/board.h"

#include "report/read/file_lines.h"

#include <algorithm>

namespace {

// Units of the log's start remembered, to tell that the next refresh's log
// still holds them behind the lines it gained.
constexpr std::size_t kHeadCheckUnits = 2048;
// The board reads only the start of a log: small reads.
constexpr std::int64_t kBoardChunkUnits = std::int64_t{1} << 16;

bool IsError(LogLineKind kind) {
    return kind == LogLineKind::Mismatch || kind == LogLineKind::DoubleRead;
}

void CountInChart(Tile& tile, std::int64_t now, const BoardLine& line) {
    if (!line.seconds) {
        return;
    }
    const std::int64_t index = FloorDivide(*line.seconds, kSecondsPerHour) -
                               (FloorDivide(now, kSecondsPerHour) - (kChartHours - 1));
    if (index < 0 || index >= kChartHours) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    if (line.kind == LogLineKind::Accepted) {
        ++tile.goodPerHour[i];
    } else if (IsError(line.kind)) {
        ++tile.errorPerHour[i];
    }
}

// The lines below belong to an older batch.
void NextBatch(StationScan& scan) {
    scan.batchFound = true;
    ++scan.batch;
    scan.batchHasLines = false;
    scan.batchReferenced = false;
    scan.batchReference.clear();
    scan.unresolved = 0; // a batch without an accepted line has no reference
}

void TakeAccepted(StationScan& scan, const BoardLine& line) {
    Tile& tile = scan.tile;
    if (scan.batch == 0 && tile.good == 0) {
        tile.good = line.count;
        tile.reference = line.scan;
    }
    if (!scan.batchReferenced) { // every accepted line of a batch is its reference
        for (std::size_t i = tile.errors.size() - scan.unresolved; i < tile.errors.size(); ++i) {
            tile.errors[i].reference = line.scan;
        }
        scan.unresolved = 0;
        scan.batchReferenced = true;
    }
    if (line.count == 1) { // the first line of its batch
        NextBatch(scan);
    }
}

void TakeError(StationScan& scan, const BoardLine& line, const std::u16string& reference) {
    Tile& tile = scan.tile;
    if (scan.batch == 0 && tile.error == 0) {
        tile.error = line.count;
        tile.lastErrorStamp = line.stamp;
        tile.lastErrorScan = line.scan;
        tile.lastErrorKind = line.kind;
    }
    const bool recent =
        line.seconds && *line.seconds >= scan.now - kErrorTableHours * kSecondsPerHour;
    if (recent && tile.errors.size() < kErrorTableRows) {
        tile.errors.push_back(
            {tile.station, line.stamp, *line.seconds, reference, line.scan, line.kind});
        scan.unresolved += scan.batchReferenced ? 0 : 1;
    }
}

} // namespace

BoardLine MakeBoardLine(std::u16string_view text) {
    const LogLine parsed = ParseLogLine(text);
    BoardLine line;
    line.kind = parsed.kind;
    if (parsed.kind != LogLineKind::Unreadable) {
        line.count = parsed.count;
        line.scan = std::u16string(parsed.scan);
        line.stamp = std::u16string(parsed.stamp);
        line.seconds = StampSeconds(parsed.stamp);
    }
    return line;
}

const char* TileStateName(TileState state) {
    switch (state) {
    case TileState::Unreadable:
        return "unreadable";
    case TileState::Closed:
        return "closed";
    case TileState::Error:
        return "error";
    case TileState::Idle:
        return "idle";
    case TileState::Running:
        return "running";
    }
    return "";
}

StationScan StartStationScan(std::string station, std::int64_t now) {
    StationScan scan;
    scan.now = now;
    scan.tile.station = std::move(station);
    return scan;
}

// Newest first: the current batch is the one of the newest scan line; a
// newest exit line closes it, a newest reset line leaves it empty.
void TakeLine(StationScan& scan, const BoardLine& line) {
    if (line.kind == LogLineKind::Unreadable) {
        return;
    }
    Tile& tile = scan.tile;
    if (line.seconds) {
        scan.chartCovered =
            scan.chartCovered || *line.seconds < scan.now - kChartHours * kSecondsPerHour;
        scan.windowCovered =
            scan.windowCovered || *line.seconds < scan.now - kErrorTableHours * kSecondsPerHour;
    }
    const bool newest = !scan.any;
    scan.any = true;
    if (newest) {
        tile.last = line.stamp;
        if (line.kind == LogLineKind::Exit) {
            tile.state = TileState::Closed;
            return;
        }
    }
    CountInChart(tile, scan.now, line);
    if (line.kind == LogLineKind::Reset || line.kind == LogLineKind::Exit) {
        if (scan.batch == 0 && !scan.batchHasLines) {
            tile.batchStarted = line.stamp; // a batch with no scan yet
        }
        NextBatch(scan);
        return;
    }
    if (scan.batch == 0) {
        tile.batchStarted = line.stamp; // the oldest line of the batch so far
    }
    scan.batchHasLines = true;
    if (line.kind == LogLineKind::Accepted) {
        scan.batchReference = line.scan;
        TakeAccepted(scan, line);
    } else {
        TakeError(scan, line, scan.batchReferenced ? scan.batchReference : std::u16string());
    }
}

bool HasEnough(const StationScan& scan) {
    const bool errorsComplete = scan.tile.errors.size() >= kErrorTableRows;
    return scan.batchFound && scan.unresolved == 0 && (scan.windowCovered || errorsComplete) &&
           scan.chartCovered;
}

Tile FinishTile(const StationScan& scan, std::int64_t idleSeconds) {
    Tile tile = scan.tile;
    if (tile.state == TileState::Closed) {
        return tile;
    }
    const auto last = StampSeconds(tile.last);
    if (tile.error > 0) {
        tile.state = TileState::Error;
    } else if (!scan.any || (last && scan.now - *last >= idleSeconds)) {
        tile.state = TileState::Idle;
    } else {
        tile.state = TileState::Running;
    }
    return tile;
}

namespace {

// Takes the lines of a newest-first file from its start, keeping each, until
// the board has enough.
bool TakeForwards(FileLines& lines, StationScan& scan, std::vector<BoardLine>& kept,
                  std::string& error) {
    std::u16string_view text;
    while (!HasEnough(scan) && lines.NextForwards(text, error)) {
        kept.push_back(MakeBoardLine(text));
        TakeLine(scan, kept.back());
    }
    return error.empty();
}

// True when the log still holds, behind what it gained, the start the cache
// remembers: it only grew at its start, as between two archives.
bool OnlyGainedAtItsStart(const StationCache& cache, const FileLines& log) {
    if (cache.logUnits < 0 || log.Units() < cache.logUnits) {
        return false;
    }
    const std::int64_t gained = log.Units() - cache.logUnits;
    std::vector<char16_t> units(cache.head.size() + 1);
    const std::int64_t from = gained > 0 ? gained - 1 : 0;
    const std::size_t count = cache.head.size() + (gained > 0 ? 1 : 0);
    if (!log.ReadUnits(from, units.data(), count)) {
        return false;
    }
    const char16_t* old = units.data() + (gained > 0 ? 1 : 0);
    return (gained == 0 || units[0] == u'\n') &&
           std::equal(cache.head.begin(), cache.head.end(), old);
}

void RememberHead(StationCache& cache, const FileLines& log) {
    cache.logUnits = log.Units();
    cache.head.assign(
        static_cast<std::size_t>(std::min<std::int64_t>(log.Units(), kHeadCheckUnits)), u'\0');
    if (!log.ReadUnits(0, cache.head.data(), cache.head.size())) {
        cache.logUnits = -1; // read it whole next time
    }
}

// The log (or the journal that replaces it), then the archives if the board
// needs more: only the lines the log gained when the cache still holds.
bool TakeLogAndArchives(StationCache& cache, FileLines* log, const Station& station,
                        StationScan& scan, std::string& error) {
    std::vector<BoardLine> kept;
    bool incremental = log != nullptr && OnlyGainedAtItsStart(cache, *log);
    if (log != nullptr) {
        log->SetChunkUnits(kBoardChunkUnits);
        if (incremental) {
            log->ReadOnlyFirst(log->Units() - cache.logUnits);
        }
        if (!TakeForwards(*log, scan, kept, error)) {
            return false;
        }
        cache.unitsRead = static_cast<std::uint64_t>(log->UnitsTaken());
        RememberHead(cache, *log);
    } else {
        cache.logUnits = -1;
        cache.head.clear();
    }
    if (incremental) {
        for (const BoardLine& line : cache.logLines) {
            if (HasEnough(scan)) {
                break;
            }
            TakeLine(scan, line);
            kept.push_back(line);
        }
    } else {
        for (auto archive = station.archives.rbegin();
             archive != station.archives.rend() && !HasEnough(scan); ++archive) {
            FileLines lines;
            lines.SetChunkUnits(kBoardChunkUnits);
            if (!lines.Open(archive->u16string(), error) ||
                !TakeForwards(lines, scan, kept, error)) {
                error = FileNameOf(*archive) + ": " + error;
                return false;
            }
            cache.unitsRead += static_cast<std::uint64_t>(lines.UnitsTaken());
        }
    }
    cache.logLines = std::move(kept);
    return true;
}

Tile UnreadableTile(const Station& station, std::string reason) {
    Tile tile;
    tile.station = station.name;
    tile.state = TileState::Unreadable;
    tile.reason = std::move(reason);
    return tile;
}

} // namespace

Tile RefreshStation(StationCache& cache, const Station& station, std::int64_t now,
                    std::int64_t idleSeconds) {
    StationScan scan = StartStationScan(station.name, now);
    cache.unitsRead = 0;
    std::vector<LogPartLines> parts;
    std::string error;
    if (!OpenLogParts(station.log.u16string(), parts, error)) {
        cache = StationCache{};
        return UnreadableTile(station, error);
    }
    FileLines* log = nullptr;
    for (LogPartLines& part : parts) {
        if (part.part.order == LineOrder::NewestFirst) {
            log = &part.lines;
            break;
        }
        std::u16string_view text; // waiting lines: few, read whole each time
        while (part.lines.NextBackwards(text, error)) {
            TakeLine(scan, MakeBoardLine(text));
        }
        if (!error.empty()) {
            cache = StationCache{};
            return UnreadableTile(station, error);
        }
    }
    if (!TakeLogAndArchives(cache, log, station, scan, error)) {
        cache = StationCache{};
        return UnreadableTile(station, error.empty() ? "a read failed" : error);
    }
    return FinishTile(scan, idleSeconds);
}
