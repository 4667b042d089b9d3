// The board page in parts: a tile's element each, the header with its
// counts, the floor's error table, the style and the script.
#include "board/views/page.h"

#include "base/markup.h"
#include "base/utf16.h"
#include "board/views/page_assets.h"
#include "eventlog/contract/log_time.h"
#include "board/views/tile_view.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr char32_t kControlPictures = 0x2400; // U+2400..241F show U+0000..001F
constexpr char32_t kDeletePicture = 0x2421;

// The chart's drawing units: 12 slots of 20, each a good and an error bar,
// above a row of hour labels.
constexpr int kChartWidth = 240;
constexpr int kBarsHeight = 46;
constexpr int kChartHeight = 64;
constexpr int kHourLabelBaseline = 61;
constexpr int kBarGap = 2;

// A page's parts besides its tiles: before the time, the time, after it up
// to the tiles, and after the tiles.
constexpr std::size_t kPartsBesideTiles = 4;
// The element that holds the refresh time.
constexpr std::string_view kTimeOpen = "<time id=\"refreshed\">";

// The states in the order the page counts them; each has its colour and is
// always shown with its word.
constexpr std::array<TileState, 6> kStates = {TileState::Error,  TileState::Unreadable,
                                              TileState::Shared, TileState::Idle,
                                              TileState::Closed, TileState::Running};

std::string GridRules() {
    std::string rules;
    for (int n = 1; n <= kMostGridLines; ++n) {
        const std::string count = std::to_string(n);
        rules += ".tiles[data-cols=\"" + count + "\"]{grid-template-columns:repeat(" + count +
                 ",minmax(0,1fr))}.tiles[data-rows=\"" + count + "\"]{grid-template-rows:repeat(" +
                 count + ",minmax(0,1fr))}\n";
    }
    return rules;
}

std::string Attribute(std::string_view name, std::string_view escapedValue) {
    std::string attribute(1, ' ');
    attribute.append(name).append("=\"").append(escapedValue).append(1, '"');
    return attribute;
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

std::string TwoDigits(int value) {
    std::string digits = std::to_string(value);
    if (digits.size() < 2) {
        digits.insert(digits.begin(), '0');
    }
    return digits;
}

std::string Chart(const Tile& tile) {
    std::int64_t most = 1;
    for (std::size_t i = 0; i < kChartHours; ++i) {
        most = std::max({most, tile.goodPerHour[i], tile.errorPerHour[i]});
    }
    const std::array<int, kChartHours> hours = ChartHoursOfDay(tile);
    const int slot = kChartWidth / kChartHours;
    const int bar = (slot - kBarGap) / 2;
    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kChartWidth) + " " +
                      Number(kChartHeight) + "\" data-bars=\"" + Number(kBarsHeight) +
                      "\" role=\"img\"><title>Good and error lines per hour of the day, last " +
                      Number(kChartHours) + " hours</title>";
    for (std::size_t i = 0; i < kChartHours; ++i) {
        const std::pair<std::int64_t, const char*> bars[] = {{tile.goodPerHour[i], "good"},
                                                             {tile.errorPerHour[i], "bad"}};
        const int x = static_cast<int>(i) * slot + kBarGap / 2;
        for (int b = 0; b < 2; ++b) {
            const auto height = bars[b].first * (kBarsHeight - 1) / most;
            svg += "<rect class=\"" + std::string(bars[b].second) + "\" x=\"" +
                   Number(x + b * bar) + "\" y=\"" + Number(kBarsHeight - height) + "\" width=\"" +
                   Number(bar) + "\" height=\"" + Number(height) + "\"><title>" +
                   Number(bars[b].first) + "</title></rect>";
        }
        svg += "<text x=\"" + Number(x + bar) + "\" y=\"" + Number(kHourLabelBaseline) + "\">" +
               TwoDigits(hours[i]) + "</text>";
    }
    return svg + "</svg>";
}

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

std::string Figure(std::string_view divClass, std::string_view term, std::string_view field,
                   const std::string& escaped, bool isolate) {
    std::string html = divClass.empty() ? "<div>" : "<div class=\"" + std::string(divClass) + "\">";
    html += "<dt>" + std::string(term) + "</dt><dd";
    if (isolate) {
        return html + "><bdi data-f=\"" + std::string(field) + "\">" + escaped +
               "</bdi></dd></div>";
    }
    return html + " data-f=\"" + std::string(field) + "\">" + escaped + "</dd></div>";
}

