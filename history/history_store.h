// The seam of the history store: what the history keeps and looks up, said
// once, whatever keeps it. Today a SQLite file (sqlite_store.h); a server
// database that several plants share can stand behind the same calls
// without a change to the questions, which never see it.
//
// The store is a cache of the stations' logs and nothing more: per station
// its record (what was taken of its files, the rule's state, what a read of
// it now says, its waiting lines as the rule took them), its lines in
// chunks of events, what the rule told of them, and the codes scanned in
// each batch. Everything of one update is kept together, or none of it.
#pragma once

#include "history/line_events.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using StoredStationId = std::int64_t;

struct StoredStation {
    StoredStationId id = 0;
    std::string record;
};

// A chunk of a station's line events as kept.
struct StoredChunk {
    std::int64_t number = 0; // its place among the station's chunks
    std::uint64_t firstSerial = 0;
    std::uint64_t lastSerial = 0;
    std::string events;
};

// Which of a station's line chunks a question needs: those that may hold a
// line of a time from `from` to `to` (none: any time).
struct ChunkFilter {
    std::optional<std::int64_t> from, to;
};

class HistoryStore {
  public:
    virtual ~HistoryStore() = default;

    // What the store keeps of the station of `key`; none where it has none.
    virtual std::optional<StoredStation> Station(std::u16string_view key) = 0;

    // An update: every change between its begin and its commit is kept
    // together, or none of it. False where the store cannot take it now.
    virtual bool BeginUpdate() = 0;
    virtual bool CommitUpdate() = 0;
    virtual void AbandonUpdate() = 0;
    // Within an update, one station's changes: kept, or undone whole (its
    // files could not all be read).
    virtual void BeginStation() = 0;
    virtual void EndStation(bool keep) = 0;
    // The station of `key`, kept from now on; `forget` drops whatever was
    // kept of it, as it is taken again whole.
    virtual StoredStationId KeepStation(std::u16string_view key, bool forget) = 0;
    virtual void SetRecord(StoredStationId station, std::string_view record) = 0;
    virtual void AddChunk(StoredStationId station, const LineEventWriter::Chunk& chunk) = 0;
    virtual void AddTold(StoredStationId station, const ToldEvent& told) = 0;
    // `code` was scanned in the batch of `serial`.
    virtual void AddCode(StoredStationId station, std::u16string_view code,
                         std::uint64_t serial) = 0;

    // Up to `most` of a station's chunks after the one numbered `after` (0:
    // from its first) that `filter` lets through, in order.
    virtual std::vector<StoredChunk> Chunks(StoredStationId station, const ChunkFilter& filter,
                                            std::int64_t after, std::size_t most) = 0;
    // Up to `most` of what the rule told of a station after the batch or
    // stretch that begins with `after`, in order.
    virtual std::vector<ToldEvent> Told(StoredStationId station, std::uint64_t after,
                                        std::size_t most) = 0;
    // The chunks, and what the rule told, that hold a batch of `serials`
    // (sorted), in order.
    virtual std::vector<StoredChunk> ChunksOf(StoredStationId station,
                                              const std::vector<std::uint64_t>& serials) = 0;
    virtual std::vector<ToldEvent> ToldOf(StoredStationId station,
                                          const std::vector<std::uint64_t>& serials) = 0;
    // Each station and batch where a scan was `code`, or held `part`;
    // `take` is called with the store held, and may not call it.
    virtual void
    ForEachCodeBatch(std::u16string_view code,
                     const std::function<void(StoredStationId, std::uint64_t)>& take) = 0;
    virtual void
    ForEachPartBatch(std::u16string_view part,
                     const std::function<void(StoredStationId, std::uint64_t)>& take) = 0;

    // What went wrong first, for a message; and whether the store's bytes
    // were found damaged.
    virtual std::string Error() const = 0;
    virtual bool Damaged() const = 0;
};
