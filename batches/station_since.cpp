// Reading only what a station's history gained since a checkpoint: its
// archives known again by what they keep and passed over, the log (or an
// archive that was the log) read from where the last read stopped, and
// everything newer whole.
#include "batches/station_reader.h"

#include "base/path_text.h"

#include <algorithm>
#include <utility>

namespace {

// A file is known again by 4 KB of it at each place: a change of what it
// keeps there shows, and one elsewhere in a newest-first file is no growth
// at its start, which is all a station does to its files.
constexpr std::int64_t kKnownUnits = 2048;

// FNV-1a over code units; by chance one in 2^64 files would pass as another.
std::uint64_t HashUnits(const FileLines& file, std::int64_t from, std::int64_t count, bool& ok) {
    constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    constexpr unsigned kBitsPerByte = 8;
    constexpr std::uint64_t kByte = 0xFF;
    std::u16string units(static_cast<std::size_t>(count), u'\0');
    ok = ok && (count == 0 || file.ReadUnits(from, units.data(), units.size()));
    std::uint64_t hash = kOffsetBasis;
    for (const char16_t unit : units) {
        for (const unsigned shift : {0U, kBitsPerByte}) {
            hash = (hash ^ ((static_cast<std::uint64_t>(unit) >> shift) & kByte)) * kPrime;
        }
    }
    return hash;
}

// What is taken of `file` once it is read whole, `lines` lines.
TakenFile TakenWhole(const FileLines& file, std::uint64_t lines, bool& ok) {
    TakenFile taken;
    taken.units = file.Units();
    taken.lines = lines;
    taken.tailUnits = std::min(kKnownUnits, taken.units);
    taken.tailHash = HashUnits(file, taken.units - taken.tailUnits, taken.tailUnits, ok);
    taken.boundaryUnits = std::min(kKnownUnits, taken.units); // its head: all of it is taken
    taken.boundaryHash = HashUnits(file, 0, taken.boundaryUnits, ok);
    taken.oddByte = file.EndsInHalfUnit();
    return taken;
}

// Whether `file` holds what `taken` took at its end, lines only gained at
// its start.
bool Holds(const FileLines& file, const TakenFile& taken) {
    const std::int64_t units = file.Units();
    if (units < taken.units) {
        return false;
    }
    const std::int64_t boundary = units - taken.units;
    char16_t before = u'\n';
    bool ok = boundary == 0 || file.ReadUnits(boundary - 1, &before, 1);
    const bool tail =
        HashUnits(file, units - taken.tailUnits, taken.tailUnits, ok) == taken.tailHash;
    const bool start = HashUnits(file, boundary, taken.boundaryUnits, ok) == taken.boundaryHash;
    return ok && tail && start && before == u'\n' && file.EndsInHalfUnit() == taken.oddByte;
}

} // namespace

// A newest-first file of the history and how much of it to read.
struct StationReader::SinceFile {
    std::string name;
    FileLines lines;
    std::optional<TakenFile> known; // what was taken of it before: read only what it gained
    bool skipped = false;           // an archive known whole: not read at all
};

bool StationReader::PlanSince(const TakenHistory& since, std::vector<SinceFile>& plan) {
    const auto& archives = station_.archives;
    if (archives.size() < since.archives.size()) {
        return false; // an archive deleted by hand
    }
    std::optional<TakenFile> log = since.log;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        SinceFile file{FileNameOf(archives[i]), {}, std::nullopt, false};
        std::string error;
        if (!file.lines.Open(PathText(archives[i]), error)) {
            Problem(file.name + " cannot be read: " + error);
            return true;
        }
        if (i < since.archives.size()) {
            const TakenFile& known = since.archives[i];
            if (file.lines.Units() != known.units || !Holds(file.lines, known)) {
                return false;
            }
            file.known = known;
            file.skipped = true;
            oddByte_ = oddByte_ || file.lines.EndsInHalfUnit();
            file.lines.Close(); // not read again: a year of archives holds no file open
        } else if (log) {       // the first archive since: the log it was, grown or not
            if (!Holds(file.lines, *log)) {
                return false;
            }
            oddByte_ = oddByte_ || file.lines.EndsInHalfUnit();
            file.known = std::exchange(log, std::nullopt);
        }
        plan.push_back(std::move(file));
    }
    if (!OpenLog()) {
        return true;
    }
    for (LogPartLines& part : parts_) {
        if (part.part.order != LineOrder::NewestFirst) {
            continue;
        }
        SinceFile file{FileNameOf(TextPath(part.part.path)), std::move(part.lines), std::nullopt,
                       false};
        if (log && !Holds(file.lines, *log)) {
            return false;
        }
        if (log) {
            oddByte_ = oddByte_ || file.lines.EndsInHalfUnit();
        }
        file.known = std::exchange(log, std::nullopt);
        plan.push_back(std::move(file));
    }
    return !log; // a log whose lines were taken and that is gone now
}

// A file's lines that `known` did not take, oldest first: those in front of
// what was taken, read backwards from there; or the whole file, from its mark.
void StationReader::ReadGainedOldestFirst(SinceFile& file, const LineTake& take) {
    if (!file.known) {
        ReadFileOldestFirst(file.lines, file.name, true, take);
        return;
    }
    const std::size_t index = files_.size();
    files_.push_back({.name = file.name, .newestFirst = true, .lines = file.known->lines});
    if (file.skipped) {
        return;
    }
    file.lines.ReadOnlyFirst(file.lines.Units() - file.known->units);
    std::u16string_view text;
    std::string error;
    while (file.lines.NextBackwards(text, error)) {
        take(ReadLine(text, seconds_),
             {.file = index, .line = file.known->lines + file.lines.LinesRead()}, text);
    }
    files_.back().lines = file.known->lines + file.lines.LinesRead();
    if (!error.empty()) {
        Problem(file.name + ": " + error);
    }
}

SinceRead StationReader::ReadSince(const TakenHistory& since, TakenHistory& now,
                                   const LineTake& settled, const LineTake& waiting) {
    std::vector<SinceFile> plan;
    if (!PlanSince(since, plan)) {
        return problems_.empty() ? SinceRead::Changed : SinceRead::Unreadable;
    }
    if (!problems_.empty()) {
        return SinceRead::Unreadable;
    }
    now = {};
    bool ok = true;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SinceFile& file = plan[i];
        ReadGainedOldestFirst(file, settled);
        const TakenFile taken =
            file.skipped ? *file.known : TakenWhole(file.lines, files_.back().lines, ok);
        file.lines.Close(); // its lines are taken: a year of archives holds no buffer each
        const bool isLog = i + 1 == plan.size() && i >= station_.archives.size();
        (isLog ? now.log.emplace() : now.archives.emplace_back()) = taken;
    }
    if (!ok) {
        Problem("a read failed");
    }
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) {
        if (part->part.order == LineOrder::OldestFirst) {
            ReadFileOldestFirst(part->lines, FileNameOf(TextPath(part->part.path)), false, waiting);
        }
    }
    parts_.clear();
    logOpen_ = false;
    return problems_.empty() ? SinceRead::Read : SinceRead::Unreadable;
}
