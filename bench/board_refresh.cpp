// Times the floor board's refresh from inside, the one the program runs:
// reading the floor, the page written and, with --serve, the views served.
// One refresh per line read on standard input; after each, its CPU and wall
// time, the bytes it read from the logs and the process's memory, as one
// JSON object on standard output.
//
//   board_refresh [--page FILE] [--serve] FLOOR
#include "report/board/board_loop.h"
#include "report/board/board_server.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A field of /proc/self/status in KiB, VmRSS or VmHWM.
long StatusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    BoardOptions options;
    options.everySeconds = 1;
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--page" && i + 1 < argc) {
            options.file = argv[++i];
        } else if (arg == "--serve") {
            serve = true;
        } else {
            options.paths.emplace_back(arg);
        }
    }
    if (options.paths.size() != 1) {
        std::cerr << "usage: board_refresh [--page FILE] [--serve] FLOOR\n";
        return 2;
    }
    std::unique_ptr<BoardServer> server;
    if (serve) {
        server = std::make_unique<BoardServer>();
        std::string error;
        if (!server->Start("127.0.0.1", 0, error)) {
            std::cerr << error << "\n";
            return 1;
        }
    }
    BoardRefresher board(options);
    std::string command;
    while (std::getline(std::cin, command)) {
        std::ostringstream messages;
        const double cpuBefore = CpuMilliseconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        board.Refresh(server.get(), messages);
        const std::chrono::duration<double, std::milli> wall =
            std::chrono::steady_clock::now() - wallBefore;
        std::cout << "{\"cpuMs\":" << CpuMilliseconds() - cpuBefore
                  << ",\"wallMs\":" << wall.count()
                  << ",\"bytesRead\":" << board.BytesReadLastRefresh()
                  << ",\"rssKiB\":" << StatusKiB("VmRSS:") << ",\"peakKiB\":" << StatusKiB("VmHWM:")
                  << "}" << std::endl;
    }
    return 0;
}
