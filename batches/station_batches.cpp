// Reading one station's files, oldest line first, through the batch rule.
#include "batches/station_batches.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "eventlog/contract/log_parts.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShownCharacters = 40;

// Feeds the station's lines to the rule and keeps what is worth a message.
struct StationReader {
    BatchRule rule;
    StationRead read;
    const LineSink& lines;
    LineSeconds seconds;

    // Feeds every line of one open file, oldest first. An archive and the
    // log each begin where an archive deleted by hand leaves lines missing;
    // the lines waiting beside the log follow it.
    void Feed(FileLines& file, const std::string& name, bool newestFirst, const BatchOutput& out) {
        const std::size_t index = read.files.size();
        read.files.push_back({.name = name, .newestFirst = newestFirst, .lines = 0});
        if (newestFirst) {
            rule.Take(FileStartMark(), {}, out);
        }
        if (file.EndsInHalfUnit()) {
            rule.Take(LineRead{}, {}, out);
            read.messages.oddByte = true;
        }
        std::u16string_view text;
        std::string error;
        std::uint64_t torn = file.TornLines();
        while (newestFirst ? file.NextBackwards(text, error) : file.NextForwards(text, error)) {
            if (file.TornLines() != torn) { // passed over just before this line
                torn = file.TornLines();
                rule.Take(TornLineMark(), {}, out);
            }
            const LineRead line = ReadLine(text, seconds);
            const LineAt at{.file = index, .line = file.LinesRead()};
            if (line.kind == LogLineKind::Unreadable &&
                read.messages.unreadable.size() < kMessagesPerStation) {
                read.messages.unreadable.emplace_back(
                    at, Utf16ToUtf8(text.substr(0, kShownCharacters)));
            }
            const std::uint64_t serial = rule.Current().batch.serial;
            rule.Take(line, at, out);
            if (lines) {
                const bool endLine =
                    line.kind == LogLineKind::Reset || line.kind == LogLineKind::Exit;
                lines(line, at, endLine ? serial : rule.Current().batch.serial);
            }
        }
        if (file.TornLines() != torn) { // the file's last line, before the next file's
            rule.Take(TornLineMark(), {}, out);
        }
        read.files.back().lines = file.LinesRead();
        read.totals.unreadable += file.TornLines(); // torn by a power cut, no line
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

StationRead ReadStationBatches(const Station& station, const BatchOutput& out,
                               const LineSink& lines, LineSeconds seconds) {
    StationReader reader{.rule = {}, .read = {}, .lines = lines, .seconds = seconds};
    StationMessages& messages = reader.read.messages;
    const BatchOutput noting{
        .batch =
            [&](const Batch& batch) {
                if (HasUnpairedSurrogate(batch.reference) &&
                    messages.surrogates.size() < kMessagesPerStation) {
                    messages.surrogates.push_back(batch.referenceAt);
                }
                if (out.batch) {
                    out.batch(batch);
                }
            },
        .shared =
            [&](const SharedStretch& stretch) {
                if (messages.shared.size() < kMessagesPerStation) {
                    messages.shared.push_back(stretch);
                }
                if (out.shared) {
                    out.shared(stretch);
                }
            },
    };
    for (const fs::path& archive : station.archives) {
        FileLines file;
        std::string error;
        if (file.Open(PathText(archive), error)) {
            reader.Feed(file, FileNameOf(archive), true, noting);
        } else {
            reader.Unreadable(FileNameOf(archive) + " cannot be read: " + error);
        }
    }
    std::vector<LogPartLines> parts;
    std::string error;
    if (OpenLogParts(station.key, parts, error)) {
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            reader.Feed(part->lines, FileNameOf(TextPath(part->part.path)),
                        part->part.order == LineOrder::NewestFirst, noting);
        }
    } else {
        reader.Unreadable(error);
    }
    parts.clear(); // every file is closed before the next station
    reader.rule.Finish(noting);
    const std::uint64_t torn = reader.read.totals.unreadable;
    reader.read.totals = reader.rule.Totals();
    reader.read.totals.unreadable += torn;
    return std::move(reader.read);
}

std::string LineName(const Station& station, const std::vector<StationFile>& files, LineAt at) {
    const StationFile& file = files[at.file];
    return station.name + ": " + file.name + " line " +
           std::to_string(file.newestFirst ? file.lines - at.line + 1 : at.line);
}
