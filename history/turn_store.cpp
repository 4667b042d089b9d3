// Keeping a station's writes until its turn.
#include "history/turn_store.h"

namespace {

// A station keeps this much of its writes at most before it waits for its
// turn, and a few stations are read ahead: the first build of a floor stays
// under 64 MB, and a station of a few hundred megabytes of logs mostly keeps
// all of its writes and waits once.
constexpr std::size_t kKeptBytes = 8 << 20;
// What a write kept takes beside its bytes: its strings and vectors.
constexpr std::size_t kWriteBytes = 64;
// A day's totals and their place in the map.
constexpr std::size_t kDayBytes = 256;

} // namespace

void TurnStore::Grew(std::size_t bytes) {
    bytes_ += kWriteBytes + bytes;
    if (bytes_ >= kKeptBytes) {
        Flush();
    }
}

void TurnStore::Flush() {
    turn_.Wait();
    Write();
}

void TurnStore::Write() {
    Kept kept = std::exchange(kept_, {});
    bytes_ = 0;
    if (kept.begin) {
        store_.BeginStation();
    }
    if (kept.station) {
        id_ = store_.KeepStation(kept.station->first, kept.station->second);
    }
    for (const LineEventWriter::Chunk& chunk : kept.chunks) {
        store_.AddChunk(id_, chunk);
    }
    for (const KeptTold& told : kept.told) {
        store_.AddTold(id_, told);
    }
    for (const auto& [code, serial] : kept.codes) {
        store_.AddCode(id_, code, serial);
    }
    for (const StationDays& days : kept.days) {
        store_.AddDays(id_, days);
    }
    if (kept.record) {
        store_.SetRecord(id_, *kept.record);
    }
    if (kept.end) {
        store_.EndStation(*kept.end);
    }
}

void TurnStore::BeginStation() {
    kept_.begin = true;
}

void TurnStore::EndStation(bool keep) {
    kept_.end = keep;
}

StoredStationId TurnStore::KeepStation(std::u16string_view key, bool forget) {
    if (forget) { // what was kept of an earlier read would be forgotten in the store
        const bool begin = kept_.begin;
        kept_ = {};
        kept_.begin = begin;
        bytes_ = 0;
    }
    if (kept_.station) { // an earlier read's station, kept: it goes in first
        Flush();
    }
    kept_.station.emplace(std::u16string(key), forget);
    return 0; // each write takes the id the store gives when it goes in
}

void TurnStore::SetRecord(StoredStationId, std::string_view record) {
    kept_.record = std::string(record);
    Grew(record.size());
}

void TurnStore::AddChunk(StoredStationId, const LineEventWriter::Chunk& chunk) {
    kept_.chunks.push_back(chunk);
    Grew(chunk.events.size());
}

void TurnStore::AddTold(StoredStationId, const KeptTold& told) {
    kept_.told.push_back(told);
    Grew(told.event.size() + told.tallies.size());
}

void TurnStore::AddDays(StoredStationId, const StationDays& days) {
    kept_.days.push_back(days);
    Grew(kDayBytes * days.size());
}

void TurnStore::AddCode(StoredStationId, std::u16string_view code, std::uint64_t serial) {
    kept_.codes.emplace_back(code, serial);
    Grew(code.size() * 2);
}
