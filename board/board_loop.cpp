// The board's refresh loop: each refresh reads the floor, makes again only
// the tiles and views that changed, writes the page and publishes the views.
#include "board/board_loop.h"

#include "board/page_file.h"
#include "floor/messages.h"
#include "base/path_text.h"
#include "base/utf16.h"
#include "board/tiles/station_cache.h"
#include "board/views/json.h"
#include "board/views/metrics.h"
#include "board/views/page.h"
#include "eventlog/contract/log_time.h"
#include "board/history/history_pages.h"
#include "board/http/board_server.h"
#include "board/http/web_config.h"
#include "board/floor_reading.h"
#include "os/process_memory.h"
#include "floor/stations.h"
#include "history/history_keeper.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

// The floor as the last refresh left it, in the order its stations were
// found: each station's tile, and the tile's element, made again only when
// the tile changed. Outside the unnamed namespace: the refresher's state
// holds it.
struct FloorShown {
    std::vector<std::u16string> keys; // each station's, which it is known by
    std::vector<Tile> tiles;
    std::vector<std::uint64_t> tileVersions; // the reader's, of the tiles taken
    std::vector<PagePart> tileHtml;
    std::vector<std::array<std::uint64_t, kCountedKinds>> gained;
    std::vector<FoundName> namesFound; // as found
    std::vector<std::string> names;    // unique across the floor
};

namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(100);
constexpr std::int64_t kSecondsPerMinute = 60;

// A view kept from one refresh to the next, without the room it grew in.
std::shared_ptr<const std::string> Kept(std::string text) {
    text.shrink_to_fit();
    return std::make_shared<const std::string>(std::move(text));
}

// What a refresh found changed since the last one.
struct FloorChange {
    bool ok = true;       // everything could be read
    bool tiles = false;   // a tile, or which stations there are, or their order
    bool metrics = false; // the tiles, or the lines a station's log gained
};

// Each station's name of its own across the floor, made again only when
// the names found changed. No tile holds a name: the FLOORs are listed by
// the reader threads, each as it answers, and a name is only known to be
// unique once every FLOOR has been listed; the views are given the names.
void NameUniquely(FloorShown& next, FloorShown& last,
                  const std::vector<const FloorStation*>& found) {
    const bool same = std::equal(
        found.begin(), found.end(), last.namesFound.begin(), last.namesFound.end(),
        [](const FloorStation* station, const FoundName& name) {
            return station->station.name == name.name && station->station.floor == name.floor;
        });
    if (same) { // a quiet floor: nothing is made anew
        next.namesFound = std::move(last.namesFound);
        next.names = last.names; // copied: a tile renamed is told by its name last shown
        return;
    }
    next.namesFound.reserve(found.size());
    for (const FloorStation* station : found) {
        next.namesFound.push_back({station->station.name, station->station.floor});
    }
    next.names = UniqueStationNames(next.namesFound);
}

// Takes the reader's stations, in the order found, which is stable.
FloorChange ReadFloor(FloorShown& floor, FloorReader& reader, std::int64_t now,
                      const std::function<bool()>& stopRequested, Messages& messages) {
    FloorChange change;
    change.ok = reader.Read(now, stopRequested, messages);
    const std::vector<const FloorStation*>& found = reader.Stations();
    FloorShown next;
    NameUniquely(next, floor, found);
    const std::vector<std::string>& named = next.names;
    // Where each station was shown last time: mostly where it is now.
    std::unordered_map<std::u16string, std::size_t> before;
    const auto shownAt = [&](std::size_t i) -> std::optional<std::size_t> {
        if (i < floor.keys.size() && floor.keys[i] == found[i]->station.key) {
            return i;
        }
        if (before.empty()) {
            for (std::size_t k = 0; k < floor.keys.size(); ++k) {
                before.emplace(floor.keys[k], k);
            }
        }
        const auto at = before.find(found[i]->station.key);
        return at == before.end() ? std::nullopt : std::optional<std::size_t>(at->second);
    };
    change.tiles = found.size() != floor.keys.size();
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::optional<std::size_t> last = shownAt(i);
        // Copied only when it changed: most tiles stay, and so do their
        // elements, unless the station is named anew.
        const bool known = last.has_value();
        const bool renamed = !known || floor.names[*last] != named[i];
        const bool same = known && found[i]->tileVersion == floor.tileVersions[*last];
        if (known && (same || found[i]->tile == floor.tiles[*last])) {
            next.tiles.push_back(std::move(floor.tiles[*last]));
            next.tileHtml.push_back(renamed ? TilePart(named[i], next.tiles.back())
                                            : std::move(floor.tileHtml[*last]));
            change.tiles = change.tiles || renamed || *last != i;
        } else {
            next.tiles.push_back(found[i]->tile);
            next.tileHtml.push_back(TilePart(named[i], next.tiles.back()));
            change.tiles = true;
        }
        change.metrics = change.metrics || !known || floor.gained[*last] != found[i]->gained;
        if (next.tiles.back().state == TileState::Unreadable) {
            messages.push_back(named[i] + ": " + AwayReason(next.tiles.back()));
            change.ok = false;
        }
        if (known) { // moved, not copied as a conditional expression would
            next.keys.push_back(std::move(floor.keys[*last]));
        } else {
            next.keys.push_back(found[i]->station.key);
        }
        next.tileVersions.push_back(found[i]->tileVersion);
        next.gained.push_back(found[i]->gained);
    }
    change.metrics = change.metrics || change.tiles;
    floor = std::move(next);
    return change;
}

