#include "board/tiles/tile.h"

#include "base/path_text.h"
#include "eventlog/file_lines.h"

#include <algorithm>
#include <iterator>

namespace {

// Units of the log's start remembered, to tell that the next refresh's log
// still holds them behind the lines it gained.
constexpr std::size_t kHeadCheckUnits = 2048;
// The board reads only the start of a log: small reads.
constexpr std::int64_t kBoardChunkUnits = std::int64_t{1} << 16;
// A log that gained more than this since the last refresh is read anew, as
// far back as the board needs, instead of taking all it gained.
constexpr std::int64_t kLargestGainUnits = std::int64_t{1} << 20;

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
        for (std::size_t i = scan.errors.size() - scan.unresolved; i < scan.errors.size(); ++i) {
            scan.errors[i].reference = line.scan;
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
    if (recent && scan.errors.size() < kErrorTableRows) {
        scan.errors.push_back(
            {tile.station, line.stamp, *line.seconds, reference, line.scan, line.kind});
        scan.unresolved += scan.batchReferenced ? 0 : 1;
    }
}

} // namespace

const std::vector<ErrorEntry> ErrorTable::kNone;

ErrorTable::ErrorTable(std::vector<ErrorEntry> rows)
    : rows_(rows.empty() ? nullptr
                         : std::make_shared<const std::vector<ErrorEntry>>(std::move(rows))) {}

ErrorTable::ErrorTable(std::initializer_list<ErrorEntry> rows)
    : ErrorTable(std::vector<ErrorEntry>(rows)) {}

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

std::int64_t FirstChartHour(std::int64_t now) {
    return FloorDivide(now, kSecondsPerHour) - (kChartHours - 1);
}

StationScan StartStationScan(std::string station, std::int64_t now) {
    StationScan scan;
    scan.now = now;
    scan.tile.station = std::move(station);
    scan.tile.firstChartHour = FirstChartHour(now);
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
    const bool errorsComplete = scan.errors.size() >= kErrorTableRows;
    return scan.batchFound && scan.unresolved == 0 && (scan.windowCovered || errorsComplete) &&
           scan.chartCovered;
}

Tile FinishTile(const StationScan& scan, std::int64_t idleSeconds) {
    Tile tile = scan.tile;
    tile.errors = ErrorTable(scan.errors);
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

TileState StateOf(bool closed, std::int64_t error, bool any, const std::u16string& last,
                  std::int64_t now, std::int64_t idleSeconds) {
    if (closed) {
        return TileState::Closed;
    }
    const auto lastSeconds = StampSeconds(last);
    if (error > 0) {
        return TileState::Error;
    }
    if (!any || (lastSeconds && now - *lastSeconds >= idleSeconds)) {
        return TileState::Idle;
    }
    return TileState::Running;
}

// Counts a good or error line in its hour; hours that no chart can show any
// more are let go.
void CountInHours(StationSummary& summary, const BoardLine& line) {
    const bool good = line.kind == LogLineKind::Accepted;
    if (!line.seconds || !(good || IsError(line.kind))) {
        return;
    }
    const std::int64_t hour = FloorDivide(*line.seconds, kSecondsPerHour);
    auto& hours = summary.hours;
    auto bucket =
        std::find_if(hours.rbegin(), hours.rend(), [hour](const auto& h) { return h[0] <= hour; });
    if (bucket == hours.rend() || (*bucket)[0] != hour) {
        bucket = std::make_reverse_iterator(hours.insert(bucket.base(), {hour, 0, 0}) + 1);
    }
    ++(*bucket)[good ? 1 : 2];
    const std::int64_t newest = hours.back()[0];
    hours.erase(hours.begin(), std::find_if(hours.begin(), hours.end(), [newest](const auto& h) {
                    return h[0] > newest - kChartHours;
                }));
}

void TakeNewerAccepted(StationSummary& summary, const BoardLine& line) {
    BatchFigures& batch = summary.batch;
    if (line.count == 1) { // the first line of a batch
        batch = BatchFigures{};
    }
    if (!batch.hasLines) {
        batch.started = line.stamp;
        batch.hasLines = true;
    }
    batch.good = line.count;
    batch.reference = line.scan;
    // Errors since the last accepted line are named by the nearest newer one.
    if (batch.errorsSinceAccepted > 0) {
        std::vector<ErrorEntry> errors = summary.errors.Rows();
        for (std::size_t i = 0; i < batch.errorsSinceAccepted && i < errors.size(); ++i) {
            errors[i].reference = line.scan;
        }
        summary.errors = ErrorTable(std::move(errors));
    }
    batch.errorsSinceAccepted = 0;
}

void TakeNewerError(StationSummary& summary, const std::string& station, const BoardLine& line) {
    BatchFigures& batch = summary.batch;
    if (!batch.hasLines) {
        batch.started = line.stamp;
        batch.hasLines = true;
    }
    batch.error = line.count;
    batch.lastErrorStamp = line.stamp;
    batch.lastErrorScan = line.scan;
    batch.lastErrorKind = line.kind;
    if (!line.seconds) {
        return; // a line without its time is in no table
    }
    std::vector<ErrorEntry> errors;
    errors.reserve(kErrorTableRows);
    errors.push_back({station, line.stamp, *line.seconds, batch.reference, line.scan, line.kind});
    const std::size_t older = std::min(summary.errors.size(), kErrorTableRows - 1);
    errors.insert(errors.end(), summary.errors.begin(), summary.errors.begin() + older);
    summary.errors = ErrorTable(std::move(errors));
    ++batch.errorsSinceAccepted;
}

} // namespace

