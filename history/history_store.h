// The seam of the history store: what the history keeps and looks up, said
// once, whatever keeps it. Today a SQLite file (sqlite_store.h); a server
// database that several plants share can stand behind the same calls
// without a change to the questions, which never see it.
//
// The store is a cache of the stations' logs and nothing more: per station
// its record (what was taken of its files, the rule's state, what a read of
// it now says, its waiting lines as the rule took them), its lines in
// chunks of events, what the rule told of them with what each batch's lines
// come to (its tally), what its whole batches come to by day, and the codes
// scanned in each batch. Everything of one update is kept together, or none
// of it.
#pragma once

#include "history/line_events.h"
#include "questions/day_totals.h"
#include "questions/period_tally.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What opening a store found.
enum class StoreOpened {
    Opened,   // a store of this layout, or a new one
    Rebuilt,  // a store of an older layout, emptied to be built again
    SetAside, // a damaged store, renamed beside itself; a new one is made
    Failed,   // none can be opened or made here (`message` says why)
};

// A reader's store is opened as it is, or not at all: only the one that
// keeps it (the board's keeper, or the command line's update) makes,
// empties or sets aside a store.
enum class StoreUse { Keep, Read };

using StoredStationId = std::int64_t;

struct StoredStation {
    StoredStationId id = 0;
    std::string record;
};

// A chunk of a station's line events as kept (deflated: packed_bytes.h).
struct StoredChunk {
    std::int64_t number = 0; // its place among the station's chunks
    std::uint64_t firstSerial = 0;
    std::uint64_t lastSerial = 0;
    std::string events;
};

// A batch or a stretch as the rule told it, as the store keeps it: its
// bytes (WriteTold), the tallies of its lines (tally_codec.h) and the times
// of those lines. Made by KeepTold.
struct KeptTold {
    std::uint64_t firstSerial = 0, lastSerial = 0;
    std::string event;
    std::string tallies;
    std::optional<std::int64_t> earliest, latest;
    bool untimed = false;
};

// The same, read back.
struct StoredTold {
    ToldEvent told;
    std::string tallies;
    std::optional<std::int64_t> earliest, latest;
    bool untimed = false; // a line of it has no time
};

class HistoryStore {
  public:
    virtual ~HistoryStore() = default;

    // What the store keeps of the station of `key`; none where it has none.
    virtual std::optional<StoredStation> Station(std::u16string_view key) = 0;

    // An update: every change between its begin and its commit is kept
    // together, or none of it. False where the store cannot take it now.
    // An answer's reads, between these two, see one state of the store
    // whatever an update commits meanwhile; one answer at a time.
    virtual void BeginAnswer() = 0;
    virtual void EndAnswer() = 0;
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
    // A batch or stretch told, with the tallies of its batches' lines.
    virtual void AddTold(StoredStationId station, const KeptTold& told) = 0;
    // What whole batches came to in their days, joined with what the store
    // holds of those days.
    virtual void AddDays(StoredStationId station, const StationDays& days) = 0;
    // `code` was scanned in the batch of `serial`.
    virtual void AddCode(StoredStationId station, std::u16string_view code,
                         std::uint64_t serial) = 0;

    // The chunks that hold a line of a batch from `firstSerial` to
    // `lastSerial`, in order.
    virtual std::vector<StoredChunk> ChunksOf(StoredStationId station, std::uint64_t firstSerial,
                                              std::uint64_t lastSerial) = 0;
    // Up to `most` of what the rule told of a station, in order: the batches
    // and stretches that begin from the serial `from` to `upTo`.
    virtual std::vector<StoredTold> Told(StoredStationId station, std::uint64_t from,
                                         std::uint64_t upTo, std::size_t most) = 0;
    // The first serials of the first and the last told that have a line
    // from `from` to `to`; none where none has.
    virtual std::optional<std::pair<std::uint64_t, std::uint64_t>>
    ToldWithin(StoredStationId station, std::optional<std::int64_t> from,
               std::optional<std::int64_t> to) = 0;
    // What the rule told of the batches of `serials` (sorted), in order.
    virtual std::vector<StoredTold> ToldOf(StoredStationId station,
                                           const std::vector<std::uint64_t>& serials) = 0;
    // The station's days from `from` to `to` (days since the scale's start).
    virtual StationDays Days(StoredStationId station, std::optional<std::int64_t> from,
                             std::optional<std::int64_t> to) = 0;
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