std::string ErrorRowHtml(const std::string& station, const ErrorEntry& e) {
    return "<tr" + Attribute("data-station", AttributeText(std::string_view(station))) +
           Attribute("data-time", AttributeText(e.time.text)) +
           Attribute("data-scan", AttributeText(e.scan)) +
           Attribute("data-kind", ErrorKindName(e.kind)) + "><td>" + HtmlText(e.time.text) +
           "</td><td>" + HtmlText(std::string_view(station)) + "</td><td><bdi>" +
           HtmlText(e.reference) + "</bdi></td><td><bdi>" + HtmlText(e.scan) + "</bdi></td><td>" +
           ErrorKindText(e.kind) + "</td></tr>\n";
}

std::string ErrorTableHtml(const FloorView& floor) {
    std::string html = "<footer><table><caption>Newest errors of the last " +
                       Number(kErrorTableHours) +
                       " hours</caption><thead><tr><th>Time</th><th>Station</th>"
                       "<th>Source</th><th>Scanned</th><th>Kind</th></tr></thead>"
                       "<tbody id=\"error-rows\">\n";
    for (const FloorError& e : FloorErrors(floor)) {
        html += ErrorRowHtml(e.station, e.error);
    }
    return html + "</tbody></table></footer>\n";
}

std::string Summary(const std::vector<Tile>& tiles) {
    std::string html = "<p class=\"summary\">";
    for (const auto& [state, count] : ListedStates(StatesOf(tiles), kStates)) {
        const std::string name = TileStateName(state);
        html += "<span class=\"k-" + name + "\" data-count-" + name + "=\"" + Number(count) +
                "\">" + Number(count) + " " + name + "</span>";
    }
    return html + "</p>";
}

std::string Refresh(BoardPage page, int everySeconds) {
    if (everySeconds <= 0) {
        return {};
    }
    const std::string meta =
        "<meta http-equiv=\"refresh\" content=\"" + Number(everySeconds) + "\">";
    return page == BoardPage::File ? meta : "<noscript>" + meta + "</noscript>";
}

// What the script fills in: an empty tile and an empty error row.
std::string Templates() {
    return "<template id=\"tile-template\">" + TileHtml({}, Tile{}) +
           "</template><template id=\"row-template\">" + ErrorRowHtml({}, ErrorEntry{}) +
           "</template>\n";
}

// A part of a page, without the room it grew in: a caller may keep it.
PagePart Part(std::string text) {
    text.shrink_to_fit();
    return std::make_shared<const std::string>(std::move(text));
}

std::string RefreshTimeText(std::int64_t now) {
    return HtmlText(SecondsStamp(now));
}

} // namespace

std::string HtmlText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        if (c >= 0x80 && c <= 0x9F) {
            AppendUtf8(out, 0xFFFD);
        } else if (c < 0x20) {
            AppendUtf8(out, kControlPictures + c);
        } else if (c == 0x7F) {
            AppendUtf8(out, kDeletePicture);
        } else if (const std::string_view entity = MarkupEntity(c, Markup::Html); !entity.empty()) {
            out += entity;
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string HtmlText(std::string_view utf8) {
    return HtmlText(Utf8ToUtf16(utf8));
}

std::string AttributeText(std::u16string_view text) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        if (c == 0) {
            AppendUtf8(out, kReplacement);
        } else if (c < 0x20 || c == 0x7F) {
            // A reference keeps a carriage return that the page's own line
            // ends would make a line feed.
            out += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
        } else if (const std::string_view entity = MarkupEntity(c, Markup::Html); !entity.empty()) {
            out += entity;
        } else {
            AppendUtf8(out, c); // U+0080..009F too: a reference to one means another character
        }
    }
    return out;
}

std::string AttributeText(std::string_view utf8) {
    return AttributeText(Utf8ToUtf16(utf8));
}

std::string_view BoardStyle() {
    static const std::string style = std::string(PageStyleRules()) + GridRules();
    return style;
}

std::string_view BoardScript() {
    return PageScript();
}

