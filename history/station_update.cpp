// One station's update of the store.
#include "history/station_update.h"

#include "base/text.h"
#include "base/utf16.h"
#include "history/packed_bytes.h"
#include "history/station_record.h"
#include "history/tally_codec.h"
#include "questions/day_totals.h"

#include <set>

namespace {

// A chunk of line events goes into the store once it holds this much: a
// few hours of one station's lines, found by a period or a batch with one
// look, and small enough to read whole for one batch.
constexpr std::size_t kChunkBytes = 64 << 10;
// As a read's messages show a line.
constexpr std::size_t kShownCharacters = 40;

// What a read's messages keep of batches and stretches as they are told.
void NoteBatch(StationMessages& messages, const Batch& batch) {
    if (HasUnpairedSurrogate(batch.reference) && messages.surrogates.size() < kMessagesPerStation) {
        messages.surrogates.push_back(batch.referenceAt);
    }
}

void NoteShared(StationMessages& messages, const SharedStretch& stretch) {
    if (messages.shared.size() < kMessagesPerStation) {
        messages.shared.push_back(stretch);
    }
}

void NoteUnreadable(StationMessages& messages, const LineRead& line, LineAt at,
                    std::u16string_view text) {
    if (at.line > 0 && line.kind == LogLineKind::Unreadable &&
        messages.unreadable.size() < kMessagesPerStation) {
        messages.unreadable.emplace_back(at, Utf16ToUtf8(text.substr(0, kShownCharacters)));
    }
}

// The chunk of lines so far into the store, deflated.
void KeepChunk(HistoryStore& store, StoredStationId id, LineEventWriter& lines) {
    LineEventWriter::Chunk chunk = lines.Take();
    chunk.events = Deflated(chunk.events);
    store.AddChunk(id, chunk);
}

// Every line of a batch tallied, for the questions to take whole: no
// period, no code searched yet, each line a search could find kept.
const Period kWholeHistory{};
const CodeSearch kNoSearch{FindQuery{}};

PeriodTally WholeTally() {
    return PeriodTally(kWholeHistory, kNoSearch, true, true);
}

// The tallies of a batch or stretch told, taken out of `tally`.
std::vector<Tally> TalliesOf(PeriodTally& tally, const ToldEvent& told) {
    std::vector<Tally> tallies;
    for (std::uint64_t serial = told.FirstSerial(); serial <= told.LastSerial(); ++serial) {
        Tally taken = tally.Take(serial);
        if (taken.any) {
            tallies.push_back(std::move(taken));
        }
    }
    return tallies;
}

// The settled lines of one read: through the rule as the record left it,
// into the store as they come.
struct Settled {
    Settled(HistoryStore& to, StoredStationId station, const std::optional<StationRecord>& before)
        : store(to), id(station), rule(before ? BatchRule(before->rule) : BatchRule()),
          messages(before ? before->settled : StationMessages{}) {
        if (before) {
            tally.Reopen({before->openTallies.begin(), before->openTallies.end()});
        }
    }

    HistoryStore& store;
    StoredStationId id;
    BatchRule rule;
    StationMessages messages;
    PeriodTally tally = WholeTally();
    StationDays days; // of the batches told
    LineEventWriter lines;
    std::uint64_t codesSerial = 0;
    std::set<std::u16string, std::less<>> codes; // of that batch, given to the store
    bool referenceGiven = false;                 // its reference is among them

    void Tell(const ToldEvent& told) {
        const std::vector<Tally> tallies = TalliesOf(tally, told);
        if (told.batch) {
            for (const Tally& whole : tallies) {
                AddBatchDays(days, whole);
            }
        }
        store.AddTold(id, KeepTold(told, tallies));
    }

    const BatchOutput out{
        .batch =
            [this](const Batch& batch) {
                NoteBatch(messages, batch);
                Tell(ToldEvent{batch, std::nullopt});
            },
        .shared =
            [this](const SharedStretch& stretch) {
                NoteShared(messages, stretch);
                Tell(ToldEvent{std::nullopt, stretch});
            },
    };

    void Take(const LineRead& line, LineAt at, std::u16string_view text) {
        NoteUnreadable(messages, line, at, text);
        const TakenInto batch = rule.Take(line, at, out);
        if (at.line == 0 || line.kind == LogLineKind::Unreadable) {
            return;
        }
        tally.TakeLine(line, batch);
        lines.Add(line, batch);
        if (lines.Size() >= kChunkBytes) {
            KeepChunk(store, id, lines);
        }
        if (IsEndKind(line.kind)) {
            return;
        }
        if (batch.serial != codesSerial) {
            codesSerial = batch.serial;
            codes.clear();
            referenceGiven = false;
        }
        // Most scans are the batch's reference: given once, and not looked
        // up among the others.
        const bool reference = SameUnits(line.scan, batch.reference);
        if (reference && referenceGiven) {
            return;
        }
        referenceGiven = referenceGiven || reference;
        if (codes.find(line.scan) == codes.end()) {
            codes.emplace(line.scan);
            store.AddCode(id, line.scan, batch.serial);
        }
    }
};

// The waiting lines of one read: through a copy of the rule after the
// settled ones, kept in the record.
struct Waiting {
    std::optional<BatchRule> rule;
    std::optional<PeriodTally> tally;
    StationMessages messages;
    LineEventWriter lines;
    std::vector<ToldEvent> told;
    std::vector<Tally> tallies;

