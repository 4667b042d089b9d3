// The history store over SQLite: each call of the seam as one prepared
// statement or a few, over the tables its file holds (sqlite_file.h).
#include "history/sqlite_store.h"

#include "base/utf16.h"
#include "history/sqlite_file.h"
#include "history/tally_codec.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

namespace {

// A part of a code shorter than this is searched among the codes one by
// one: the trigram index holds runs of three characters.
constexpr std::size_t kShortestIndexedPart = 3;
// The ids of this many codes are kept through an update, about a megabyte:
// a floor scans a few hundred products again and again, its serials once.
constexpr std::size_t kCodeIdsKept = 10000;
// SQLite's integers are signed: a serial bound past them is the largest.
constexpr std::uint64_t kLargestSerial = std::numeric_limits<std::int64_t>::max();

// A NULL column, or an empty blob (for which SQLite returns a null pointer), comes back as an
// empty view. The view points into the statement's current row and is good only until the next
// step or reset, so callers copy it or parse it before stepping again.
std::string_view Blob(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view();
}

// Each UTF-16 unit becomes two bytes, low byte first, so a key or code keeps unpaired surrogates
// and NULs exactly; u"A1" becomes 41 00 31 00. BytesUnits turns these bytes back into the same
// units.
std::string UnitBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// A GLOB pattern of the codes that hold `text`, its own '*', '?' and '['
// each a class of itself. The trigram index takes GLOB where its table
// keeps no positions, which a MATCH of more than three characters needs.
std::string AnywhereIn(std::string_view text) {
    // Every byte is copied unchanged except the three GLOB specials. For example, "a*b" becomes
    // "*a[*]b*", which matches any code holding the literal a*b. Multibyte UTF-8 characters pass
    // through whole, since none of their bytes is one of the three.
    std::string pattern = "*";
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[') {
            pattern += std::string("[") + c + "]";
        } else {
            pattern += c;
        }
    }
    return pattern + "*";
}

// Each pair of bytes is read low byte first; an odd trailing byte is dropped, so a 5-byte blob
// gives 2 units. The high byte is promoted to int before the shift, so it lands in bits 8 to 15.
std::u16string BytesUnits(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                        static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return text;
}