std::string TileHtml(const std::string& name, const Tile& tile) {
    const std::string state = TileStateName(tile.state);
    const std::string station = HtmlText(std::string_view(name));
    const std::string reference = HtmlText(tile.reference);
    const std::string last = HtmlText(tile.last.text);
    const TileProblem problem = ProblemOf(tile);
    std::string html =
        "<section class=\"tile s-" + state + "\"" +
        Attribute("data-station", AttributeText(std::string_view(name))) +
        Attribute("data-state", state) +
        Attribute("data-reference", AttributeText(tile.reference)) +
        Attribute("data-good", Number(tile.good)) + Attribute("data-error", Number(tile.error)) +
        Attribute("data-last", AttributeText(tile.last.text)) + (tile.old ? " data-old" : "") + ">";
    html += "<h2><bdi data-f=\"station\">" + station +
            "</bdi><span class=\"state\" data-f=\"state\">" + UpperCase(state) + "</span></h2>";
    html += "<p class=\"problem\"><span data-f=\"problem\">" + HtmlText(problem.text) +
            "</span><bdi data-f=\"problem-scan\">" + HtmlText(problem.scan) + "</bdi></p>";
    html += "<dl class=\"counts\">" + Figure("", "Count", "good", Number(tile.good), false) +
            Figure("", "Error", "error", Number(tile.error), false) + "</dl>";
    html += "<dl class=\"figures\">" + Figure("", "Source", "reference", reference, true) +
            Figure("minor", "Batch since", "batch-since", HtmlText(tile.batchStarted.text), false) +
            Figure("minor", "Last line", "last", last, false) + "</dl>";
    return html + Chart(tile) + "</section>\n";
}

PagePart TilePart(const std::string& station, const Tile& tile) {
    return Part(TileHtml(station, tile));
}

PageParts RenderBoardParts(const FloorView& floor, std::int64_t now, int everySeconds,
                           BoardPage page, const std::vector<PagePart>* tileHtml) {
    const std::vector<Tile>& tiles = floor.tiles;
    const std::optional<BoardGrid> grid = ScreenGridFor(tiles.size());
    PageParts parts;
    parts.parts.reserve(tiles.size() + kPartsBesideTiles);
    parts.parts.push_back(Part("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">" +
                               Refresh(page, everySeconds) +
                               "<meta name=\"viewport\" content=\"width=device-width\">"
                               "<title>Quorvel floor board</title><style>" +
                               std::string(BoardStyle()) + "</style></head>\n<body" +
                               (grid ? " data-fit" : "") + "><header><h1>Floor board</h1>" +
                               Summary(tiles) +
                               (page == BoardPage::ServedWithHistory
                                    ? "<p><a href=\"/history\" id=\"history\">History</a></p>"
                                    : "") +
                               "<p>Refreshed " + std::string(kTimeOpen)));
    parts.time = parts.parts.size();
    parts.parts.push_back(Part(RefreshTimeText(now)));
    std::string html = "</time></p><p id=\"stale\">Figures are old: the board has not refreshed "
                       "since then</p></header>\n<main class=\"tiles\" id=\"tiles\"";
    if (grid) {
        html += Attribute("data-cols", Number(grid->columns)) +
                Attribute("data-rows", Number(grid->rows));
    }
    html += ">\n";
    parts.parts.push_back(Part(std::move(html)));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        parts.parts.push_back(tileHtml ? (*tileHtml)[i] : TilePart(floor.names[i], tiles[i]));
    }
    html = "</main>\n" + ErrorTableHtml(floor);
    if (page != BoardPage::File) {
        html += Templates() + "<script>" + std::string(BoardScript()) + "</script>\n";
    }
    html += "</body></html>\n";
    parts.parts.push_back(Part(std::move(html)));
    return parts;
}

std::string RenderBoard(const FloorView& floor, std::int64_t now, int everySeconds,
                        BoardPage page) {
    return JoinedPage(RenderBoardParts(floor, now, everySeconds, page));
}

std::string JoinedPage(const PageParts& page) {
    std::size_t size = 0;
    for (const PagePart& part : page.parts) {
        size += part->size();
    }
    std::string joined;
    joined.reserve(size);
    for (const PagePart& part : page.parts) {
        joined += *part;
    }
    return joined;
}

void SetRefreshTime(PageParts& page, std::int64_t now) {
    if (page.time < page.parts.size()) {
        page.parts[page.time] = Part(RefreshTimeText(now));
    }
}
