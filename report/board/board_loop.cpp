#include "report/board/board_loop.h"

#include "common/file_replacement.h"
#include "common/utf16.h"
#include "report/board/board.h"
#include "report/board/board_html.h"
#include "report/read/stations.h"

#include <chrono>
#include <map>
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

struct Floor {
    std::map<std::u16string, StationCache> caches; // by the station's log
    std::string lastMessages;
};

// One refresh: every station's tile, in the order the stations are found,
// which is stable. False when something could not be read or written.
bool Refresh(Floor& floor, const BoardOptions& options, std::ostream& err) {
    std::ostringstream messages;
    std::vector<Station> stations;
    bool ok = true;
    for (const auto& path : options.paths) {
        ok = FindStations(path, stations, messages) && ok;
    }
    const std::int64_t now = LocalNowSeconds();
    std::vector<Tile> tiles;
    std::map<std::u16string, StationCache> caches;
    for (const Station& station : stations) {
        const std::u16string key = station.log.u16string();
        StationCache& cache = caches[key];
        cache = std::move(floor.caches[key]);
        tiles.push_back(
            RefreshStation(cache, station, now, options.idleMinutes * kSecondsPerMinute));
        if (tiles.back().state == TileState::Unreadable) {
            messages << "QuorvelReport: " << station.name << ": " << tiles.back().reason << "\n";
            ok = false;
        }
    }
    floor.caches = std::move(caches); // stations gone are forgotten
    if (!WritePage(options.file, RenderBoard(tiles, now, options.everySeconds))) {
        messages << "QuorvelReport: " << Utf16ToUtf8(options.file.u16string())
                 << ": cannot be written\n";
        ok = false;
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

} // namespace

ReportOutcome RunBoard(const BoardOptions& options, std::ostream& err,
                       const std::function<bool()>& stopRequested) {
    Floor floor;
    if (options.everySeconds <= 0) {
        return Refresh(floor, options, err) ? ReportOutcome::Complete : ReportOutcome::Incomplete;
    }
    do {
        Refresh(floor, options, err);
    } while (WaitOrStop(options.everySeconds, stopRequested));
    return ReportOutcome::Complete;
}
