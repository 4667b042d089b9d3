// Reading one station's files, oldest line first, into its batches.
#include "table/station_batches.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "eventlog/log_parts.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShownCharacters = 40;

// Groups the station's lines into batches and keeps what is worth a message.
struct StationReader {
    BatchGrouper grouper;
    StationRead read;

    // Feeds every line of one open file, oldest first.
    void Feed(FileLines& lines, const std::string& name, bool newestFirst, const BatchSink& sink) {
        const std::size_t file = read.files.size();
        read.files.push_back({.name = name, .newestFirst = newestFirst, .lines = 0});
        if (lines.EndsInHalfUnit()) {
            FeedLine(grouper, LogLine{}, LineAt{}, sink);
            read.messages.oddByte = true;
        }
        std::u16string_view text;
        std::string error;
        while (newestFirst ? lines.NextBackwards(text, error) : lines.NextForwards(text, error)) {
            const LogLine line = ParseLogLine(text);
            const LineAt at{.file = file, .line = lines.LinesRead()};
            if (line.kind == LogLineKind::Unreadable &&
                read.messages.unreadable.size() < kMessagesPerStation) {
                read.messages.unreadable.emplace_back(
                    at, Utf16ToUtf8(text.substr(0, kShownCharacters)));
            }
            FeedLine(grouper, line, at, sink);
        }
        read.files.back().lines = lines.LinesRead();
        grouper.totals.unreadable += lines.TornLines(); // torn by a power cut, no line
        if (!error.empty()) {
            Unreadable(name + ": " + error);
        }
    }

    void Unreadable(std::string what) {
        read.messages.problems.push_back(std::move(what));
        read.allRead = false;
    }
};

} // namespace

StationRead ReadStationBatches(const Station& station, const BatchSink& sink) {
    StationReader reader;
    StationMessages& messages = reader.read.messages;
    const BatchSink noting = [&](const Batch& batch) {
        if (HasUnpairedSurrogate(batch.reference) &&
            messages.surrogates.size() < kMessagesPerStation) {
            messages.surrogates.push_back(batch.referenceAt);
        }
        sink(batch);
    };
    for (const fs::path& archive : station.archives) {
        FileLines lines;
        std::string error;
        if (lines.Open(PathText(archive), error)) {
            reader.Feed(lines, FileNameOf(archive), true, noting);
        } else {
            reader.Unreadable(FileNameOf(archive) + " cannot be read: " + error);
        }
    }
    std::vector<LogPartLines> parts;
    std::string error;
    if (OpenLogParts(PathText(station.log), parts, error)) {
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            reader.Feed(part->lines, FileNameOf(TextPath(part->part.path)),
                        part->part.order == LineOrder::NewestFirst, noting);
        }
    } else {
        reader.Unreadable(error);
    }
    parts.clear(); // every file is closed before the next station
    FinishStation(reader.grouper, noting);
    reader.read.totals = reader.grouper.totals;
    return std::move(reader.read);
}

std::string LineName(const Station& station, const std::vector<StationFile>& files, LineAt at) {
    const StationFile& file = files[at.file];
    return station.name + ": " + file.name + " line " +
           std::to_string(file.newestFirst ? file.lines - at.line + 1 : at.line);
}
