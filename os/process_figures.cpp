// This process's figures from /proc.
#include "os/process_figures.h"

#ifdef __linux__
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields of /proc/self/stat after the command's name, which may hold
// spaces: field 3 (state) is the first.
std::vector<std::string> StatFields() {
    std::ifstream file("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    const auto afterName = all.rfind(')');
    if (afterName == std::string::npos) {
        return fields;
    }
    std::istringstream rest(all.substr(afterName + 1));
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

// When the system started, in Unix seconds.
double BootSeconds() {
    std::ifstream file("/proc/stat");
    for (std::string key; file >> key;) {
        if (key == "btime") {
            double seconds = 0;
            file >> seconds;
            return seconds;
        }
    }
    return 0;
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder)) {
            count += entry->d_name[0] != '.';
        }
        closedir(folder);
    }
    return count - 1; // the folder's own
}

} // namespace

std::optional<ProcessFigures> ReadProcessFigures() {
    // Fields of proc(5) counted from 3: utime 14, stime 15, starttime 22,
    // vsize 23, rss 24.
    constexpr std::size_t kUser = 14 - 3, kSystem = 15 - 3, kStart = 22 - 3, kVirtual = 23 - 3,
                          kResident = 24 - 3;
    const std::vector<std::string> stat = StatFields();
    if (stat.size() <= kResident) {
        return std::nullopt;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    ProcessFigures figures;
    figures.cpuSeconds = (std::stod(stat[kUser]) + std::stod(stat[kSystem])) / ticks;
    figures.openFiles = OpenDescriptors();
    figures.mostFiles = static_cast<double>(files.rlim_cur);
    figures.virtualBytes = std::stod(stat[kVirtual]);
    figures.residentBytes = std::stod(stat[kResident]) * page;
    figures.startSeconds = BootSeconds() + std::stod(stat[kStart]) / ticks;
    return figures;
}

#else

std::optional<ProcessFigures> ReadProcessFigures() {
    return std::nullopt;
}

#endif
