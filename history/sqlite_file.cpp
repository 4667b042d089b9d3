// A store's SQLite file: opened with its pragmas, its layout read, its
// tables made or dropped, a damaged one set aside beside itself.
#include "history/sqlite_file.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "eventlog/contract/log_time.h"
#include "os/file_io.h"

#include <string>
#include <vector>

namespace {

// The layout of the tables; a store of another is built again, never read.
constexpr int kLayout = 2;
// A writer that holds the store (the board, mid-update) lets go within
// this; an update waits no longer for it.
constexpr int kBusyMilliseconds = 30000;

constexpr const char* kSchema = R"sql(
CREATE TABLE layout(version INTEGER NOT NULL);
CREATE TABLE station(id INTEGER PRIMARY KEY, key BLOB NOT NULL UNIQUE, record BLOB NOT NULL);
CREATE TABLE chunk(id INTEGER PRIMARY KEY, station INTEGER NOT NULL, first_serial INTEGER NOT NULL,
                   last_serial INTEGER NOT NULL, events BLOB NOT NULL);
CREATE INDEX chunk_of ON chunk(station, last_serial);
CREATE TABLE told(station INTEGER NOT NULL, first_serial INTEGER NOT NULL,
                  last_serial INTEGER NOT NULL, earliest INTEGER, latest INTEGER,
                  untimed INTEGER NOT NULL, event BLOB NOT NULL, tallies BLOB NOT NULL,
                  PRIMARY KEY(station, first_serial));
CREATE INDEX told_when ON told(station, latest, earliest, first_serial);
CREATE TABLE day(station INTEGER NOT NULL, day INTEGER NOT NULL, totals BLOB NOT NULL,
                 PRIMARY KEY(station, day)) WITHOUT ROWID;
CREATE TABLE code_text(id INTEGER PRIMARY KEY, code BLOB NOT NULL UNIQUE, search TEXT NOT NULL);
CREATE TABLE code(code INTEGER NOT NULL, station INTEGER NOT NULL, serial INTEGER NOT NULL,
                  PRIMARY KEY(code, station, serial)) WITHOUT ROWID;
CREATE VIRTUAL TABLE code_part USING fts5(search, content='code_text', content_rowid='id',
                                          tokenize='trigram case_sensitive 1', detail='none');
)sql";

// A store's layout: none for a file that holds no table yet; its version
// for a store; -1 for one whose layout cannot be read.
constexpr int kUnreadableLayout = -1;
std::optional<int> LayoutOf(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*), sum(name = 'layout') FROM sqlite_master", -1,
                           &statement, nullptr) != SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW) {
        sqlite3_finalize(statement);
        return kUnreadableLayout;
    }
    const int tables = sqlite3_column_int(statement, 0);
    const int layouts = sqlite3_column_int(statement, 1);
    sqlite3_finalize(statement);
    if (tables == 0) {
        return std::nullopt;
    }
    if (layouts == 0 || sqlite3_prepare_v2(db, "SELECT version FROM layout", -1, &statement,
                                           nullptr) != SQLITE_OK) {
        return 0; // tables of something else, or of a store before layouts were written
    }
    const int stepped = sqlite3_step(statement);
    const int version = stepped == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    return stepped == SQLITE_ROW || stepped == SQLITE_DONE ? version : kUnreadableLayout;
}

bool Exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every table of the store dropped: it is built again from the logs.
bool Empty(sqlite3* db) {
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                           "LIKE 'sqlite_%' AND name NOT LIKE 'code_part_%'",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    bool ok = Exec(db, "BEGIN");
    for (const std::string& table : tables) {
        ok = ok && Exec(db, "DROP TABLE IF EXISTS \"" + table + "\"");
    }
    return ok && Exec(db, "COMMIT");
}

bool Create(sqlite3* db) {
    return Exec(db, "BEGIN") && Exec(db, kSchema) &&
           Exec(db, "INSERT INTO layout(version) VALUES (" + std::to_string(kLayout) + ")") &&
           Exec(db, "COMMIT");
}

