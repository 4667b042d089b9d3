// Reading one station's files, oldest line first, through the batch rule.
#include "batches/station_batches.h"

#include "base/utf16.h"

namespace {

constexpr std::size_t kShownCharacters = 40;

// What a station's lines come to, and what of them is worth a message.
BatchOutput Noting(StationMessages& messages, const BatchOutput& out) {
    return {
        .batch =
            [&messages, &out](const Batch& batch) {
                if (HasUnpairedSurrogate(batch.reference) &&
                    messages.surrogates.size() < kMessagesPerStation) {
                    messages.surrogates.push_back(batch.referenceAt);
                }
                if (out.batch) {
                    out.batch(batch);
                }
            },
        .shared =
            [&messages, &out](const SharedStretch& stretch) {
                if (messages.shared.size() < kMessagesPerStation) {
                    messages.shared.push_back(stretch);
                }
                if (out.shared) {
                    out.shared(stretch);
                }
            },
    };
}

} // namespace

StationRead ReadStationBatches(const Station& station, const BatchOutput& out,
                               const LineSink& lines, LineSeconds seconds) {
    StationRead read;
    BatchRule rule;
    const BatchOutput noting = Noting(read.messages, out);
    StationReader reader(station, seconds);
    reader.ReadOldestFirst([&](const LineRead& line, LineAt at, std::u16string_view text) {
        if (at.line > 0 && line.kind == LogLineKind::Unreadable &&
            read.messages.unreadable.size() < kMessagesPerStation) {
            read.messages.unreadable.emplace_back(at,
                                                  Utf16ToUtf8(text.substr(0, kShownCharacters)));
        }
        const TakenInto batch = rule.Take(line, at, noting);
        if (lines && at.line > 0) {
            lines(line, at, batch);
        }
    });
    rule.Finish(noting);
    read.totals = rule.Totals();
    read.totals.unreadable += reader.TornLines(); // torn by a power cut, no line
    read.messages.problems = reader.Problems();
    read.messages.oddByte = reader.OddByte();
    read.files = reader.Files();
    read.allRead = reader.Problems().empty();
    return read;
}

std::string LineName(const Station& station, const std::vector<StationFile>& files, LineAt at) {
    const StationFile& file = files[at.file];
    return station.name + ": " + file.name + " line " +
           std::to_string(file.newestFirst ? file.lines - at.line + 1 : at.line);
}
