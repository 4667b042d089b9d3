// One station's writes to the store, made by a reader beside the others and
// kept until the station's turn: then they go into the store in the order
// they were made, those of one station after another's. Reads go to the
// store at once. A station that would keep too much waits for its turn and
// writes as it goes, so what is kept stays bounded whatever the station.
#pragma once

#include "history/history_store.h"
#include "os/ordered_work.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TurnStore : public HistoryStore {
  public:
    TurnStore(HistoryStore& store, const Turn& turn) : store_(store), turn_(turn) {}

    // Every write kept goes into the store: once its turn has come, or now,
    // where the caller knows it has.
    void Flush();
    void Write();

    std::optional<StoredStation> Station(std::u16string_view key) override {
        return store_.Station(key);
    }
    void BeginAnswer() override {} // an update's store answers nothing
    void EndAnswer() override {}
    bool BeginUpdate() override { return true; } // the floor's update is begun already
    bool CommitUpdate() override { return true; }
    void AbandonUpdate() override {}
    void BeginStation() override;
    void EndStation(bool keep) override;
    StoredStationId KeepStation(std::u16string_view key, bool forget) override;
    void SetRecord(StoredStationId station, std::string_view record) override;
    void AddChunk(StoredStationId station, const LineEventWriter::Chunk& chunk) override;
    void AddTold(StoredStationId station, const KeptTold& told) override;
    void AddDays(StoredStationId station, const StationDays& days) override;
    void AddCode(StoredStationId station, std::u16string_view code, std::uint64_t serial) override;

    std::vector<StoredChunk> ChunksOf(StoredStationId station, std::uint64_t firstSerial,
                                      std::uint64_t lastSerial) override {
        return store_.ChunksOf(station, firstSerial, lastSerial);
    }
    std::vector<StoredTold> Told(StoredStationId station, std::uint64_t from, std::uint64_t upTo,
                                 std::size_t most) override {
        return store_.Told(station, from, upTo, most);
    }
    std::optional<std::pair<std::uint64_t, std::uint64_t>>
    ToldWithin(StoredStationId station, std::optional<std::int64_t> from,
               std::optional<std::int64_t> to) override {
        return store_.ToldWithin(station, from, to);
    }
    std::vector<StoredTold> ToldOf(StoredStationId station,
                                   const std::vector<std::uint64_t>& serials) override {
        return store_.ToldOf(station, serials);
    }
    StationDays Days(StoredStationId station, std::optional<std::int64_t> from,
                     std::optional<std::int64_t> to) override {
        return store_.Days(station, from, to);
    }
    void
    ForEachCodeBatch(std::u16string_view code,
                     const std::function<void(StoredStationId, std::uint64_t)>& take) override {
        store_.ForEachCodeBatch(code, take);
    }
    void
    ForEachPartBatch(std::u16string_view part,
                     const std::function<void(StoredStationId, std::uint64_t)>& take) override {
        store_.ForEachPartBatch(part, take);
    }
    std::string Error() const override { return store_.Error(); }
    bool Damaged() const override { return store_.Damaged(); }

  private:
    // What is kept of a station's writes until they go in, in this order:
    // a station taken again whole forgets what was kept before it.
    struct Kept {
        bool begin = false;
        std::optional<std::pair<std::u16string, bool>> station; // its key, and whether to forget
        std::vector<LineEventWriter::Chunk> chunks;
        std::vector<KeptTold> told;
        std::vector<std::pair<std::u16string, std::uint64_t>> codes;
        std::vector<StationDays> days;
        std::optional<std::string> record;
        std::optional<bool> end; // kept, or undone
    };
    void Grew(std::size_t bytes);

    HistoryStore& store_;
    Turn turn_;
    Kept kept_;
    std::size_t bytes_ = 0;  // what is kept, about
    StoredStationId id_ = 0; // the station's, once KeepStation went in
};