// A connection to the store, or none; `damaged` where the file is there
// but is no store SQLite can read.
sqlite3* Connect(const std::filesystem::path& file, bool& damaged) {
    sqlite3* db = nullptr;
    const std::u8string name = file.u8string();
    damaged = false;
    if (sqlite3_open_v2(std::string(name.begin(), name.end()).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    // WAL: readers never wait for the writer. NORMAL: a power cut may take
    // the newest updates, never the store's sense; it is a cache of the logs.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        const int code = sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) & 0xFF;
        if (code != SQLITE_OK) {
            damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
            sqlite3_close_v2(db);
            return nullptr;
        }
    }
    return db;
}

// The damaged store and the files beside it, renamed to `aside`.
bool SetAside(const std::filesystem::path& file, const std::filesystem::path& aside) {
    bool ok = true;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::u16string from = PathText(file) + Utf8ToUtf16(suffix);
        if (PathExists(from)) {
            ok = RenameOver(from, PathText(aside) + Utf8ToUtf16(suffix)) && ok;
        }
    }
    return ok;
}

} // namespace

std::string SetAsideStore(const std::filesystem::path& file) {
    const std::string name = Utf16ToUtf8(PathText(file));
    const std::u16string day = DayText(LocalNowSeconds());
    std::u16string aside =
        PathText(file) + u".damaged-" + day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
    const std::u16string first = aside;
    for (int n = 2; PathExists(aside); ++n) {
        aside = first + u"-" + Utf8ToUtf16(std::to_string(n));
    }
    if (!SetAside(file, TextPath(aside))) {
        return name + ": damaged, and it cannot be set aside";
    }
    return name + ": damaged; set aside as " + Utf16ToUtf8(aside) + " and built again";
}

StoreFile OpenStoreFile(const std::filesystem::path& file, StoreUse use) {
    StoreFile opened;
    const std::string name = Utf16ToUtf8(PathText(file));
    if (use == StoreUse::Read && !PathExists(PathText(file))) {
        opened.message = name + ": no history store to read yet";
        return opened;
    }
    bool damaged = false;
    sqlite3* db = Connect(file, damaged);
    std::optional<int> layout = db ? LayoutOf(db) : std::optional<int>(kUnreadableLayout);
    if (use == StoreUse::Read) {
        if (!db || layout != kLayout) {
            if (db) {
                sqlite3_close_v2(db);
            }
            opened.message = name + ": no history store to read yet";
            return opened;
        }
        opened.how = StoreOpened::Opened;
        opened.db = db;
        return opened;
    }
    if (damaged || (db && layout == kUnreadableLayout)) { // not a store, or a damaged one
        if (db) {
            sqlite3_close_v2(db);
        }
        opened.message = SetAsideStore(file);
        if (PathExists(PathText(file))) {
            return opened;
        }
        opened.how = StoreOpened::SetAside;
        db = Connect(file, damaged);
        layout = db ? LayoutOf(db) : std::optional<int>(kUnreadableLayout);
    }
    if (!db || layout == kUnreadableLayout) {
        if (db) {
            sqlite3_close_v2(db);
        }
        opened.how = StoreOpened::Failed;
        opened.message = name + ": the history store cannot be opened here";
        return opened;
    }
    if (layout && *layout != kLayout) {
        if (!Empty(db)) {
            sqlite3_close_v2(db);
            opened.message = name + ": a store of an older layout that cannot be emptied";
            return opened;
        }
        if (opened.how == StoreOpened::Failed) {
            opened.how = StoreOpened::Rebuilt;
            opened.message =
                name + ": a store of another layout (" + std::to_string(*layout) + "), built again";
        }
        layout.reset();
    }
    if (!layout && !Create(db)) {
        sqlite3_close_v2(db);
        opened.how = StoreOpened::Failed;
        opened.message = name + ": the history store cannot be made here";
        return opened;
    }
    if (opened.how == StoreOpened::Failed) {
        opened.how = StoreOpened::Opened;
    }
    opened.db = db;
    return opened;
}