    void Begin(const Settled& settled) {
        if (!rule) {
            rule.emplace(settled.rule.Saved());
            tally.emplace(settled.tally);
        }
    }

    void Tell(const ToldEvent& event) {
        for (Tally& whole : TalliesOf(*tally, event)) {
            tallies.push_back(std::move(whole));
        }
        told.push_back(event);
    }

    BatchOutput Out() {
        return {
            .batch =
                [this](const Batch& batch) {
                    NoteBatch(messages, batch);
                    Tell({batch, std::nullopt});
                },
            .shared =
                [this](const SharedStretch& stretch) {
                    NoteShared(messages, stretch);
                    Tell({std::nullopt, stretch});
                },
        };
    }

    void Take(const Settled& settled, const LineRead& line, LineAt at, std::u16string_view text) {
        Begin(settled);
        NoteUnreadable(messages, line, at, text);
        const TakenInto batch = rule->Take(line, at, Out());
        if (at.line > 0) {
            tally->TakeLine(line, batch);
            lines.Add(line, batch);
        }
    }
};

// The messages of the settled lines, then those of the waiting ones, as a
// read of all of them in that order keeps them.
StationMessages Joined(const StationMessages& settled, const StationMessages& waiting) {
    StationMessages joined = settled;
    for (const auto& line : waiting.unreadable) {
        if (joined.unreadable.size() < kMessagesPerStation) {
            joined.unreadable.push_back(line);
        }
    }
    for (const LineAt at : waiting.surrogates) {
        if (joined.surrogates.size() < kMessagesPerStation) {
            joined.surrogates.push_back(at);
        }
    }
    for (const SharedStretch& stretch : waiting.shared) {
        if (joined.shared.size() < kMessagesPerStation) {
            joined.shared.push_back(stretch);
        }
    }
    return joined;
}

// One read since `before` (nothing: the whole history); false where the
// files are not those of `before` and more.
std::optional<StationUpdated> ReadOnce(HistoryStore& store, const Station& station,
                                       const std::optional<StationRecord>& before) {
    const StoredStationId id = store.KeepStation(station.key, !before);
    StationReader reader(station, LineSeconds::Read);
    Settled settled(store, id, before);
    Waiting waiting;
    StationRecord record;
    const SinceRead read = reader.ReadSince(
        before ? before->taken : TakenHistory{}, record.taken,
        [&](const LineRead& line, LineAt at, std::u16string_view text) {
            settled.Take(line, at, text);
        },
        [&](const LineRead& line, LineAt at, std::u16string_view text) {
            waiting.Take(settled, line, at, text);
        });
    switch (read) {
    case SinceRead::Changed:
        return std::nullopt;
    case SinceRead::Unreadable:
        return StationUpdated::Unreadable;
    case SinceRead::Read:
        break;
    }
    if (!settled.lines.Empty()) {
        KeepChunk(store, id, settled.lines);
    }
    store.AddDays(id, settled.days);
    waiting.Begin(settled);
    waiting.rule->Finish(waiting.Out());
    record.rule = settled.rule.Saved();
    record.settled = settled.messages;
    record.openTallies = {settled.tally.Open().begin(), settled.tally.Open().end()};
    record.waitingLines = waiting.lines.Take().events;
    record.waitingTold = std::move(waiting.told);
    record.waitingTallies = std::move(waiting.tallies);
    record.read.totals = waiting.rule->Totals();
    record.read.totals.unreadable += reader.TornLines(); // torn by a power cut, no line
    record.read.messages = Joined(settled.messages, waiting.messages);
    record.read.messages.oddByte = reader.OddByte();
    record.read.files = reader.Files();
    record.read.allRead = true;
    store.SetRecord(id, EncodeRecord(record));
    return before ? StationUpdated::Gained : StationUpdated::Whole;
}

} // namespace

StationUpdated UpdateStation(HistoryStore& store, const Station& station) {
    const std::optional<StoredStation> stored = store.Station(station.key);
    std::optional<StationRecord> before;
    if (stored) {
        before = DecodeRecord(stored->record);
    }
    store.BeginStation();
    std::optional<StationUpdated> updated = ReadOnce(store, station, before);
    if (!updated) { // its files changed: taken again whole
        updated = ReadOnce(store, station, std::nullopt);
    }
    const StationUpdated result = updated.value_or(StationUpdated::Unreadable);
    store.EndStation(result != StationUpdated::Unreadable);
    return result;
}
