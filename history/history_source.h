// The questions answered from the history store: a station's batches and
// lines handed on as the store keeps them, in the rule's order, as a read of
// its files would hand them; only the lines that may count (those of a
// batch where a searched code was scanned, those of a period) are read. A
// station the store holds no record of is read from its files.
#pragma once

#include "history/history_store.h"
#include "questions/station_source.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class HistorySource : public StationSource {
  public:
    // The store's reads, one state of it, until the source is gone.
    explicit HistorySource(HistoryStore& store) : store_(store) { store_.BeginAnswer(); }
    ~HistorySource() override { store_.EndAnswer(); }
    HistorySource(const HistorySource&) = delete;
    HistorySource& operator=(const HistorySource&) = delete;

    StationRead Read(const Station& station, const BatchOutput& out, const LineSink& lines,
                     const StationAsk& ask, const KeptOutput& kept) override;
    // Whether what the store held read as no record of it: its answers are
    // not to be trusted.
    bool Damaged() const { return damaged_; }

  private:
    // The batches of each station where a code of `search` was scanned, as
    // the store's index has them: looked up once for the whole floor.
    const std::vector<std::uint64_t>& Candidates(const CodeSearch& search, StoredStationId station);
    void TellWithin(StoredStationId station, const Period* period,
                    const std::function<void(const StoredTold&)>& tell);

    HistoryStore& store_;
    std::mutex mutex_;
    std::optional<std::map<StoredStationId, std::vector<std::uint64_t>>> candidates_;
    std::atomic<bool> damaged_ = false;
};