// Waits until `until`; false when a stop was asked first.
bool WaitOrStop(std::chrono::steady_clock::time_point until,
                const std::function<bool()>& stopRequested) {
    while (std::chrono::steady_clock::now() < until) {
        if (stopRequested && stopRequested()) {
            return false;
        }
        std::this_thread::sleep_for(kStopPoll);
    }
    return !(stopRequested && stopRequested());
}

std::string UrlOf(const ListenAddress& listen, std::uint16_t port, bool secure) {
    const bool ipv6 = listen.host.find(':') != std::string::npos;
    return (secure ? "https://" : "http://") + (ipv6 ? "[" + listen.host + "]" : listen.host) +
           ":" + std::to_string(port) + "/";
}

// The web configuration as the board serves under it, and how its files
// looked when it was last read: a look that differs reads it again.
struct WebConfigKept {
    std::shared_ptr<const WebConfig> config;
    std::string stamp;   // of the files as they were when it was read
    std::string problem; // why the files as they are now are not taken; empty when they are
};

// The configuration at start; none, with `error`, when the file cannot be
// taken: the board does not serve with less protection than it asks for.
std::optional<WebConfigKept> FirstWebConfig(const std::filesystem::path& file, std::string& error) {
    auto config = ReadWebConfig(file, error);
    if (!config) {
        return std::nullopt;
    }
    auto kept = std::make_shared<const WebConfig>(std::move(*config));
    return WebConfigKept{kept, WebConfigStamp(file, kept.get()), {}};
}

// Reads the configuration again once a file of it changed, and serves
// under it. Files that cannot be taken leave the last configuration
// served, are said once, and are tried again at every refresh until they
// can: a key made readable changes no file's size or time.
void FollowWebConfig(const std::filesystem::path& file, WebConfigKept& kept, BoardServer& server,
                     BoardRefresher& board, std::ostream& err) {
    if (kept.problem.empty() && WebConfigStamp(file, kept.config.get()) == kept.stamp) {
        return;
    }
    std::string error;
    auto config = ReadWebConfig(file, error);
    std::shared_ptr<const WebConfig> next;
    if (config) {
        next = std::make_shared<const WebConfig>(std::move(*config));
    }
    const bool taken = next && server.Reconfigure(next, error);
    if (taken) {
        kept.config = next;
        kept.stamp = WebConfigStamp(file, next.get());
        kept.problem.clear();
        Tell(err) << Utf16ToUtf8(PathText(file)) << ": read again and taken\n" << std::flush;
    } else if (error != kept.problem) {
        Tell(err) << error << "; still serving under the last one taken\n" << std::flush;
        kept.problem = error;
    }
    board.NoteWebConfig(taken);
}

} // namespace

struct BoardRefresher::Floor {
    explicit Floor(const BoardOptions& options)
        : reader(options.paths, options.idleMinutes * kSecondsPerMinute,
                 FloorTimingFor(options.everySeconds)) {}