void TakeNewerLine(StationSummary& summary, const std::string& station, const BoardLine& line) {
    if (line.kind == LogLineKind::Unreadable) {
        return;
    }
    summary.any = true;
    summary.last = line.stamp;
    summary.closed = line.kind == LogLineKind::Exit;
    CountInHours(summary, line);
    switch (line.kind) {
    case LogLineKind::Exit:
        summary.closedBatch = summary.batch;
        [[fallthrough]];
    case LogLineKind::Reset:
        summary.batch = BatchFigures{};
        summary.batch.started = line.stamp; // a batch with no scan yet
        break;
    case LogLineKind::Accepted:
        TakeNewerAccepted(summary, line);
        break;
    default:
        TakeNewerError(summary, station, line);
        break;
    }
}

namespace {

// The errors of `table` since `oldest`: the table itself while all are.
ErrorTable ErrorsSince(const ErrorTable& table, std::int64_t oldest) {
    const auto recent = [oldest](const ErrorEntry& error) { return error.seconds >= oldest; };
    if (std::all_of(table.begin(), table.end(), recent)) {
        return table;
    }
    std::vector<ErrorEntry> errors;
    std::copy_if(table.begin(), table.end(), std::back_inserter(errors), recent);
    return ErrorTable(std::move(errors));
}

} // namespace

Tile SummaryTile(const StationSummary& summary, std::string station, std::int64_t now,
                 std::int64_t idleSeconds) {
    Tile tile;
    tile.station = std::move(station);
    const BatchFigures& batch = summary.closed ? summary.closedBatch : summary.batch;
    tile.reference = batch.reference;
    tile.good = batch.good;
    tile.error = batch.error;
    tile.batchStarted = batch.started;
    tile.last = summary.last;
    tile.lastErrorStamp = batch.lastErrorStamp;
    tile.lastErrorScan = batch.lastErrorScan;
    tile.lastErrorKind = batch.lastErrorKind;
    tile.firstChartHour = FirstChartHour(now);
    for (const auto& [hour, good, error] : summary.hours) {
        const std::int64_t index = hour - tile.firstChartHour;
        if (index >= 0 && index < kChartHours) {
            tile.goodPerHour[static_cast<std::size_t>(index)] = good;
            tile.errorPerHour[static_cast<std::size_t>(index)] = error;
        }
    }
    tile.errors = ErrorsSince(summary.errors, now - kErrorTableHours * kSecondsPerHour);
    tile.state = StateOf(summary.closed, tile.error, summary.any, tile.last, now, idleSeconds);
    return tile;
}

