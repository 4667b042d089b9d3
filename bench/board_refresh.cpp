// Times the floor board's work from inside: the first page of a floor, then,
// after the caller has put one new line before each station's log, the
// refresh that takes them. CPU time of this process, in milliseconds, as one
// JSON object on standard output.
//
//   board_refresh FLOOR     (reads a line on standard input between the two)
#include "report/board/board.h"
#include "report/board/board_html.h"
#include "report/read/stations.h"

#include <ctime>
#include <iostream>
#include <map>
#include <string>

namespace {

double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One refresh of every station and the page; the number of units read.
std::uint64_t RefreshFloor(const std::vector<Station>& stations,
                           std::map<std::string, StationCache>& caches, std::size_t& pageBytes) {
    const std::int64_t now = LocalNowSeconds();
    std::vector<Tile> tiles;
    std::uint64_t units = 0;
    for (const Station& station : stations) {
        StationCache& cache = caches[station.name];
        tiles.push_back(RefreshStation(cache, station, now, 600));
        units += cache.unitsRead;
    }
    pageBytes = RenderBoard(tiles, now, 1).size();
    return units;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: board_refresh FLOOR\n";
        return 2;
    }
    std::vector<Station> stations;
    if (!FindStations(argv[1], stations, std::cerr)) {
        return 1;
    }
    std::map<std::string, StationCache> caches;
    std::size_t pageBytes = 0;
    const double start = CpuMilliseconds();
    const std::uint64_t firstUnits = RefreshFloor(stations, caches, pageBytes);
    const double first = CpuMilliseconds() - start;
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    const double before = CpuMilliseconds();
    const std::uint64_t refreshUnits = RefreshFloor(stations, caches, pageBytes);
    const double refresh = CpuMilliseconds() - before;
    std::cout << "{\"stations\":" << stations.size() << ",\"firstCpuMs\":" << first
              << ",\"firstBytesRead\":" << firstUnits * 2 << ",\"refreshCpuMs\":" << refresh
              << ",\"refreshBytesRead\":" << refreshUnits * 2 << ",\"pageBytes\":" << pageBytes
              << "}" << std::endl;
    return 0;
}