    FloorReader reader;
    FloorShown shown;
    std::string lastMessages;
    std::uint64_t generation = 0;
    // What the last refresh that changed a tile made; while no tile changes,
    // only the time on them is new.
    bool rendered = false;
    PageParts filePage;
    PageParts servedPage;
    std::shared_ptr<const std::string> jsonBody;
    std::shared_ptr<const std::string> metrics;
    BoardSelf self;
    // The history kept, and each station's tile as last handed to it.
    HistoryKeeper* history = nullptr;
    std::map<std::u16string, std::uint64_t> historyVersions;
    mutable std::mutex stationsMutex;
    // As the last refresh found them, shared with the answers under way: a
    // year of archives is thousands of paths, copied once a refresh.
    std::shared_ptr<const std::vector<Station>> stations =
        std::make_shared<const std::vector<Station>>();
};

namespace {

// The stations as the refresh found them, and to the history those whose
// tiles changed since it was handed them: a tile changes with every line.
void HandHistory(BoardRefresher::Floor& floor) {
    std::vector<Station> stations;
    std::vector<std::u16string> changed;
    for (const FloorStation* found : floor.reader.Stations()) {
        stations.push_back(found->station);
        auto [known, fresh] =
            floor.historyVersions.try_emplace(found->station.key, found->tileVersion);
        if (fresh || known->second != found->tileVersion) {
            known->second = found->tileVersion;
            changed.push_back(found->station.key);
        }
    }
    if (floor.history) {
        floor.history->Found(stations, changed);
        const HistoryStatus status = floor.history->Status();
        floor.self.history = BoardSelf::History{
            status.behindSince ? static_cast<double>(LocalNowSeconds() - *status.behindSince) : 0.0,
            status.waiting, status.lastUpdateKept};
    }
    auto shared = std::make_shared<const std::vector<Station>>(std::move(stations));
    const std::lock_guard lock(floor.stationsMutex);
    floor.stations = std::move(shared);
}

// The board's own figures after a refresh that began at `began`.
const BoardSelf& NoteRefresh(BoardSelf& self, const std::vector<Tile>& tiles,
                             std::chrono::steady_clock::time_point began) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    self.refreshSecondsSum += took.count();
    ++self.refreshes;
    self.refreshedSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    self.stations = tiles.size();
    self.unreadable =
        static_cast<std::size_t>(std::count_if(tiles.begin(), tiles.end(), [](const Tile& t) {
            return t.state == TileState::Unreadable;
        }));
    return self;
}

} // namespace

BoardRefresher::BoardRefresher(const BoardOptions& options, std::function<bool()> stopRequested)
    : options_(options), stopRequested_(std::move(stopRequested)),
      floor_(std::make_unique<Floor>(options)) {
    KeepBigBlocksApart();
}

BoardRefresher::~BoardRefresher() = default;

void BoardRefresher::NoteWebConfig(bool taken) {
    floor_->self.webConfigTaken = taken;
}

bool BoardRefresher::Refresh(BoardServer* server, std::ostream& err) {
    const auto began = std::chrono::steady_clock::now();
    Messages messages;
    const std::int64_t now = LocalNowSeconds();
    Floor& floor = *floor_;
    const FloorChange change = ReadFloor(floor.shown, floor.reader, now, stopRequested_, messages);
    bool ok = change.ok;
    const std::vector<Tile>& tiles = floor.shown.tiles;
    const FloorView shown{floor.shown.names, tiles};
    if (change.tiles || !floor.rendered) {
        if (options_.file) {
            floor.filePage = RenderBoardParts(shown, now, options_.everySeconds, BoardPage::File,
                                              &floor.shown.tileHtml);
        }
        if (server != nullptr) {
            floor.servedPage =
                RenderBoardParts(shown, now, options_.everySeconds,
                                 floor.history ? BoardPage::ServedWithHistory : BoardPage::Served,
                                 &floor.shown.tileHtml);
            floor.jsonBody = Kept(StationsJsonBody(shown));
        }
        floor.rendered = true;
    } else {
        // A new part, not the one a client may be reading.
        SetRefreshTime(floor.filePage, now);
        SetRefreshTime(floor.servedPage, now);
    }
    if (options_.file && !WritePage(*options_.file, floor.filePage)) {
        messages.push_back(Utf16ToUtf8(PathText(*options_.file)) + ": cannot be written");
        ok = false;
    }
    HandHistory(floor);
    if (server != nullptr) {
        if (change.metrics || !floor.metrics) {
            std::vector<StationFigures> figures;
            figures.reserve(tiles.size());
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                figures.push_back({floor.shown.names[i], tiles[i], floor.shown.gained[i]});
            }
            floor.metrics = Kept(MetricsText(figures));
        }
        auto views = std::make_shared<BoardViews>();
        views->page = floor.servedPage.parts;
        views->json = {std::make_shared<const std::string>(
                           StationsJsonHead(now, ++floor.generation, options_.everySeconds)),
                       floor.jsonBody};
        views->metrics = {floor.metrics, std::make_shared<const std::string>(SelfMetricsText(
                                             NoteRefresh(floor.self, tiles, began)))};
        server->Publish(std::move(views));
    }
    if (change.metrics) { // what the views held before is freed now
        ReturnFreedMemory();
    }
    std::ostringstream told;
    TellMessages(told, messages);
    if (told.str() != floor.lastMessages) { // a running board does not repeat itself
        err << told.str() << std::flush;
        floor.lastMessages = told.str();
    }
    return ok;
}

