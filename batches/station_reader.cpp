// Reading a station's files in the order of its history, either way.
#include "batches/station_reader.h"

#include "base/path_text.h"

namespace {

// Read newest first, a file is read only at its start: small reads.
constexpr std::int64_t kNewestFirstChunkUnits = std::int64_t{1} << 16;

} // namespace

StationReader::StationReader(const Station& station, LineSeconds seconds)
    : station_(station), seconds_(seconds) {}

void StationReader::Problem(std::string what) {
    problems_.push_back(std::move(what));
}

// A newest-first file begins a file of the history: lines before it may be
// in an archive deleted by hand. The lines waiting beside the log follow
// it. A line torn by a power cut leaves a mark where it was.
void StationReader::ReadFileOldestFirst(FileLines& file, const std::string& name, bool newestFirst,
                                        const LineTake& take) {
    const std::size_t index = files_.size();
    files_.push_back({.name = name, .newestFirst = newestFirst, .lines = 0});
    if (newestFirst) {
        take(FileStartMark(), {}, {});
    }
    if (file.EndsInHalfUnit()) {
        take(LineRead{}, {}, {});
        oddByte_ = true;
    }
    std::u16string_view text;
    std::string error;
    std::uint64_t torn = file.TornLines(); // a line cut short at the end: none after it
    while (newestFirst ? file.NextBackwards(text, error) : file.NextForwards(text, error)) {
        if (file.TornLines() != torn) {
            torn = file.TornLines();
            take(TornLineMark(), {}, {});
        }
        take(ReadLine(text, seconds_), {.file = index, .line = file.LinesRead()}, text);
    }
    if (file.TornLines() != torn) { // its last line: the next file's come after the mark
        take(TornLineMark(), {}, {});
    }
    files_.back().lines = file.LinesRead();
    tornLines_ += file.TornLines();
    if (!error.empty()) {
        Problem(name + ": " + error);
    }
}

bool StationReader::ReadOldestFirst(const LineTake& take) {
    for (const std::filesystem::path& archive : station_.archives) {
        FileLines file;
        std::string error;
        if (file.Open(PathText(archive), error)) {
            ReadFileOldestFirst(file, FileNameOf(archive), true, take);
        } else {
            Problem(FileNameOf(archive) + " cannot be read: " + error);
        }
    }
    if (OpenLog()) {
        for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) {
            ReadFileOldestFirst(part->lines, FileNameOf(TextPath(part->part.path)),
                                part->part.order == LineOrder::NewestFirst, take);
        }
    }
    parts_.clear(); // every file is closed before the next station
    logOpen_ = false;
    return problems_.empty();
}

bool StationReader::OpenLog() {
    std::string error;
    logOpen_ = OpenLogParts(station_.key, parts_, error);
    if (!logOpen_) {
        Problem(error);
    }
    for (LogPartLines& part : parts_) {
        part.lines.SetChunkUnits(kNewestFirstChunkUnits);
    }
    return logOpen_;
}

FileLines* StationReader::Log() {
    for (LogPartLines& part : parts_) {
        if (part.part.order == LineOrder::NewestFirst) {
            return &part.lines;
        }
    }
    return nullptr;
}

// A newest-first file is read from its start forwards, and ends in its
// mark once read to its start; waiting lines are read from their end.
bool StationReader::ReadFileNewestFirst(FileLines& file, const std::string& name, bool newestFirst,
                                        const NewerLineTake& take) {
    std::u16string_view text;
    std::string error;
    std::uint64_t torn = file.TornLines();
    const std::int64_t before = file.UnitsTaken();
    bool more = true;
    while (more) {
        if (!(newestFirst ? file.NextForwards(text, error) : file.NextBackwards(text, error))) {
            if (newestFirst || file.TornLines() != torn) {
                more = take(newestFirst ? FileStartMark() : TornLineMark());
            }
            break;
        }
        if (file.TornLines() != torn) {
            torn = file.TornLines();
            more = take(TornLineMark());
        }
        more = more && take(ReadLine(text, seconds_));
    }
    if (newestFirst) {
        unitsRead_ += static_cast<std::uint64_t>(file.UnitsTaken() - before);
    }
    if (!error.empty()) {
        Problem(name + ": " + error);
        return false;
    }
    return more;
}

bool StationReader::ReadWaitingNewestFirst(const NewerLineTake& take) {
    for (LogPartLines& part : parts_) {
        if (part.part.order == LineOrder::NewestFirst) {
            break;
        }
        if (!ReadFileNewestFirst(part.lines, FileNameOf(TextPath(part.part.path)), false, take)) {
            break;
        }
    }
    return problems_.empty();
}

bool StationReader::ReadHistoryNewestFirst(const NewerLineTake& take) {
    for (LogPartLines& part : parts_) {
        if (part.part.order == LineOrder::NewestFirst &&
            !ReadFileNewestFirst(part.lines, FileNameOf(TextPath(part.part.path)), true, take)) {
            return problems_.empty();
        }
    }
    for (auto archive = station_.archives.rbegin(); archive != station_.archives.rend();
         ++archive) {
        FileLines file;
        file.SetChunkUnits(kNewestFirstChunkUnits);
        std::string error;
        if (!file.Open(PathText(*archive), error)) {
            Problem(FileNameOf(*archive) + " cannot be read: " + error);
            break;
        }
        if (!ReadFileNewestFirst(file, FileNameOf(*archive), true, take)) {
            break;
        }
    }
    return problems_.empty();
}

bool StationReader::ReadLogStartNewestFirst(std::int64_t units, const NewerLineTake& take) {
    FileLines* log = Log();
    if (log == nullptr) {
        return problems_.empty();
    }
    log->ReadOnlyFirst(units);
    std::u16string_view text;
    std::string error;
    while (log->NextForwards(text, error) && take(ReadLine(text, seconds_))) {
    }
    unitsRead_ += static_cast<std::uint64_t>(log->UnitsTaken());
    if (!error.empty()) {
        Problem(error);
    }
    return problems_.empty();
}

namespace {

// Lines read newest first, taken oldest first through the rule.
bool TakeThroughRule(const std::vector<StationLine>& newestFirst, BatchRule& rule,
                     const StationReader::RuledLineTake& take) {
    for (auto line = newestFirst.rbegin(); line != newestFirst.rend(); ++line) {
        take(*line, rule.Take(line->View(), {}, {}));
    }
    return true;
}

} // namespace

bool StationReader::ReadCurrentBatches(const NewerLineTake& more, BatchRule& rule,
                                       const RuledLineTake& take) {
    NewestBatchSearch current;
    std::vector<StationLine> kept; // newest first
    const bool read = ReadHistoryNewestFirst([&](const LineRead& line) {
        kept.push_back(KeepLine(line));
        current.TakeNewer(line);
        const bool wanted = more(line); // it sees every line
        return !current.Found() || wanted;
    });
    return read && TakeThroughRule(kept, rule, take);
}

bool StationReader::ReadGainedLines(std::int64_t units, BatchRule& rule,
                                    const RuledLineTake& take) {
    std::vector<StationLine> gained; // newest first
    const bool read = ReadLogStartNewestFirst(units, [&](const LineRead& line) {
        gained.push_back(KeepLine(line));
        return true;
    });
    return read && TakeThroughRule(gained, rule, take);
}
