// Handing a station's kept batches and lines to the questions.
#include "history/history_source.h"

#include "history/station_record.h"

#include <algorithm>

namespace {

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

bool Told(const ToldEvent& told, const std::vector<std::uint64_t>* only) {
    if (!only) {
        return true;
    }
    const auto first = std::lower_bound(only->begin(), only->end(), told.FirstSerial());
    return first != only->end() && *first <= told.LastSerial();
}

// A station's chunks in order, a few at a time: those of the batches of
// `only`, or those that may hold a line inside `period`.
class ChunkCursor {
  public:
    ChunkCursor(HistoryStore& store, StoredStationId station,
                const std::vector<std::uint64_t>* only, const Period* period)
        : store_(store), station_(station), only_(only) {
        if (period) {
            filter_.from = period->from;
            filter_.to = period->to;
        }
        if (only_) {
            rows_ = store_.ChunksOf(station_, *only_);
        }
    }
    const StoredChunk* Next() {
        if (next_ == rows_.size() && !only_) {
            const std::int64_t after = rows_.empty() ? after_ : rows_.back().number;
            rows_ = store_.Chunks(station_, filter_, after, kChunksAtOnce);
            after_ = after;
            next_ = 0;
        }
        return next_ < rows_.size() ? &rows_[next_++] : nullptr;
    }

  private:
    static constexpr std::size_t kChunksAtOnce = 4; // 256 KB of events
    HistoryStore& store_;
    StoredStationId station_;
    const std::vector<std::uint64_t>* only_;
    ChunkFilter filter_;
    std::vector<StoredChunk> rows_;
    std::size_t next_ = 0;
    std::int64_t after_ = 0;
};

// What the rule told of a station in order, a page at a time: of the
// batches of `only`, or all of it.
class ToldCursor {
  public:
    ToldCursor(HistoryStore& store, StoredStationId station, const std::vector<std::uint64_t>* only)
        : store_(store), station_(station), only_(only) {
        if (only_) {
            rows_ = store_.ToldOf(station_, *only_);
        }
    }
    // The next told of a batch or stretch that ends before `serial`.
    const ToldEvent* Before(std::uint64_t serial) {
        if (next_ == rows_.size() && !only_ && !done_) {
            const std::uint64_t after = rows_.empty() ? after_ : rows_.back().FirstSerial();
            rows_ = store_.Told(station_, after, kToldAtOnce);
            after_ = after;
            next_ = 0;
            done_ = rows_.empty();
        }
        if (next_ < rows_.size() && rows_[next_].LastSerial() < serial) {
            return &rows_[next_++];
        }
        return nullptr;
    }

  private:
    static constexpr std::size_t kToldAtOnce = 512;
    HistoryStore& store_;
    StoredStationId station_;
    const std::vector<std::uint64_t>* only_;
    std::vector<ToldEvent> rows_;
    std::size_t next_ = 0;
    std::uint64_t after_ = 0;
    bool done_ = false;
};

} // namespace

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
                                const LineSink& lines, const StationAsk& ask) {
    const std::optional<StoredStation> stored = store_.Station(station.key);
    std::optional<StationRecord> record;
    if (stored) {
        record = DecodeRecord(stored->record);
        damaged_ = damaged_ || !record;
    }
    if (!record || !record->read.allRead) {
        return FileSource().Read(station, out, lines, ask);
    }
    std::optional<std::vector<std::uint64_t>> found;
    if (ask.onlyFound) {
        found = Candidates(*ask.onlyFound, stored->id);
        AddWaitingCandidates(*record, *ask.onlyFound, *found);
    }
    const std::vector<std::uint64_t>* only = found ? &*found : nullptr;
    const auto lineTake = [&](const LineRead& line, const TakenInto& batch) {
        if (lines && (!only || Holds(*only, batch.serial))) {
            lines(line, {}, batch);
        }
    };
    const auto readLines = [&](std::string_view events) {
        if (!ReadLineEvents(events, lineTake)) {
            damaged_ = true;
        }
    };
    const auto tell = [&](const ToldEvent& told) {
        if (!Told(told, only)) {
            return;
        }
        if (told.batch && out.batch) {
            out.batch(*told.batch);
        } else if (told.shared && out.shared) {
            out.shared(*told.shared);
        }
    };
    // A batch is told after its lines: before a chunk's lines, what was
    // told of the batches before its first; the rest at the end.
    ChunkCursor chunks(store_, stored->id, only, ask.period);
    ToldCursor told(store_, stored->id, only);
    while (const StoredChunk* chunk = chunks.Next()) {
        while (const ToldEvent* event = told.Before(chunk->firstSerial)) {
            tell(*event);
        }
        readLines(chunk->events);
    }
    while (const ToldEvent* event = told.Before(~std::uint64_t{0})) {
        tell(*event);
    }
    readLines(record->waitingLines);
    for (const ToldEvent& event : record->waitingTold) {
        tell(event);
    }
    return record->read;
}
