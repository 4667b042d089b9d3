// Finding a floor's stations in its folders.
#include "report/read/stations.h"

#include "common/utf16.h"
#include "eventlog/log_files.h"
#include "eventlog/log_format.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

std::string OwnName(const fs::path& folder) {
    fs::path whole = fs::absolute(folder).lexically_normal();
    if (whole.filename().empty()) {
        whole = whole.parent_path();
    }
    return FileNameOf(whole);
}

// Searches `folder` (named `name` in the report) and its subfolders, sorted
// by name, depth first.
bool SearchFolder(const fs::path& folder, const std::string& name, std::vector<Station>& stations,
                  std::ostream& err) {
    std::vector<fs::directory_entry> entries;
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        entries.push_back(*it);
    }
    if (code) {
        err << "QuorvelReport: " << Utf16ToUtf8(folder.u16string()) << ": cannot be read ("
            << code.message() << ")\n";
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    Station station{name, {}, folder / fs::path(kLogFileName)};
    bool logged = false;
    for (const auto& entry : entries) {
        const std::u16string file = entry.path().filename().u16string();
        if (IsArchiveFileName(file)) {
            station.archives.push_back(entry.path());
        }
        logged = logged || HoldsLogLines(file);
    }
    if (logged || !station.archives.empty()) {
        stations.push_back(std::move(station));
    }
    bool ok = true;
    for (const auto& entry : entries) {
        if (entry.is_directory(code) && !entry.is_symlink(code)) {
            const std::string sub = FileNameOf(entry.path());
            ok = SearchFolder(entry.path(), name.empty() ? sub : name + "/" + sub, stations, err) &&
                 ok;
        }
    }
    return ok;
}

} // namespace

std::string FileNameOf(const fs::path& path) {
    return Utf16ToUtf8(path.filename().u16string());
}

bool FindStations(const fs::path& path, std::vector<Station>& stations, std::ostream& err) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (!fs::exists(status)) {
        err << "QuorvelReport: " << Utf16ToUtf8(path.u16string()) << ": no such file or folder\n";
        return false;
    }
    if (!fs::is_directory(status)) {
        stations.push_back({OwnName(fs::absolute(path).parent_path()), {}, path});
        return true;
    }
    const std::size_t before = stations.size();
    const bool ok = SearchFolder(path, "", stations, err);
    for (std::size_t i = before; i < stations.size(); ++i) {
        if (stations[i].name.empty()) {
            stations[i].name = OwnName(path); // the folder given is a station itself
        }
    }
    if (ok && stations.size() == before) {
        err << "QuorvelReport: " << Utf16ToUtf8(path.u16string()) << ": no station found\n";
    }
    return ok;
}