void BoardRefresher::KeepHistory(HistoryKeeper* keeper) {
    floor_->history = keeper;
}

std::shared_ptr<const std::vector<Station>> BoardRefresher::Stations() const {
    const std::lock_guard lock(floor_->stationsMutex);
    return floor_->stations;
}

std::uint64_t BoardRefresher::BytesReadLastRefresh() const {
    std::uint64_t units = 0;
    for (const FloorStation* station : floor_->reader.Stations()) {
        units += station->unitsRead;
    }
    return units * sizeof(char16_t);
}

namespace {

// A refresh that fails in a way nobody foresaw says so and the board goes
// on: the next refresh reads the floor anew.
bool RefreshGuarded(BoardRefresher& board, BoardServer* server, std::ostream& err) {
    try {
        return board.Refresh(server, err);
    } catch (const std::exception& error) {
        Tell(err) << "a refresh failed: " << error.what() << "\n" << std::flush;
        return false;
    }
}

} // namespace

ReportOutcome RunBoard(const BoardOptions& options, std::ostream& err,
                       const std::function<bool()>& stopRequested) {
    BoardRefresher board(options, stopRequested);
    // Declared before the server, so stopped after it: no question is
    // answered by pages that are gone.
    std::unique_ptr<HistoryKeeper> keeper;
    std::unique_ptr<HistoryPages> pages;
    std::unique_ptr<BoardServer> server;
    std::optional<WebConfigKept> webConfig;
    if (options.listen) {
        std::string error;
        if (options.webConfig) {
            webConfig = FirstWebConfig(*options.webConfig, error);
            if (!webConfig) {
                Tell(err) << error << "\n";
                return ReportOutcome::BadConfiguration;
            }
            board.NoteWebConfig(true);
        }
        server = std::make_unique<BoardServer>();
        if (options.history) {
            keeper = std::make_unique<HistoryKeeper>(*options.history);
            board.KeepHistory(keeper.get());
            pages = std::make_unique<HistoryPages>(
                *options.history, [&board] { return board.Stations(); },
                [&keeper] { return keeper->Status(); });
            server->AnswerQuestions(
                std::string(kHistoryPath),
                [&pages](const Question& question) { return pages->Answer(question); },
                std::string(HistoryPages::Style()));
        }
        if (!server->Start(options.listen->host, options.listen->port,
                           {BoardStyle(), BoardScript()}, error,
                           webConfig ? webConfig->config : nullptr)) {
            Tell(err) << error << "\n";
            return ReportOutcome::NotWritten;
        }
        // Served before the first refresh: the views are empty until it ends.
        Tell(err) << "serving the board at "
                  << UrlOf(*options.listen, server->Port(), server->Secure()) << "\n"
                  << std::flush;
    }
    if (options.everySeconds <= 0) {
        return RefreshGuarded(board, server.get(), err) ? ReportOutcome::Complete
                                                        : ReportOutcome::Incomplete;
    }
    // Refreshes keep their interval, however long each took, without
    // making up for one that took longer than that.
    auto next = std::chrono::steady_clock::now();
    do {
        next = std::max(next + std::chrono::seconds(options.everySeconds),
                        std::chrono::steady_clock::now());
        if (webConfig) {
            FollowWebConfig(*options.webConfig, *webConfig, *server, board, err);
        }
        RefreshGuarded(board, server.get(), err);
    } while (WaitOrStop(next, stopRequested));
    return ReportOutcome::Complete;
}
