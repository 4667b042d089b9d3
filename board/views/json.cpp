// JSON and Prometheus text of the floor's figures.
#include "board/views/json.h"

#include "base/utf16.h"
#include "board/views/tile_view.h"
#include "eventlog/contract/log_time.h"

#include <algorithm>
#include <cstdio>

namespace {

void AppendJsonCodePoint(std::string& out, char32_t c) {
    switch (c) {
    case U'"':
        out += "\\\"";
        return;
    case U'\\':
        out += "\\\\";
        return;
    case U'\n':
        out += "\\n";
        return;
    default:
        break;
    }
    // Controls, markup characters and the two line separators of
    // JavaScript are written as escapes, so the text is safe wherever it goes.
    if (c < 0x20 || c == U'<' || c == U'>' || c == U'&' || c == 0x2028 || c == 0x2029) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        out += escape;
        return;
    }
    AppendUtf8(out, c);
}

// Quotes without escaping, so it is only used here for field names and for state and kind names,
// none of which holds a quote.
std::string Quoted(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.append(1, '"').append(name).append(1, '"');
    return quoted;
}

// "name":text, with a comma before it unless it is the first.
void Field(std::string& json, std::string_view name, const std::string& value) {
    // A '{' as the last character means no field has been written since the object opened; json
    // must not be empty, as back() needs a character.
    if (json.back() != '{') {
        json += ',';
    }
    json += Quoted(name) + ":" + value;
}

// Adds an item to a JSON array begun with "[".
void Item(std::string& array, const std::string& item) {
    // A size above one means an item follows the opening bracket already, so the next one needs a
    // comma.
    if (array.size() > 1) {
        array += ',';
    }
    array += item;
}

// A time the log gives no Unix seconds for becomes JSON null rather than a number.
std::string JsonSeconds(const LineTime& time) {
    const auto seconds = UnixSecondsOf(time);
    return seconds ? std::to_string(*seconds) : "null";
}

// A time as the log writes it and as Unix seconds.
void TimeFields(std::string& json, std::string_view name, const LineTime& time) {
    Field(json, name, JsonText(time.text));
    Field(json, std::string(name) + "_seconds", JsonSeconds(time));
}

std::string JsonArray(const std::array<std::int64_t, kChartHours>& values) {
    std::string json = "[";
    for (const std::int64_t value : values) {
        Item(json, std::to_string(value));
    }
    return json + "]";
}

std::string TileJson(const std::string& station, const Tile& tile) {
    std::string json = "{";
    Field(json, "station", JsonText(std::string_view(station)));
    Field(json, "state", Quoted(TileStateName(tile.state)));
    Field(json, "reason", JsonText(std::string_view(AwayReason(tile))));
    Field(json, "old", tile.old ? "true" : "false");
    Field(json, "reference", JsonText(tile.reference));
    Field(json, "good", std::to_string(tile.good));
    Field(json, "error", std::to_string(tile.error));
    TimeFields(json, "batch_since", tile.batchStarted);
    TimeFields(json, "last", tile.last);
    // last_error is an object only while the tile counts errors, since Tile::lastError holds only
    // while error > 0; otherwise it is null.
    if (tile.error > 0) {
        std::string error = "{";
        TimeFields(error, "time", tile.lastError.time);
        Field(error, "scan", JsonText(tile.lastError.scan));
        Field(error, "kind", Quoted(ErrorKindName(tile.lastError.kind)));
        Field(json, "last_error", error + "}");
    } else {
        Field(json, "last_error", "null");
    }
    const TileProblem problem = ProblemOf(tile);
    Field(json, "problem", JsonText(problem.text));
    Field(json, "problem_scan", JsonText(problem.scan));
    std::string chart = "{";
    // The chart's first hour is turned back into seconds so that it gets the same text and
    // Unix-seconds pair as every other time.
    TimeFields(chart, "first_hour", LineTimeOfSeconds(tile.firstChartHour * kSecondsPerHour));
    std::string hours = "[";
    for (const int hour : ChartHoursOfDay(tile)) {
        Item(hours, std::to_string(hour));
    }
    Field(chart, "hours", hours + "]");
    Field(chart, "good", JsonArray(tile.goodPerHour));
    Field(chart, "error", JsonArray(tile.errorPerHour));
    Field(json, "chart", chart + "}");
    return json + "}";
}

std::string ErrorJson(const std::string& station, const ErrorEntry& error) {
    std::string json = "{";
    TimeFields(json, "time", error.time);
    Field(json, "station", JsonText(std::string_view(station)));
    Field(json, "reference", JsonText(error.reference));
    Field(json, "scan", JsonText(error.scan));
    Field(json, "kind", Quoted(ErrorKindName(error.kind)));
    return json + "}";
}

} // namespace

// The loop has no increment of its own: NextCodePoint advances i past the code point it returns.
std::string JsonText(std::u16string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        AppendJsonCodePoint(out, NextCodePoint(text, i));
    }
    return out + "\"";
}

// UTF-8 text is converted to UTF-16 first, so both overloads escape by the same rules.
std::string JsonText(std::string_view utf8) {
    return JsonText(Utf8ToUtf16(utf8));
}

// Ends with a comma and no closing brace: the body supplies the remaining fields and the brace, so
// a head on its own is not complete JSON.
std::string StationsJsonHead(std::int64_t now, std::uint64_t generation, int everySeconds) {
    std::string json = "{";
    Field(json, "generation", std::to_string(generation));
    Field(json, "every_seconds", std::to_string(everySeconds));
    TimeFields(json, "refreshed", LineTimeOfSeconds(now));
    return json + ",";
}

std::string StationsJsonBody(const FloorView& floor) {
    const std::vector<Tile>& tiles = floor.tiles;
    // Field needs a '{' before the first field to write no comma; substr(1) at the end drops it,
    // so the body continues the object the head opened.
    std::string json = "{"; // taken off below: the head holds the opening brace
    std::string counts = "{";
    for (const auto& [state, count] : ListedStates(StatesOf(tiles), kAllStates)) {
        Field(counts, TileStateName(state), std::to_string(count));
    }
    Field(json, "counts", counts + "}");
    // grid is null when ScreenGridFor finds no layout for this number of tiles.
    if (const std::optional<BoardGrid> grid = ScreenGridFor(tiles.size())) {
        std::string gridJson = "{";
        Field(gridJson, "columns", std::to_string(grid->columns));
        Field(gridJson, "rows", std::to_string(grid->rows));
        Field(json, "grid", gridJson + "}");
    } else {
        Field(json, "grid", "null");
    }
    std::string stations = "[";
    // names and tiles are read at the same index, so floor.names must hold at least as many
    // entries as floor.tiles.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        Item(stations, TileJson(floor.names[i], tiles[i]));
    }
    Field(json, "stations", stations + "]");
    std::string errors = "[";
    for (const FloorError& error : FloorErrors(floor)) {
        Item(errors, ErrorJson(error.station, error.error));
    }
    Field(json, "errors", errors + "]");
    // The body closes the object and ends the text with a newline.
    return json.substr(1) + "}\n";
}

std::string StationsJson(const FloorView& floor, std::int64_t now, std::uint64_t generation,
                         int everySeconds) {
    return StationsJsonHead(now, generation, everySeconds) + StationsJsonBody(floor);
}
