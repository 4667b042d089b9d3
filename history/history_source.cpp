// Handing a station's kept batches, their tallies and days to the questions.
#include "history/history_source.h"

#include "base/civil_time.h"
#include "history/packed_bytes.h"
#include "history/station_record.h"
#include "history/tally_codec.h"

#include <algorithm>

namespace {

// What the rule told is read a page at a time.
constexpr std::size_t kToldAtOnce = 512;

bool Holds(const std::vector<std::uint64_t>& sorted, std::uint64_t serial) {
    return std::binary_search(sorted.begin(), sorted.end(), serial);
}

// The batches of the waiting lines where a searched code was scanned.
void AddWaitingCandidates(const StationRecord& record, const CodeSearch& search,
                          std::vector<std::uint64_t>& serials) {
    ReadLineEvents(record.waitingLines, [&](const LineRead& line, const TakenInto& batch) {
        if (line.kind != LogLineKind::Reset && line.kind != LogLineKind::Exit &&
            search.Found(line.scan) != nullptr) {
            serials.push_back(batch.serial);
        }
    });
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
}

// Whether a told event holds a batch of `only` (none: every one does).
bool Wanted(const ToldEvent& told, const std::vector<std::uint64_t>* only) {
    if (!only) {
        return true;
    }
    const auto first = std::lower_bound(only->begin(), only->end(), told.FirstSerial());
    return first != only->end() && *first <= told.LastSerial();
}

// Whether every line of a told event is inside `period`: then its kept
// tallies are the question's, and its lines need not be read.
bool Inside(const StoredTold& told, const Period* period) {
    if (!period) {
        return true;
    }
    if (!told.earliest) {
        return !told.untimed; // no line at all
    }
    return !told.untimed && (!period->from || *period->from <= *told.earliest) &&
           (!period->to || *told.latest <= *period->to);
}

// The days of a period that is whole days, or of none; none for a period
// that cuts a day.
std::optional<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>
WholeDays(const Period* period) {
    if (!period) {
        return std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>();
    }
    if ((period->from &&
         *period->from != FloorDivide(*period->from, kSecondsPerDay) * kSecondsPerDay) ||
        (period->to &&
         *period->to + 1 != (FloorDivide(*period->to, kSecondsPerDay) + 1) * kSecondsPerDay)) {
        return std::nullopt;
    }
    std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> days;
    if (period->from) {
        days.first = FloorDivide(*period->from, kSecondsPerDay);
    }
    if (period->to) {
        days.second = FloorDivide(*period->to, kSecondsPerDay);
    }
    return days;
}

// A station's kept lines of the batches from one serial to another, read
// from its chunks and its waiting lines; the chunks read last are kept for
// the next batch, which is mostly in them too.
class LineReplay {
  public:
    LineReplay(HistoryStore& store, StoredStationId station, const StationRecord& record)
        : store_(store), station_(station), record_(record) {}

    // False where the kept events do not read.
    bool Lines(std::uint64_t first, std::uint64_t last, const ReadLineTake& take) {
        if (chunks_.empty() || first < from_ || last > to_) {
            chunks_ = store_.ChunksOf(station_, first, last);
            inflated_ = true;
            for (StoredChunk& chunk : chunks_) {
                std::optional<std::string> events = Inflated(chunk.events);
                inflated_ = inflated_ && events.has_value();
                chunk.events = std::move(events).value_or(std::string());
            }
            // Every line of a serial strictly inside the chunks read is in
            // them; and of those asked for.
            from_ = first;
            to_ = last;
            if (!chunks_.empty()) {
                from_ = std::min(first, chunks_.front().firstSerial + 1);
                to_ = std::max(last, chunks_.back().lastSerial - 1);
            }
        }
        const auto within = [&](const LineRead& line, const TakenInto& batch) {
            if (batch.serial >= first && batch.serial <= last) {
                take(line, batch);
            }
        };
        bool good = inflated_;
        for (const StoredChunk& chunk : chunks_) {
            if (chunk.lastSerial >= first && chunk.firstSerial <= last) {
                good = ReadLineEvents(chunk.events, within) && good;
            }
        }
        return ReadLineEvents(record_.waitingLines, within) && good;
    }

  private:
    HistoryStore& store_;
    StoredStationId station_;
    const StationRecord& record_;
    std::vector<StoredChunk> chunks_; // their events inflated
    bool inflated_ = true;            // every one of them could be
    std::uint64_t from_ = 0, to_ = 0; // the serials the chunks read cover
};

// Whether a line of a told event may be inside `period`.
bool Touches(const StoredTold& told, const Period* period) {
    if (!period) {
        return true;
    }
    return told.earliest && (!period->from || *told.latest >= *period->from) &&
           (!period->to || *told.earliest <= *period->to);
}

// A batch or stretch the rule tells at the end, with its tallies, as the
// store keeps those it told before.
StoredTold WaitingTold(const StationRecord& record, const ToldEvent& event) {
    std::vector<Tally> tallies;
    for (const Tally& whole : record.waitingTallies) {
        if (whole.serial >= event.FirstSerial() && whole.serial <= event.LastSerial()) {
            tallies.push_back(whole);
        }
    }
    KeptTold kept = KeepTold(event, tallies);
    return {event, std::move(kept.tallies), kept.earliest, kept.latest, kept.untimed};
}

} // namespace