Tile AwayTile(Tile last, std::string reason) {
    last.state = TileState::Unreadable;
    last.reason = std::move(reason);
    last.old = last.old || !last.last.empty() || last.good != 0 || last.error != 0;
    return last;
}

void NameTile(Tile& tile, const std::string& station) {
    tile.station = station;
    std::vector<ErrorEntry> errors = tile.errors.Rows();
    for (ErrorEntry& error : errors) {
        error.station = station;
    }
    tile.errors = ErrorTable(std::move(errors));
}

const char* CountedKindName(CountedKind kind) {
    switch (kind) {
    case CountedKind::Good:
        return "good";
    case CountedKind::Mismatch:
        return "mismatch";
    case CountedKind::DoubleRead:
        return "double_read";
    case CountedKind::Reset:
        return "reset";
    case CountedKind::Exit:
        return "exit";
    }
    return "";
}

const char* ErrorKindName(LogLineKind kind) {
    return CountedKindName(kind == LogLineKind::DoubleRead ? CountedKind::DoubleRead
                                                           : CountedKind::Mismatch);
}

namespace {

std::optional<CountedKind> CountedKindOf(LogLineKind kind) {
    switch (kind) {
    case LogLineKind::Accepted:
        return CountedKind::Good;
    case LogLineKind::Mismatch:
        return CountedKind::Mismatch;
    case LogLineKind::DoubleRead:
        return CountedKind::DoubleRead;
    case LogLineKind::Reset:
        return CountedKind::Reset;
    case LogLineKind::Exit:
        return CountedKind::Exit;
    case LogLineKind::Unreadable:
        break;
    }
    return std::nullopt;
}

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
bool TakeGained(StationCache& cache, FileLines& log, const Station& station, std::string& error) {
    log.ReadOnlyFirst(log.Units() - cache.logUnits);
    std::vector<BoardLine> gained; // newest first
    std::u16string_view text;
    while (log.NextForwards(text, error)) {
        gained.push_back(MakeBoardLine(text));
    }
    if (!error.empty()) {
        return false;
    }
    for (auto line = gained.rbegin(); line != gained.rend(); ++line) {
        TakeNewerLine(cache.summary, station.name, *line);
        if (const auto kind = CountedKindOf(line->kind)) {
            ++cache.gained[static_cast<std::size_t>(*kind)];
        }
    }
    cache.unitsRead = static_cast<std::uint64_t>(log.UnitsTaken());
    return true;
}

// Reads the log (or the journal that replaces it), then the archives, newest
// line first, as far back as the board needs; the summary is made of those
// lines, oldest first.
bool ReadAnew(StationCache& cache, FileLines* log, const Station& station, std::int64_t now,
              std::string& error) {
    StationScan scan = StartStationScan(station.name, now);
    std::vector<BoardLine> kept; // newest first
    if (log != nullptr && !TakeForwards(*log, scan, kept, error)) {
        return false;
    }
    cache.unitsRead = log != nullptr ? static_cast<std::uint64_t>(log->UnitsTaken()) : 0;
    for (auto archive = station.archives.rbegin();
         archive != station.archives.rend() && !HasEnough(scan); ++archive) {
        FileLines lines;
        lines.SetChunkUnits(kBoardChunkUnits);
        if (!lines.Open(PathText(*archive), error) || !TakeForwards(lines, scan, kept, error)) {
            error = FileNameOf(*archive) + ": " + error;
            return false;
        }
        cache.unitsRead += static_cast<std::uint64_t>(lines.UnitsTaken());
    }
    cache.summary = StationSummary{};
    for (auto line = kept.rbegin(); line != kept.rend(); ++line) {
        TakeNewerLine(cache.summary, station.name, *line);
    }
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

Tile UnreadableTile(const Station& station, std::string reason) {
    Tile tile;
    tile.station = station.name;
    tile.state = TileState::Unreadable;
    tile.reason = std::move(reason);
    return tile;
}

// The tile of what the cache holds, remembered as the last made from it.
Tile RememberedTile(StationCache& cache, const Station& station, std::int64_t now,
                    std::int64_t idleSeconds) {
    Tile tile = CachedTile(cache, station.name, now, idleSeconds);
    cache.tileMade = now;
    cache.tileUntil = TileStaysUntil(tile, now, idleSeconds);
    return tile;
}

} // namespace

std::int64_t TileStaysUntil(const Tile& tile, std::int64_t now, std::int64_t idleSeconds) {
    std::int64_t until = (FloorDivide(now, kSecondsPerHour) + 1) * kSecondsPerHour;
    for (const ErrorEntry& error : tile.errors) {
        until = std::min(until, error.seconds + kErrorTableHours * kSecondsPerHour + 1);
    }
    const auto last = StampSeconds(tile.last);
    if (tile.state == TileState::Running && last) {
        until = std::min(until, *last + idleSeconds);
    }
    return std::max(until, now + 1);
}

// The station's tile from what the cache holds: the summary of the log's
// lines, then the lines waiting beside it, which are newer than all of it
// and reach the summary once they are in the log.
Tile CachedTile(const StationCache& cache, const std::string& station, std::int64_t now,
                std::int64_t idleSeconds) {
    if (cache.waiting.empty()) {
        return SummaryTile(cache.summary, station, now, idleSeconds);
    }
    StationSummary summary = cache.summary;
    for (auto line = cache.waiting.rbegin(); line != cache.waiting.rend(); ++line) {
        TakeNewerLine(summary, station, *line);
    }
    return SummaryTile(summary, station, now, idleSeconds);
}

std::optional<Tile> RefreshStation(StationCache& cache, const Station& station, std::int64_t now,
                                   std::int64_t idleSeconds) {
    cache.unitsRead = 0;
    // Taken before reading: a change made while reading shows next time.
    // Named in a room of the reader's own, kept: a quiet refresh of a big
    // floor looks at these files and does little else.
    thread_local LogFiles files;
    NameLogFilesBeside(PathText(station.log), files);
    const bool sameFolder = cache.settledLook && station.settledFolder && cache.folder &&
                            *cache.folder == *station.settledFolder;
    const LogFilesLook look =
        sameFolder ? LookAgainAtLogFiles(files, *cache.settledLook) : LookAtLogFiles(files);
    if (cache.settledLook && *cache.settledLook == look && cache.archives == station.archives) {
        cache.folder = station.settledFolder;
        if (now >= cache.tileMade && now < cache.tileUntil) {
            return std::nullopt;
        }
        return RememberedTile(cache, station, now, idleSeconds);
    }
    cache.settledLook.reset();
    cache.folder.reset();
    std::vector<LogPartLines> parts;
    std::string error;
    if (!OpenLogParts(PathText(station.log), parts, error)) {
        Forget(cache);
        return UnreadableTile(station, error);
    }
    FileLines* log = nullptr;
    cache.waiting.clear(); // newest first: few, read whole each time
    for (LogPartLines& part : parts) {
        if (part.part.order == LineOrder::NewestFirst) {
            log = &part.lines;
            break;
        }
        std::u16string_view text;
        while (part.lines.NextBackwards(text, error)) {
            cache.waiting.push_back(MakeBoardLine(text));
        }
        if (!error.empty()) {
            Forget(cache);
            return UnreadableTile(station, error);
        }
    }
    if (log != nullptr) {
        log->SetChunkUnits(kBoardChunkUnits);
    }
    const bool gainedOnly = log != nullptr && OnlyGainedAtItsStart(cache, *log);
    const bool read = gainedOnly ? TakeGained(cache, *log, station, error)
                                 : ReadAnew(cache, log, station, now, error);
    if (!read) {
        Forget(cache);
        return UnreadableTile(station, error.empty() ? "a read failed" : error);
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
    return RememberedTile(cache, station, now, idleSeconds);
}
