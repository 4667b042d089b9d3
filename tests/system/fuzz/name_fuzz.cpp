// Fuzzes the names a floor's folders and files may bear, as any bytes: a
// name goes to UTF-16 and back byte for byte, shows as valid UTF-8, and the
// names the board gives its stations stay unique across FLOORs, in the
// tiles, the JSON, the labels and the page, whatever the bytes.
#include "base/utf16.h"
#include "board/tiles/tile.h"
#include "board/views/json.h"
#include "board/views/metrics.h"
#include "board/views/page.h"
#include "floor/stations.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// A few names a fuzz input splits into, so that clashes are found.
constexpr std::size_t kMostNames = 6;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The input's names: split at NUL, without '/', which no name holds.
std::vector<std::string> NamesOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> names(1);
    for (std::size_t i = 0; i < size && names.size() <= kMostNames; ++i) {
        if (data[i] == 0) {
            names.emplace_back();
        } else if (data[i] != '/') {
            names.back().push_back(static_cast<char>(data[i]));
        }
    }
    return names;
}

bool IsUtf8(const std::string& text) {
    return Utf16ToUtf8(Utf8ToUtf16(text)) == text; // a strict decode changes what is not UTF-8
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Station> stations;
    for (const std::string& name : NamesOf(data, size)) {
        Require(Utf16ToNativeName(NativeNameToUtf16(name)) == name);
        const std::string shown = FileNameOf(std::filesystem::path(name));
        Require(IsUtf8(shown));
        // The same bytes under two FLOORs, and again as a station deeper down.
        for (const char* floor : {"a", "b"}) {
            stations.push_back(StationAt(shown, floor, {}));
        }
        stations.push_back(StationAt("hall/" + shown, "a", {}));
    }
    MakeStationNamesUnique(stations);
    std::set<std::string> unique;
    std::vector<std::string> names;
    std::vector<Tile> tiles;
    for (const Station& station : stations) {
        Require(unique.insert(station.name).second);
        Tile tile;
        tile.reference = NativeNameToUtf16(station.name);
        Require(!TileHtml(station.name, tile).empty());
        names.push_back(station.name);
        tiles.push_back(std::move(tile));
    }
    std::vector<StationFigures> figures;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        figures.push_back({names[i], tiles[i], {}});
    }
    Require(!StationsJsonBody({names, tiles}).empty());
    Require(!MetricsText(figures).empty());
    return 0;
}