// One prepared statement, reset before each use.
class Statement {
  public:
    // A failed prepare leaves statement_ null. Step then returns SQLITE_ERROR without calling
    // SQLite, and Check keeps that as the update's error.
    Statement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Resetting the run, the bindings and next_ together is what lets every use chain Bind from
    // the first parameter. Without setting next_ back, a second use would bind past the
    // statement's last parameter.
    Statement& Reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        next_ = 1;
        return *this;
    }
    // Each Bind fills the next parameter, so a chain of Binds must follow the order of the ?s in
    // the statement's SQL.
    Statement& Bind(std::int64_t value) {
        sqlite3_bind_int64(statement_, next_++, value);
        return *this;
    }
    // An empty optional binds NULL; told rows without a time store NULL in both earliest and
    // latest.
    Statement& Bind(std::optional<std::int64_t> value) {
        if (value) {
            return Bind(*value);
        }
        sqlite3_bind_null(statement_, next_++);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time. This lets a temporary such as
    // UnitBytes(key) end before Step runs.
    Statement& BindBlob(std::string_view bytes) {
        sqlite3_bind_blob(statement_, next_++, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindText(std::string_view utf8) {
        sqlite3_bind_text(statement_, next_++, utf8.data(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE, or an error.
    int Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
    sqlite3_stmt* get() const { return statement_; }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int next_ = 1;
};

// What a told row is read as, in this order (ToldAt).
#define TOLD_COLUMNS "event, tallies, earliest, latest, untimed"

// Calls that touch the connection take mutex_. The connection is opened with SQLITE_OPEN_NOMUTEX
// and shares one set of prepared statements and their next_ counters, so this lock is what keeps
// callers from interleaving on them.
class SqliteStore : public HistoryStore {
  public:
    // Each statement is prepared once here and reused through Reset. One whose table is missing
    // stays unprepared and fails at its first Step. db_ is declared before the statements, so it
    // is set before any of them is prepared.
    explicit SqliteStore(sqlite3* db)
        : db_(db), station_(db, "SELECT id, record FROM station WHERE key = ?"),
          findStation_(db, "SELECT id FROM station WHERE key = ?"),
          addStation_(db, "INSERT INTO station(key, record) VALUES (?, x'')"),
          setRecord_(db, "UPDATE station SET record = ? WHERE id = ?"),
          dropChunks_(db, "DELETE FROM chunk WHERE station = ?"),
          dropTold_(db, "DELETE FROM told WHERE station = ?"),
          dropDays_(db, "DELETE FROM day WHERE station = ?"),
          dropCodes_(db, "DELETE FROM code WHERE station = ?"),
          addChunk_(db, "INSERT INTO chunk(station, first_serial, last_serial, events) "
                        "VALUES (?, ?, ?, ?)"),
          addTold_(db, "INSERT OR REPLACE INTO told(station, first_serial, last_serial, earliest, "
                       "latest, untimed, event, tallies) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
          day_(db, "SELECT totals FROM day WHERE station = ? AND day = ?"),
          setDay_(db, "INSERT OR REPLACE INTO day(station, day, totals) VALUES (?, ?, ?)"),
          days_(db, "SELECT day, totals FROM day WHERE station = ? AND day >= ? AND day <= ? "
                    "ORDER BY day"),
          findCode_(db, "SELECT id FROM code_text WHERE code = ?"),
          addCodeText_(db, "INSERT INTO code_text(code, search) VALUES (?, ?)"),
          addCodePart_(db, "INSERT INTO code_part(rowid, search) VALUES (?, ?)"),
          addCode_(db, "INSERT OR IGNORE INTO code(code, station, serial) VALUES (?, ?, ?)"),
          chunksOf_(db, "SELECT id, first_serial, last_serial, events FROM chunk "
                        "WHERE station = ? AND last_serial >= ? AND first_serial <= ? "
                        "ORDER BY id"),
          told_(db, "SELECT " TOLD_COLUMNS " FROM told WHERE station = ? AND first_serial >= ? "
                    "AND first_serial <= ? ORDER BY first_serial LIMIT ?"),
          toldWithin_(db, "SELECT min(first_serial), max(first_serial) FROM told "
                          "INDEXED BY told_when WHERE station = ? AND latest >= ? "
                          "AND earliest <= ?"),
          toldOfSerial_(db, "SELECT " TOLD_COLUMNS " FROM told WHERE station = ? AND "
                            "first_serial <= ? ORDER BY first_serial DESC LIMIT 1"),
          codeBatches_(db, "SELECT code.station, code.serial FROM code_text JOIN code ON "
                           "code.code = code_text.id WHERE code_text.code = ?"),
          partCodes_(db, "SELECT id, code FROM code_text WHERE id IN "
                         "(SELECT rowid FROM code_part WHERE search GLOB ?)"),
          allCodes_(db, "SELECT id, code FROM code_text"),
          batchesOfCode_(db, "SELECT station, serial FROM code WHERE code = ?") {}

    // The statements are finalized after this; the connection closes then.
    ~SqliteStore() override { sqlite3_close_v2(db_); }

    // key is UNIQUE, so there is at most one row. The id and a copy of the record are taken before
    // the reset that frees the row. With no row, the statement is left done and is reset at its
    // next use.
    std::optional<StoredStation> Station(std::u16string_view key) override {
        const std::lock_guard lock(mutex_);
        station_.Reset().BindBlob(UnitBytes(key));
        if (Check(station_.Step()) != SQLITE_ROW) {
            return std::nullopt;
        }
        StoredStation stored{sqlite3_column_int64(station_.get(), 0),
                             std::string(Blob(station_.get(), 1))};
        station_.Reset();
        return stored;
    }

    // Answers run in a deferred BEGIN, which under WAL reads one snapshot and takes no write lock.
    // An update takes BEGIN IMMEDIATE so that it holds the write lock from the start, waiting up
    // to the busy timeout for it. Each station is a savepoint inside that transaction.
    void BeginAnswer() override { Run("BEGIN"); }
    void EndAnswer() override { Run("COMMIT"); }
    bool BeginUpdate() override {
        // With error_ cleared here, the error Check keeps is the first one met since this update
        // began.
        error_.clear();
        codeIds_.clear(); // another writer may have added codes since
        return Run("BEGIN IMMEDIATE");
    }
    void BeginStation() override { Run("SAVEPOINT station"); }
    // ROLLBACK TO undoes the station's writes but leaves the savepoint open. The RELEASE that
    // follows closes it in both cases, and the station's writes stay in the outer transaction only
    // when keep is true.
    void EndStation(bool keep) override {
        if (!keep) {
            codeIds_.clear(); // codes the station added are gone
            Run("ROLLBACK TO station");
        }
        Run("RELEASE station");
    }
    bool CommitUpdate() override { return Run("COMMIT"); }
    void AbandonUpdate() override {
        codeIds_.clear(); // codes added by it are gone
        Run("ROLLBACK");
    }

    // Returns the station's id, adding a row with an empty record when the key is new. With
    // forget, the station's chunks, told rows, days and code rows are deleted while it keeps its
    // id. code_text keeps its codes, since other stations' code rows may point to them.
    StoredStationId KeepStation(std::u16string_view key, bool forget) override {
        const std::lock_guard lock(mutex_);
        const std::string bytes = UnitBytes(key);
        findStation_.Reset().BindBlob(bytes);
        StoredStationId id = 0;
        if (Check(findStation_.Step()) == SQLITE_ROW) {
            id = sqlite3_column_int64(findStation_.get(), 0);
            findStation_.Reset();
        } else {
            Check(addStation_.Reset().BindBlob(bytes).Step());
            // The rowid is read under mutex_, straight after the insert, so no other call's insert
            // can come between.
            id = sqlite3_last_insert_rowid(db_);
        }
        if (forget) {
            for (Statement* drop : {&dropChunks_, &dropTold_, &dropDays_, &dropCodes_}) {
                Check(drop->Reset().Bind(id).Step());
            }
        }
        return id;
    }

    void SetRecord(StoredStationId station, std::string_view record) override {
        const std::lock_guard lock(mutex_);
        Check(setRecord_.Reset().BindBlob(record).Bind(station).Step());
    }

    // Chunks are stored as given. Their serial bounds are what ChunksOf filters on, and its ORDER
    // BY id returns them in the order they were added.
    void AddChunk(StoredStationId station, const LineEventWriter::Chunk& chunk) override {
        const std::lock_guard lock(mutex_);
        Check(addChunk_.Reset()
                  .Bind(station)
                  .Bind(static_cast<std::int64_t>(chunk.firstSerial))
                  .Bind(static_cast<std::int64_t>(chunk.lastSerial))
                  .BindBlob(chunk.events)
                  .Step());
    }

    // INSERT OR REPLACE is keyed on (station, first_serial). A row for serials 40 to 45 written
    // again as 40 to 48 leaves only the second row.
    void AddTold(StoredStationId station, const KeptTold& told) override {
        const std::lock_guard lock(mutex_);
        Check(addTold_.Reset()
                  .Bind(station)
                  .Bind(static_cast<std::int64_t>(told.firstSerial))
                  .Bind(static_cast<std::int64_t>(told.lastSerial))
                  .Bind(told.earliest)
                  .Bind(told.latest)
                  .Bind(told.untimed ? 1 : 0)
                  .BindBlob(told.event)
                  .BindBlob(told.tallies)
                  .Step());
    }

    // Each day is merged with the stored one: the stored blob is decoded into joined, JoinDays
    // joins the new totals in, and the result is written back whole. The stored row is decoded
    // before day_ is reset, because Blob points into that row. A blob that reads badly marks the
    // store damaged, and the merge goes on with what ReadDay gave.
    void AddDays(StoredStationId station, const StationDays& days) override {
        const std::lock_guard lock(mutex_);
        for (const auto& [day, totals] : days) {
            StationDays joined;
            day_.Reset().Bind(station).Bind(day);
            if (Check(day_.Step()) == SQLITE_ROW) {
                BytesIn in(Blob(day_.get(), 0));
                joined[day] = ReadDay(in);
                damaged_ = damaged_ || !in.Good();
            }
            day_.Reset();
            JoinDays(joined, {{day, totals}});
            BytesOut out;
            WriteDay(out, joined[day]);
            Check(setDay_.Reset().Bind(station).Bind(day).BindBlob(out.bytes()).Step());
        }
    }

    // The code's id comes from codeIds_, else from code_text. Failing both, the code is added to
    // code_text and to the trigram table code_part under the same rowid. code_part is an
    // external-content FTS5 table, so it is filled here by hand. The code row is INSERT OR IGNORE,
    // so a code met twice in one batch is kept once.
    void AddCode(StoredStationId station, std::u16string_view code, std::uint64_t serial) override {
        const std::lock_guard lock(mutex_);
        const auto known = codeIds_.find(code);
        if (known != codeIds_.end()) {
            Check(addCode_.Reset()
                      .Bind(known->second)
                      .Bind(station)
                      .Bind(static_cast<std::int64_t>(serial))
                      .Step());
            return;
        }
        const std::string bytes = UnitBytes(code);
        findCode_.Reset().BindBlob(bytes);
        std::int64_t id = 0;
        if (Check(findCode_.Step()) == SQLITE_ROW) {
            id = sqlite3_column_int64(findCode_.get(), 0);
            findCode_.Reset();
        } else {
            const std::string search = Utf16ToUtf8(code);
            Check(addCodeText_.Reset().BindBlob(bytes).BindText(search).Step());
            id = sqlite3_last_insert_rowid(db_);
            Check(addCodePart_.Reset().Bind(id).BindText(search).Step());
        }
        // The cache stops growing at kCodeIdsKept entries. Codes past that are looked up in
        // code_text each time, which gives the same id.
        if (codeIds_.size() < kCodeIdsKept) {
            codeIds_.emplace(code, id);
        }
        Check(
            addCode_.Reset().Bind(id).Bind(station).Bind(static_cast<std::int64_t>(serial)).Step());
    }

    // Returns every chunk that overlaps the range. A chunk of serials 100 to 199 is returned for
    // 150 to 300, since 199 >= 150 and 100 <= 300.
    std::vector<StoredChunk> ChunksOf(StoredStationId station, std::uint64_t firstSerial,
                                      std::uint64_t lastSerial) override {
        const std::lock_guard lock(mutex_);
        std::vector<StoredChunk> rows;
        chunksOf_.Reset()
            .Bind(station)
            .Bind(static_cast<std::int64_t>(firstSerial))
            .Bind(static_cast<std::int64_t>(lastSerial));
        while (Check(chunksOf_.Step()) == SQLITE_ROW) {
            rows.push_back(ChunkAt(chunksOf_));
        }
        return rows;
    }

    // Returns up to most told rows whose first serial lies in from..upTo, in serial order. A row
    // that starts before from is left out even if it reaches into the range. Bounds above
    // kLargestSerial are clamped, so upTo of UINT64_MAX still reaches the last row.
    std::vector<StoredTold> Told(StoredStationId station, std::uint64_t from, std::uint64_t upTo,
                                 std::size_t most) override {
        const std::lock_guard lock(mutex_);
        std::vector<StoredTold> rows;
        told_.Reset()
            .Bind(station)
            .Bind(static_cast<std::int64_t>(std::min<std::uint64_t>(from, kLargestSerial)))
            .Bind(static_cast<std::int64_t>(std::min<std::uint64_t>(upTo, kLargestSerial)))
            .Bind(static_cast<std::int64_t>(most));
        while (Check(told_.Step()) == SQLITE_ROW) {
            rows.push_back(ToldAt(told_));
        }
        return rows;
    }

    // Returns the smallest and largest first serial among told rows whose time span meets
    // from..to; an open end takes the extreme int64. Rows without a time have NULL times and never
    // match. With no match, min() still gives one row of NULLs, so the NULL check, not the step,
    // says none. Rows spanning 10 to 20 and 30 to 40 both meet 15..32.
    std::optional<std::pair<std::uint64_t, std::uint64_t>>
    ToldWithin(StoredStationId station, std::optional<std::int64_t> from,
               std::optional<std::int64_t> to) override {
        const std::lock_guard lock(mutex_);
        toldWithin_.Reset()
            .Bind(station)
            .Bind(from.value_or(std::numeric_limits<std::int64_t>::min()))
            .Bind(to.value_or(std::numeric_limits<std::int64_t>::max()));
        std::optional<std::pair<std::uint64_t, std::uint64_t>> within;
        if (Check(toldWithin_.Step()) == SQLITE_ROW &&
            sqlite3_column_type(toldWithin_.get(), 0) != SQLITE_NULL) {
            within.emplace(static_cast<std::uint64_t>(sqlite3_column_int64(toldWithin_.get(), 0)),
                           static_cast<std::uint64_t>(sqlite3_column_int64(toldWithin_.get(), 1)));
        }
        toldWithin_.Reset();
        return within;
    }

    // Each serial is looked up as the nearest told row starting at or before it, and that row is
    // kept only if it reaches the serial. The skip relies on serials ascending, so a stretch
    // covering several asked serials is returned once. With serials 5, 6 and 9, a stretch of 4 to
    // 7 and a batch at 9 give two rows.
    std::vector<StoredTold> ToldOf(StoredStationId station,
                                   const std::vector<std::uint64_t>& serials) override {
        const std::lock_guard lock(mutex_);
        std::vector<StoredTold> rows;
        for (const std::uint64_t serial : serials) {
            if (!rows.empty() && rows.back().told.LastSerial() >= serial) {
                continue; // the stretch found already holds it
            }
            toldOfSerial_.Reset().Bind(station).Bind(static_cast<std::int64_t>(serial));
            if (Check(toldOfSerial_.Step()) == SQLITE_ROW) {
                StoredTold told = ToldAt(toldOfSerial_);
                if (told.told.LastSerial() >= serial) {
                    rows.push_back(std::move(told));
                }
            }
            toldOfSerial_.Reset();
        }
        return rows;
    }

    // Returns days from `from` to `to`, both included; an open end takes the extreme int64. A blob
    // that fails to decode still gives what ReadDay read, and marks the store damaged.
    StationDays Days(StoredStationId station, std::optional<std::int64_t> from,
                     std::optional<std::int64_t> to) override {
        const std::lock_guard lock(mutex_);
        StationDays days;
        days_.Reset()
            .Bind(station)
            .Bind(from.value_or(std::numeric_limits<std::int64_t>::min()))
            .Bind(to.value_or(std::numeric_limits<std::int64_t>::max()));
        while (Check(days_.Step()) == SQLITE_ROW) {
            BytesIn in(Blob(days_.get(), 1));
            days[sqlite3_column_int64(days_.get(), 0)] = ReadDay(in);
            damaged_ = damaged_ || !in.Good();
        }
        return days;
    }

    // An exact match on the code's UTF-16 bytes. Each (station, serial) stored for it goes to
    // take, in no stated order.
    void
    ForEachCodeBatch(std::u16string_view code,
                     const std::function<void(StoredStationId, std::uint64_t)>& take) override {
        const std::lock_guard lock(mutex_);
        codeBatches_.Reset().BindBlob(UnitBytes(code));
        while (Check(codeBatches_.Step()) == SQLITE_ROW) {
            take(sqlite3_column_int64(codeBatches_.get(), 0),
                 static_cast<std::uint64_t>(sqlite3_column_int64(codeBatches_.get(), 1)));
        }
    }

    // First the ids of codes holding part are collected, and only then are their batches read.
    // This finishes partCodes_ or allCodes_ before batchesOfCode_ runs, and lets take run while no
    // scan of code_text is open. The UTF-16 find is the only filter for the scan of every code and
    // confirms each GLOB hit.
    void
    ForEachPartBatch(std::u16string_view part,
                     const std::function<void(StoredStationId, std::uint64_t)>& take) override {
        const std::lock_guard lock(mutex_);
        std::vector<std::int64_t> codes;
        const auto keep = [&](Statement& rows) {
            while (Check(rows.Step()) == SQLITE_ROW) {
                const std::u16string code = BytesUnits(Blob(rows.get(), 1));
                if (code.find(part) != std::u16string::npos) {
                    codes.push_back(sqlite3_column_int64(rows.get(), 0));
                }
            }
        };
        const std::string search = Utf16ToUtf8(part);
        // part.size() counts UTF-16 units, not characters. The round trip through UTF-8 fails only
        // for an unpaired surrogate, whose search text would not be what Utf16ToUtf8 wrote for the
        // codes.
        if (part.size() >= kShortestIndexedPart && Utf8ToUtf16(search) == part &&
            search.find('\0') == std::string::npos) {
            partCodes_.Reset().BindText(AnywhereIn(search));
            keep(partCodes_);
        } else { // too short to index, a broken character or a NUL: every code looked at
            allCodes_.Reset();
            keep(allCodes_);
        }
        for (const std::int64_t code : codes) {
            batchesOfCode_.Reset().Bind(code);
            while (Check(batchesOfCode_.Step()) == SQLITE_ROW) {
                take(sqlite3_column_int64(batchesOfCode_.get(), 0),
                     static_cast<std::uint64_t>(sqlite3_column_int64(batchesOfCode_.get(), 1)));
            }
        }
    }

    // The error is copied under the lock.
    std::string Error() const override {
        const std::lock_guard lock(mutex_);
        return error_;
    }
    // damaged_ is set by Check on SQLITE_CORRUPT or SQLITE_NOTADB and by blobs that fail to
    // decode. Nothing clears it for the life of the store.
    bool Damaged() const override { return damaged_; }

  private:
    // Run takes mutex_ itself, and std::mutex is not recursive, so Run must not be called from a
    // method already holding it.
    bool Run(const char* sql) {
        const std::lock_guard lock(mutex_);
        return Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)) == SQLITE_OK;
    }

    // Keeps the first error an update met: the update is abandoned then.
    int Check(int code) {
        // Masking to the low byte gives the primary code whether or not extended codes come back.
        // ROW and DONE are the normal step results, and only the first other code is kept. The
        // code is returned unchanged, so callers can compare it with SQLITE_ROW.
        const int primary = code & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
            damaged_ = true;
        }
        if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE && error_.empty()) {
            error_ = sqlite3_errstr(code);
        }
        return code;
    }

    // A row of id, first_serial, last_serial, events.
    static StoredChunk ChunkAt(Statement& rows) {
        // The events blob is copied, because the view ends at the next step.
        StoredChunk chunk;
        chunk.number = sqlite3_column_int64(rows.get(), 0);
        chunk.firstSerial = static_cast<std::uint64_t>(sqlite3_column_int64(rows.get(), 1));
        chunk.lastSerial = static_cast<std::uint64_t>(sqlite3_column_int64(rows.get(), 2));
        chunk.events = std::string(Blob(rows.get(), 3));
        return chunk;
    }

    // A row of TOLD_COLUMNS.
    StoredTold ToldAt(Statement& rows) {
        // The told event is parsed straight from the row's blob; a bad parse marks damage, but the
        // row is still returned. Both times are taken only when earliest is not NULL, so a told
        // without a time has neither.
        StoredTold told;
        BytesIn in(Blob(rows.get(), 0));
        told.told = ReadTold(in);
        damaged_ = damaged_ || !in.Good();
        told.tallies = std::string(Blob(rows.get(), 1));
        if (sqlite3_column_type(rows.get(), 2) != SQLITE_NULL) {
            told.earliest = sqlite3_column_int64(rows.get(), 2);
            told.latest = sqlite3_column_int64(rows.get(), 3);
        }
        told.untimed = sqlite3_column_int64(rows.get(), 4) != 0;
        return told;
    }

    sqlite3* db_;
    mutable std::mutex mutex_;
    // Empty while no error has been met since the last BeginUpdate.
    std::string error_;
    bool damaged_ = false;
    // The ids of codes met in this update: most scans are a few products.
    std::map<std::u16string, std::int64_t, std::less<>> codeIds_;
    Statement station_, findStation_, addStation_, setRecord_, dropChunks_, dropTold_, dropDays_,
        dropCodes_, addChunk_, addTold_, day_, setDay_, days_, findCode_, addCodeText_,
        addCodePart_, addCode_, chunksOf_, told_, toldWithin_, toldOfSerial_, codeBatches_,
        partCodes_, allCodes_, batchesOfCode_;
};

} // namespace

// A store is made only when the file gave a connection, and from here it owns that connection.
// Otherwise the result holds no store, and how and message say why.
OpenedStore OpenSqliteStore(const std::filesystem::path& file, StoreUse use) {
    StoreFile opened = OpenStoreFile(file, use);
    return {opened.db ? std::make_unique<SqliteStore>(opened.db) : nullptr, opened.how,
            std::move(opened.message)};
}