// What the rule told of a station that may have a line inside `period`
// (none: all of it), in order, a page at a time: those from the first to
// the last of them, of which a clock set back may leave some outside.
void HistorySource::TellWithin(StoredStationId station, const Period* period,
                               const std::function<void(const StoredTold&)>& tell) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> within;
    if (period) {
        within = store_.ToldWithin(station, period->from, period->to);
    } else {
        within.emplace(0, ~std::uint64_t{0});
    }
    if (!within) {
        return;
    }
    for (std::uint64_t from = within->first; from <= within->second;) {
        const std::vector<StoredTold> page =
            store_.Told(station, from, within->second, kToldAtOnce);
        for (const StoredTold& told : page) {
            if (Touches(told, period)) {
                tell(told);
            }
        }
        if (page.size() < kToldAtOnce) {
            return;
        }
        from = page.back().told.FirstSerial() + 1;
    }
}

const std::vector<std::uint64_t>& HistorySource::Candidates(const CodeSearch& search,
                                                            StoredStationId station) {
    const std::lock_guard lock(mutex_);
    if (!candidates_) {
        candidates_.emplace();
        const auto keep = [this](StoredStationId at, std::uint64_t serial) {
            (*candidates_)[at].push_back(serial);
        };
        for (const std::u16string& code : search.Codes()) {
            store_.ForEachCodeBatch(code, keep);
        }
        for (const std::u16string& part : search.Parts()) {
            store_.ForEachPartBatch(part, keep);
        }
        for (auto& [at, serials] : *candidates_) {
            std::sort(serials.begin(), serials.end());
            serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
        }
    }
    return (*candidates_)[station];
}

StationRead HistorySource::Read(const Station& station, const BatchOutput& out,
                                const LineSink& lines, const StationAsk& ask,
                                const KeptOutput& kept) {
    const std::optional<StoredStation> stored = store_.Station(station.key);
    std::optional<StationRecord> record;
    if (stored) {
        record = DecodeRecord(stored->record, RecordUse::Answer);
        damaged_ = damaged_ || !record;
    }
    if (!record || !record->read.allRead) {
        return FileSource().Read(station, out, lines, ask, kept);
    }
    std::optional<std::vector<std::uint64_t>> found;
    if (ask.onlyFound) {
        found = Candidates(*ask.onlyFound, stored->id);
        AddWaitingCandidates(*record, *ask.onlyFound, *found);
    }
    const std::vector<std::uint64_t>* only = found ? &*found : nullptr;
    // The question tallies the lines: it takes the kept tallies in their place.
    const bool tallied = static_cast<bool>(lines) && kept.tally;
    LineReplay replay(store_, stored->id, *record);
    const auto lineTake = [&](const LineRead& line, const TakenInto& batch) {
        if (!only || Holds(*only, batch.serial)) {
            lines(line, {}, batch);
        }
    };
    const auto tallyTake = [&](Tally whole) {
        if (!only || Holds(*only, whole.serial)) {
            kept.tally(std::move(whole));
        }
    };
    const auto tell = [&](const StoredTold& told) {
        if (!Wanted(told.told, only)) {
            return;
        }
        if (tallied && Inside(told, ask.period)) {
            const std::optional<std::vector<Tally>> tallies = DecodeTallies(told.tallies);
            damaged_ = damaged_ || !tallies;
            for (Tally whole : tallies.value_or(std::vector<Tally>())) {
                tallyTake(std::move(whole));
            }
        } else if (tallied || lines) {
            if (!replay.Lines(told.told.FirstSerial(), told.told.LastSerial(), lineTake)) {
                damaged_ = true;
            }
        }
        if (told.told.batch && out.batch) {
            out.batch(*told.told.batch);
        } else if (told.told.shared && out.shared) {
            out.shared(*told.told.shared);
        }
    };
    const Period* period = ask.period && ask.period->Bounded() ? ask.period : nullptr;
    const auto days = ask.daysOnly && kept.days ? WholeDays(period) : std::nullopt;
    if (days) { // the days of the batches told so far, and only the rest told
        kept.days(store_.Days(stored->id, days->first, days->second));
    } else if (only) {
        for (const StoredTold& told : store_.ToldOf(stored->id, *only)) {
            tell(told);
        }
    } else {
        TellWithin(stored->id, period, tell);
    }
    // The batches the rule tells at the end, as the last update left them.
    for (const ToldEvent& event : record->waitingTold) {
        const StoredTold told = WaitingTold(*record, event);
        if (Touches(told, period)) {
            tell(told);
        }
    }
    return record->read;
}
