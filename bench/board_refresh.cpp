// Times the floor board's refresh from inside, the one the program runs:
// reading the floor, the page written and, with --serve, the views served.
// One refresh per line read on standard input; after each, its CPU and wall
// time, the bytes it read from the logs and the process's memory (resident,
// its peak, and the heap in use), as one JSON object on standard output.
//
//   board_refresh [--page FILE] [--serve] FLOOR
//   board_refresh --plain FLOOR
//
// --plain times the yardstick in place of the board: the least any reader
// of the floor does to see whether a station changed, each station's folder
// listed, what it holds looked at, and the first page of its log read.
#include "board/board_loop.h"
#include "board/http/board_server.h"
#include "board/views/page.h"

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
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

// One plain pass over the floor's station folders; the bytes it read.
std::uint64_t PlainPass(const std::filesystem::path& floor) {
    constexpr std::size_t kPage = 4096;
    std::array<char, kPage> page{};
    std::uint64_t bytes = 0;
    std::error_code code;
    for (const auto& station : std::filesystem::directory_iterator(floor, code)) {
        for (const auto& entry : std::filesystem::directory_iterator(station.path(), code)) {
            (void)std::filesystem::status(entry.path(), code);
        }
        std::ifstream log(station.path() / "log.txt", std::ios::binary);
        log.read(page.data(), page.size());
        bytes += static_cast<std::uint64_t>(log.gcount());
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    BoardOptions options;
    options.everySeconds = 1;
    bool serve = false;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--plain") {
            plain = true;
        } else if (arg == "--page" && i + 1 < argc) {
            options.file = argv[++i];
        } else if (arg == "--serve") {
            serve = true;
        } else {
            options.paths.emplace_back(arg);
        }
    }
    if (options.paths.size() != 1) {
        std::cerr << "usage: board_refresh [--page FILE] [--serve] FLOOR\n"
                     "       board_refresh --plain FLOOR\n";
        return 2;
    }
    std::unique_ptr<BoardServer> server;
    if (serve) {
        server = std::make_unique<BoardServer>();
        std::string error;
        if (!server->Start("127.0.0.1", 0, {BoardStyle(), BoardScript()}, error)) {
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
        std::uint64_t bytesRead = 0;
        if (plain) {
            bytesRead = PlainPass(options.paths.front());
        } else {
            board.Refresh(server.get(), messages);
            bytesRead = board.BytesReadLastRefresh();
        }
        const std::chrono::duration<double, std::milli> wall =
            std::chrono::steady_clock::now() - wallBefore;
        std::cout << "{\"cpuMs\":" << CpuMilliseconds() - cpuBefore
                  << ",\"wallMs\":" << wall.count() << ",\"bytesRead\":" << bytesRead
                  << ",\"rssKiB\":" << StatusKiB("VmRSS:") << ",\"peakKiB\":" << StatusKiB("VmHWM:")
                  << ",\"heapKiB\":" << mallinfo2().uordblks / 1024 << "}" << std::endl;
    }
    return 0;
}
