#include "report/board/board_loop.h"

#include "common/file_replacement.h"
#include "common/utf16.h"
#include "report/board/board.h"
#include "report/board/board_data.h"
#include "report/board/board_html.h"
#include "report/board/board_server.h"
#include "report/read/stations.h"

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(100);
constexpr std::int64_t kSecondsPerMinute = 60;

// Puts the page in place of `file` whole, so that a browser never reads half
// a page.
bool WritePage(const std::filesystem::path& file, const std::string& page) {
    FileReplacement replacement;
    return replacement.Begin(file.u16string()) &&
           WriteBytes(replacement.file(), page.data(), page.size()) && replacement.Commit();
}

// A station as the last refresh left it: what its log came to, and its
// tile's element, made again only when the tile changed.
struct StationShown {
    StationCache cache;
    Tile tile;
    std::string html;
    bool shown = false;
};

struct Floor {
    std::map<std::u16string, StationShown> stations; // by the station's log
    std::string lastMessages;
    std::uint64_t generation = 0;
};

// What a refresh found.
struct FloorView {
    std::vector<Tile> tiles;
    std::vector<std::string> tileHtml;
    std::vector<StationFigures> figures;
};

// Brings every station up to date, in the order the stations are found,
// which is stable; stations gone are forgotten. False when something could
// not be read.
bool ReadFloor(Floor& floor, const BoardOptions& options, std::int64_t now, FloorView& view,
               std::ostream& messages) {
    std::vector<Station> stations;
    bool ok = true;
    for (const auto& path : options.paths) {
        ok = FindStations(path, stations, messages) && ok;
    }
    std::map<std::u16string, StationShown> kept;
    for (const Station& station : stations) {
        const std::u16string key = station.log.u16string();
        StationShown& shown = kept[key];
        shown = std::move(floor.stations[key]);
        Tile tile =
            RefreshStation(shown.cache, station, now, options.idleMinutes * kSecondsPerMinute);
        if (!shown.shown || !(tile == shown.tile)) {
            shown.html = TileHtml(tile);
            shown.tile = std::move(tile);
            shown.shown = true;
        }
        if (shown.tile.state == TileState::Unreadable) {
            messages << "QuorvelReport: " << station.name << ": " << shown.tile.reason << "\n";
            ok = false;
        }
        view.tiles.push_back(shown.tile);
        view.tileHtml.push_back(shown.html);
        view.figures.push_back({shown.tile, shown.cache.gained});
    }
    floor.stations = std::move(kept);
    return ok;
}

// One refresh: the page written and the views served. False when something
// could not be read or written.
bool Refresh(Floor& floor, const BoardOptions& options, BoardServer* server, std::ostream& err) {
    std::ostringstream messages;
    const std::int64_t now = LocalNowSeconds();
    FloorView view;
    bool ok = ReadFloor(floor, options, now, view, messages);
    if (options.file && !WritePage(*options.file, RenderBoard(view.tiles, now, options.everySeconds,
                                                              BoardPage::File, &view.tileHtml))) {
        messages << "QuorvelReport: " << Utf16ToUtf8(options.file->u16string())
                 << ": cannot be written\n";
        ok = false;
    }
    if (server != nullptr) {
        auto views = std::make_shared<BoardViews>();
        views->page =
            RenderBoard(view.tiles, now, options.everySeconds, BoardPage::Served, &view.tileHtml);
        views->json = StationsJson(view.tiles, now, ++floor.generation);
        views->metrics = MetricsText(view.figures);
        views->generation = floor.generation;
        server->Publish(std::move(views));
    }
    if (messages.str() != floor.lastMessages) { // a running board does not repeat itself
        err << messages.str() << std::flush;
        floor.lastMessages = messages.str();
    }
    return ok;
}

bool WaitOrStop(int seconds, const std::function<bool()>& stopRequested) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (stopRequested && stopRequested()) {
            return false;
        }
        std::this_thread::sleep_for(kStopPoll);
    }
    return !(stopRequested && stopRequested());
}

std::string UrlOf(const ListenAddress& listen, std::uint16_t port) {
    const bool ipv6 = listen.host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + listen.host + "]" : listen.host) + ":" + std::to_string(port) +
           "/";
}

} // namespace

ReportOutcome RunBoard(const BoardOptions& options, std::ostream& err,
                       const std::function<bool()>& stopRequested) {
    Floor floor;
    std::unique_ptr<BoardServer> server;
    if (options.listen) {
        server = std::make_unique<BoardServer>();
        std::string error;
        if (!server->Start(options.listen->host, options.listen->port, error)) {
            err << "QuorvelReport: " << error << "\n";
            return ReportOutcome::NotWritten;
        }
        // Served before the first refresh: the views are empty until it ends.
        err << "QuorvelReport: serving the board at " << UrlOf(*options.listen, server->Port())
            << "\n"
            << std::flush;
    }
    if (options.everySeconds <= 0) {
        return Refresh(floor, options, server.get(), err) ? ReportOutcome::Complete
                                                          : ReportOutcome::Incomplete;
    }
    do {
        Refresh(floor, options, server.get(), err);
    } while (WaitOrStop(options.everySeconds, stopRequested));
    return ReportOutcome::Complete;
}
