/*
 * Builds the floor board as one HTML page. RenderBoard writes the head with the inline style and
 * an optional reload meta, then the per-state summary. After that comes one TileHtml section per
 * tile with its SVG chart, and finally the error table built from FloorErrors. Each piece of tile,
 * log or station text goes through HtmlText, which escapes markup characters and shows control
 * characters as visible symbols, so the same output is fit for element content and for quoted
 * attributes. Each tile section and table row also carries data- attributes with the same values
 * as its visible text.
 */
#include "report/board/board_html.h"

#include "common/utf16.h"

#include <algorithm>
#include <array>

namespace {

constexpr char32_t kControlPictures = 0x2400; // U+2400..241F show U+0000..001F
constexpr char32_t kDeletePicture = 0x2421;
constexpr int kChartWidth = 240;
constexpr int kChartHeight = 56;
constexpr int kBarGap = 2;

// The states in the order the page counts them; each has its colour and is
// always shown with its word.
constexpr std::array<TileState, 5> kStates = {TileState::Error, TileState::Unreadable,
                                              TileState::Idle, TileState::Closed,
                                              TileState::Running};

constexpr std::string_view kStyle = R"(
body{margin:0;font-family:"Segoe UI",Arial,sans-serif;background:#111;color:#eee}
header{display:flex;flex-wrap:wrap;gap:1.5rem;align-items:baseline;padding:1rem 1.5rem;background:#222}
h1{margin:0;font-size:2rem}
.summary span{display:inline-block;margin-right:1rem;font-size:1.4rem;font-weight:600}
.tiles{display:grid;grid-template-columns:repeat(auto-fill,minmax(22rem,1fr));gap:1rem;padding:1rem 1.5rem}
.tile{border-radius:.6rem;padding:1rem;background:#1d1d1d;border-left:1.2rem solid #555}
.tile h2{margin:0 0 .4rem;font-size:1.6rem;overflow-wrap:anywhere}
.state{display:inline-block;padding:.15rem .6rem;border-radius:.3rem;font-size:1.3rem;font-weight:700;color:#fff}
.figures{display:grid;grid-template-columns:auto 1fr;gap:.2rem .8rem;margin:.6rem 0;font-size:1.2rem}
.figures dt{color:#aaa}.figures dd{margin:0;overflow-wrap:anywhere}
.count{font-size:2.6rem;font-weight:700;line-height:1}
.problem{margin:.4rem 0;font-size:1.1rem;overflow-wrap:anywhere}
.s-running{border-color:#2e7d32}.s-running .state,.k-running{background:#2e7d32}
.s-error{border-color:#d32f2f;background:#3a1414}.s-error .state,.k-error{background:#d32f2f}
.s-idle{border-color:#9e9e9e}.s-idle .state,.k-idle{background:#757575}
.s-closed{border-color:#1565c0}.s-closed .state,.k-closed{background:#1565c0}
.s-unreadable{border-color:#ef6c00}.s-unreadable .state,.k-unreadable{background:#ef6c00}
.summary span{padding:.1rem .5rem;border-radius:.3rem;color:#fff}
svg{display:block;margin-top:.4rem}
.good{fill:#66bb6a}.bad{fill:#ef5350}
table{margin:0 1.5rem 2rem;border-collapse:collapse;font-size:1.1rem}
caption{text-align:left;font-size:1.4rem;font-weight:600;padding:.5rem 0}
th,td{padding:.3rem .8rem;border-bottom:1px solid #333;text-align:left;overflow-wrap:anywhere}
)";

// Takes a value already escaped by the caller and adds the leading space, so attributes can be
// chained straight after a tag name.
std::string Attribute(std::string_view name, std::string_view escapedValue) {
    std::string attribute(1, ' ');
    attribute.append(name).append("=\"").append(escapedValue).append(1, '"');
    return attribute;
}

// The machine word for a data-kind attribute; any kind other than double read is named mismatch.
const char* KindWord(LogLineKind kind) {
    return kind == LogLineKind::DoubleRead ? "double_read" : "mismatch";
}

const char* KindText(LogLineKind kind) {
    return kind == LogLineKind::DoubleRead ? "double read" : "mismatch";
}

std::string Chart(const Tile& tile) {
    // Starts at 1 so the height division below never divides by zero on an empty chart; bars scale
    // to the tallest bar of either kind.
    std::int64_t most = 1;
    for (int i = 0; i < kChartHours; ++i) {
        most = std::max({most, tile.goodPerHour[static_cast<std::size_t>(i)],
                         tile.errorPerHour[static_cast<std::size_t>(i)]});
    }
    // Integer division: with 24 hours, say, slot is 240 / 24 = 10 and each bar (10 - 2) / 2 = 4
    // wide, the good bar at the slot's left and the bad bar beside it, leaving the gap before the
    // next slot.
    const int slot = kChartWidth / kChartHours;
    const int bar = (slot - kBarGap) / 2;
    std::string svg = "<svg width=\"" + std::to_string(kChartWidth) + "\" height=\"" +
                      std::to_string(kChartHeight) + "\" viewBox=\"0 0 " +
                      std::to_string(kChartWidth) + " " + std::to_string(kChartHeight) +
                      "\" role=\"img\"><title>Good and error lines per hour, last " +
                      std::to_string(kChartHours) + " hours</title>";
    for (int i = 0; i < kChartHours; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::pair<std::int64_t, const char*> bars[] = {{tile.goodPerHour[index], "good"},
                                                             {tile.errorPerHour[index], "bad"}};
        for (int b = 0; b < 2; ++b) {
            // Scales to kChartHeight - 1 and measures y from the bottom, so bars stand on the
            // lower edge: with most 40, a count of 20 gives 20 * 55 / 40 = 27 and y = 56 - 27 =
            // 29.
            const auto height = static_cast<int>(bars[b].first * (kChartHeight - 1) / most);
            svg += "<rect class=\"" + std::string(bars[b].second) + "\" x=\"" +
                   std::to_string(i * slot + b * bar) + "\" y=\"" +
                   std::to_string(kChartHeight - height) + "\" width=\"" + std::to_string(bar) +
                   "\" height=\"" + std::to_string(height) + "\"><title>" +
                   std::to_string(bars[b].first) + "</title></rect>";
        }
    }
    return svg + "</svg>";
}

std::string TileHtml(const Tile& tile) {
    const std::string state = TileStateName(tile.state);
    std::string html = "<section class=\"tile s-" + state + "\"" +
                       Attribute("data-station", HtmlText(std::string_view(tile.station))) +
                       Attribute("data-state", state) +
                       Attribute("data-reference", HtmlText(tile.reference)) +
                       Attribute("data-good", std::to_string(tile.good)) +
                       Attribute("data-error", std::to_string(tile.error)) +
                       Attribute("data-last", HtmlText(tile.last)) + ">";
    html += "<h2>" + HtmlText(std::string_view(tile.station)) + "</h2>";
    // TileStateName returns only lowercase letters, so shifting each by 'a' - 'A' turns "idle"
    // into "IDLE".
    std::string upper = state;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    html += "<span class=\"state\">" + upper + "</span>";
    // Only unreadable and error tiles get a problem line: the unreadable one shows the read
    // failure, the error one the stamp, kind and scan of the newest error.
    if (tile.state == TileState::Unreadable) {
        html += "<p class=\"problem\">" + HtmlText(std::string_view(tile.reason)) + "</p>";
    } else if (tile.state == TileState::Error) {
        html += "<p class=\"problem\">Last error " + HtmlText(tile.lastErrorStamp) + ": " +
                KindText(tile.lastErrorKind) + ", scanned <bdi>" + HtmlText(tile.lastErrorScan) +
                "</bdi></p>";
    }
    // bdi isolates each scanned code, so text written right to left cannot reorder the labels
    // around it.
    html += "<dl class=\"figures\"><dt>Source</dt><dd><bdi>" + HtmlText(tile.reference) +
            "</bdi></dd><dt>Count</dt><dd class=\"count\">" + std::to_string(tile.good) +
            "</dd><dt>Error</dt><dd class=\"count\">" + std::to_string(tile.error) +
            "</dd><dt>Batch since</dt><dd>" + HtmlText(tile.batchStarted) +
            "</dd><dt>Last line</dt><dd>" + HtmlText(tile.last) + "</dd></dl>";
    return html + Chart(tile) + "</section>\n";
}

std::string ErrorTable(const std::vector<Tile>& tiles) {
    std::string html = "<table><caption>Newest errors of the last " +
                       std::to_string(kErrorTableHours) +
                       " hours</caption><thead><tr><th>Time</th><th>Station</th>"
                       "<th>Source</th><th>Scanned</th><th>Kind</th></tr></thead><tbody>\n";
    // FloorErrors has already merged, ordered and cut the rows; station and scan are escaped once
    // and used in both the attributes and the cells.
    for (const ErrorEntry& e : FloorErrors(tiles)) {
        const std::string station = HtmlText(std::string_view(e.station));
        const std::string scan = HtmlText(e.scan);
        html +=
            "<tr" + Attribute("data-station", station) + Attribute("data-time", HtmlText(e.stamp)) +
            Attribute("data-scan", scan) + Attribute("data-kind", KindWord(e.kind)) + "><td>" +
            HtmlText(e.stamp) + "</td><td>" + station + "</td><td><bdi>" + HtmlText(e.reference) +
            "</bdi></td><td><bdi>" + scan + "</bdi></td><td>" + KindText(e.kind) + "</td></tr>\n";
    }
    return html + "</tbody></table>\n";
}

std::string Summary(const std::vector<Tile>& tiles) {
    std::string html = "<p class=\"summary\">";
    // Walks kStates rather than the tiles, so each state gets a span even when its count is zero.
    for (const TileState state : kStates) {
        const auto count = std::count_if(tiles.begin(), tiles.end(),
                                         [state](const Tile& t) { return t.state == state; });
        const std::string name = TileStateName(state);
        html += "<span class=\"k-" + name + "\" data-count-" + name + "=\"" +
                std::to_string(count) + "\">" + std::to_string(count) + " " + name + "</span>";
    }
    return html + "</p>";
}

} // namespace

// Decodes whole code points first, so a surrogate pair is written as one UTF-8 character; the
// apostrophe is escaped too, so the result also fits inside single-quoted attributes.
std::string HtmlText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        // C1 controls have no picture character, so each becomes U+FFFD instead.
        if (c >= 0x80 && c <= 0x9F) {
            AppendUtf8(out, 0xFFFD);
        } else if (c < 0x20) {
            // Shows control code c as U+2400 + c: a tab, U+0009, appears as U+2409.
            AppendUtf8(out, kControlPictures + c);
        } else if (c == 0x7F) {
            AppendUtf8(out, kDeletePicture);
        } else if (c == U'&') {
            out += "&amp;";
        } else if (c == U'<') {
            out += "&lt;";
        } else if (c == U'>') {
            out += "&gt;";
        } else if (c == U'"') {
            out += "&quot;";
        } else if (c == U'\'') {
            out += "&#39;";
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string HtmlText(std::string_view utf8) {
    return HtmlText(Utf8ToUtf16(utf8));
}

// Each tile's list is appended in tile order, then the merged list is cut to kErrorTableRows after
// sorting, so one busy station can fill the whole table.
std::vector<ErrorEntry> FloorErrors(const std::vector<Tile>& tiles) {
    std::vector<ErrorEntry> errors;
    for (const Tile& tile : tiles) {
        errors.insert(errors.end(), tile.errors.begin(), tile.errors.end());
    }
    // Stable sort, so errors of the same second keep the order of the tiles and of each tile's own
    // list.
    std::stable_sort(errors.begin(), errors.end(), [](const ErrorEntry& a, const ErrorEntry& b) {
        return a.seconds > b.seconds;
    });
    if (errors.size() > kErrorTableRows) {
        errors.resize(kErrorTableRows);
    }
    return errors;
}

// With everySeconds of zero or less no refresh meta is written and the page stays as written; the
// refresh time sits in a time element.
std::string RenderBoard(const std::vector<Tile>& tiles, std::int64_t now, int everySeconds) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
    if (everySeconds > 0) {
        html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(everySeconds) + "\">";
    }
    html += "<meta name=\"viewport\" content=\"width=device-width\">"
            "<title>Quorvel floor board</title><style>" +
            std::string(kStyle) + "</style></head>\n<body><header><h1>Floor board</h1>" +
            Summary(tiles) + "<p>Refreshed <time>" + HtmlText(SecondsStamp(now)) +
            "</time></p></header>\n<main class=\"tiles\">\n";
    for (const Tile& tile : tiles) {
        html += TileHtml(tile);
    }
    return html + "</main>\n" + ErrorTable(tiles) + "</body></html>\n";
}
