#include "board/views/page.h"

#include "base/utf16.h"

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
constexpr int kHoursPerDay = 24;

// The tiles' area on a 16:9 screen, below the header and above the error
// table, is about 16 by 5.8; a tile reads best about 1.6 times as wide as high.
constexpr double kAreaAspect = 16.0 / 5.8;
constexpr double kTileAspect = 1.6;
// Beyond 16 columns or rows (about 150 stations) a tile is too small to read
// across a room: the tiles then flow down a page that scrolls.
constexpr int kMostGridLines = 16;

// A page's parts besides its tiles: before the time, the time, after it up
// to the tiles, and after the tiles.
constexpr std::size_t kPartsBesideTiles = 4;
// The element that holds the refresh time.
constexpr std::string_view kTimeOpen = "<time id=\"refreshed\">";

// The states in the order the page counts them; each has its colour and is
// always shown with its word.
constexpr std::array<TileState, 5> kStates = {TileState::Error, TileState::Unreadable,
                                              TileState::Idle, TileState::Closed,
                                              TileState::Running};

// The page fits the screen (body[data-fit]) when the floor has a grid: the
// tiles share what the header and the error table leave, and everything on a
// tile is sized from the tile (--u), so that it shrinks with the screen and
// the station count as a station's counts grow with its window. A small
// tile keeps its name, state, Count, Error and Source; Count and Error are
// always its largest text.
constexpr std::string_view kStyleRules = R"(
*{box-sizing:border-box}
body{margin:0;font-family:"Segoe UI",Arial,sans-serif;background:#111;color:#eee}
body[data-fit]{height:100vh;display:flex;flex-direction:column}
header{flex:none;display:flex;flex-wrap:wrap;gap:.2em 1.2em;align-items:baseline;padding:.3em 1em;background:#222;font-size:clamp(12px,2vh,30px)}
body[data-offline] header{background:#6d1b1b}
body[data-stale] header{background:#7a5a00}
body:not([data-stale]) #stale{display:none}
#stale{font-weight:700}
h1{margin:0;font-size:1.3em}
header p{margin:0}
.summary span{display:inline-block;margin-right:.5em;padding:0 .5em;border-radius:.3em;font-weight:600;color:#fff}
.tiles{display:grid;grid-template-columns:repeat(auto-fill,minmax(22rem,1fr));gap:1rem;padding:1rem 1.5rem}
body[data-fit] .tiles{flex:1 1 0;min-height:0;gap:1vmin;padding:1vmin}
.tile{--u:1.2rem;--c:2.6em;display:flex;flex-direction:column;min-width:0;min-height:0;overflow:hidden;border-radius:.6rem;padding:.6rem 1rem;background:#1d1d1d;border-left:1rem solid #555}
body[data-fit] .tile{container:tile/size;--u:min(6.2cqh,4.4cqw);--c:min(20cqh,14cqw);padding:.6vmin 1.2vmin;border-left-width:1.2vmin}
.tile>*{margin:0;font-size:var(--u);line-height:1.25}
.tile h2{display:flex;align-items:baseline;gap:.5em;font-size:calc(var(--u)*1.15)}
.tile h2 bdi{flex:1 1 auto;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.state{flex:none;padding:0 .4em;border-radius:.3em;font-size:.8em;font-weight:700;color:#fff}
.problem{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.s-running .problem,.s-idle .problem,.s-closed .problem{display:none}
.tile[data-old] .counts,.tile[data-old] .figures,.tile[data-old] .chart{opacity:.45}
.counts{display:flex;gap:.8em}
.counts div{flex:1 1 0;min-width:0}
dt{color:#aaa}
.counts dd{margin:0;font-size:var(--c);font-weight:700;line-height:1.05;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.figures div{display:flex;gap:.5em;white-space:nowrap}
.figures dd{margin:0;min-width:0;overflow:hidden;text-overflow:ellipsis}
.chart{display:block;width:100%;height:4.5rem;margin-top:.2em}
body[data-fit] .chart{flex:1 1 0;min-height:0;height:auto}
.chart text{fill:#aaa;font-size:14px;text-anchor:middle}
.good{fill:#66bb6a}.bad{fill:#ef5350}
@container tile (max-height:200px){.tile>*{--u:min(8.5cqh,5.5cqw);--c:min(26cqh,14cqw)}.figures .minor{display:none}}
@container tile (max-height:130px){.tile>*{--u:min(12cqh,7cqw);--c:min(34cqh,15cqw)}.chart,.problem{display:none}}
.s-running{border-color:#2e7d32}.s-running .state,.k-running{background:#2e7d32}
.s-error{border-color:#d32f2f;background:#3a1414}.s-error .state,.k-error{background:#d32f2f}
.s-idle{border-color:#9e9e9e}.s-idle .state,.k-idle{background:#757575}
.s-closed{border-color:#1565c0}.s-closed .state,.k-closed{background:#1565c0}
.s-unreadable{border-color:#ef6c00}.s-unreadable .state,.k-unreadable{background:#ef6c00}
footer{padding:0 1.5rem 2rem;font-size:1.1rem}
body[data-fit] footer{flex:none;max-height:28vh;overflow:hidden;padding:0 1vmin;font-size:clamp(11px,1.7vh,26px)}
table{width:100%;border-collapse:collapse}
caption{text-align:left;font-size:1.2em;font-weight:600;padding:.2em 0}
th,td{padding:.1em .6em;border-bottom:1px solid #333;text-align:left;overflow-wrap:anywhere}
)";

// Fetches the JSON view twice a second (answered "not modified" until the
// next refresh) and sets what changed: text as text, attributes as values.
// A tile keeps its element while its station stays, so nothing blinks.
constexpr std::string_view kScript = R"(
(() => {
  'use strict';
  const askEveryMs = 500;
  const main = document.getElementById('tiles');
  const tileTemplate = document.getElementById('tile-template');
  const rowTemplate = document.getElementById('row-template');
  const rows = document.getElementById('error-rows');
  let etag = '';
  let errorsShown = '';
  // The figures are old once the board has not refreshed for a few of its
  // intervals, by this page's own clock.
  const staleIntervals = 3;
  let generation = null;
  let refreshedAt = Date.now();
  let everyMs = 0;

  const field = (root, name) => root.querySelector('[data-f="' + name + '"]');
  const setText = (element, text) => {
    if (element && element.textContent !== text) element.textContent = text;
  };
  const setAttr = (element, name, value) => {
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  };

  function showChart(tile, chart) {
    const svg = tile.querySelector('svg');
    const rects = svg.querySelectorAll('rect');
    const labels = svg.querySelectorAll('text');
    const height = Number(svg.dataset.bars);
    const most = Math.max(1, ...chart.good, ...chart.error);
    chart.good.forEach((good, i) => {
      [good, chart.error[i]].forEach((value, b) => {
        const rect = rects[2 * i + b];
        const bar = Math.floor(value * (height - 1) / most);
        setAttr(rect, 'y', String(height - bar));
        setAttr(rect, 'height', String(bar));
        setText(rect.querySelector('title'), String(value));
      });
      setText(labels[i], String(chart.hours[i]).padStart(2, '0'));
    });
  }

  function showTile(tile, s) {
    setAttr(tile, 'class', 'tile s-' + s.state);
    tile.toggleAttribute('data-old', s.old);
    const data = {station: s.station, state: s.state, reference: s.reference,
                  good: String(s.good), error: String(s.error), last: s.last};
    for (const [name, value] of Object.entries(data)) setAttr(tile, 'data-' + name, value);
    setText(field(tile, 'station'), s.station);
    setText(field(tile, 'state'), s.state.toUpperCase());
    setText(field(tile, 'problem'), s.problem);
    setText(field(tile, 'problem-scan'), s.problem_scan);
    setText(field(tile, 'good'), String(s.good));
    setText(field(tile, 'error'), String(s.error));
    setText(field(tile, 'reference'), s.reference);
    setText(field(tile, 'batch-since'), s.batch_since);
    setText(field(tile, 'last'), s.last);
    showChart(tile, s.chart);
  }

  function showTiles(stations) {
    const shown = new Map();
    for (const tile of main.children) shown.set(tile.dataset.station, tile);
    const tiles = stations.map((s) => {
      const tile = shown.get(s.station) || tileTemplate.content.firstElementChild.cloneNode(true);
      showTile(tile, s);
      return tile;
    });
    const same = tiles.length === main.children.length &&
                 tiles.every((tile, i) => main.children[i] === tile);
    if (!same) main.replaceChildren(...tiles);
  }

  function showErrors(errors) {
    const text = JSON.stringify(errors);
    if (text === errorsShown) return;
    errorsShown = text;
    rows.replaceChildren(...errors.map((e) => {
      const row = rowTemplate.content.firstElementChild.cloneNode(true);
      const data = {station: e.station, time: e.time, scan: e.scan, kind: e.kind};
      for (const [name, value] of Object.entries(data)) row.setAttribute('data-' + name, value);
      const cells = row.children;
      cells[0].textContent = e.time;
      cells[1].textContent = e.station;
      cells[2].firstElementChild.textContent = e.reference;
      cells[3].firstElementChild.textContent = e.scan;
      cells[4].textContent = e.kind.replace('_', ' ');
      return row;
    }));
  }

  function showFloor(view) {
    for (const [state, count] of Object.entries(view.counts)) {
      const span = document.querySelector('[data-count-' + state + ']');
      if (!span) continue;
      setAttr(span, 'data-count-' + state, String(count));
      setText(span, count + ' ' + state);
    }
    setText(document.getElementById('refreshed'), view.refreshed);
    document.body.toggleAttribute('data-fit', view.grid !== null);
    if (view.grid) {
      setAttr(main, 'data-cols', String(view.grid.columns));
      setAttr(main, 'data-rows', String(view.grid.rows));
    } else {
      main.removeAttribute('data-cols');
      main.removeAttribute('data-rows');
    }
    showTiles(view.stations);
    showErrors(view.errors);
  }

  async function ask() {
    try {
      const response = await fetch('stations.json', {
        cache: 'no-store', headers: etag ? {'If-None-Match': etag} : {}});
      if (response.status === 200) {
        const view = await response.json();
        etag = response.headers.get('ETag') || '';
        if (view.generation !== generation) {
          generation = view.generation;
          refreshedAt = Date.now();
          everyMs = view.every_seconds * 1000;
        }
        showFloor(view);
      }
      document.body.toggleAttribute(
          'data-stale', everyMs > 0 && Date.now() - refreshedAt > staleIntervals * everyMs);
      document.body.toggleAttribute('data-offline', !response.ok && response.status !== 304);
    } catch (e) {
      document.body.toggleAttribute('data-offline', true); // shown until the server answers
    }
    setTimeout(ask, askEveryMs);
  }
  ask();
})();
)";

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

const char* KindText(LogLineKind kind) {
    return kind == LogLineKind::DoubleRead ? "double read" : "mismatch";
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

std::string ErrorRowHtml(const ErrorEntry& e) {
    const std::string station = HtmlText(std::string_view(e.station));
    const std::string scan = HtmlText(e.scan);
    return "<tr" + Attribute("data-station", station) + Attribute("data-time", HtmlText(e.stamp)) +
           Attribute("data-scan", scan) + Attribute("data-kind", ErrorKindName(e.kind)) + "><td>" +
           HtmlText(e.stamp) + "</td><td>" + station + "</td><td><bdi>" + HtmlText(e.reference) +
           "</bdi></td><td><bdi>" + scan + "</bdi></td><td>" + KindText(e.kind) + "</td></tr>\n";
}

std::string ErrorTableHtml(const std::vector<Tile>& tiles) {
    std::string html = "<footer><table><caption>Newest errors of the last " +
                       Number(kErrorTableHours) +
                       " hours</caption><thead><tr><th>Time</th><th>Station</th>"
                       "<th>Source</th><th>Scanned</th><th>Kind</th></tr></thead>"
                       "<tbody id=\"error-rows\">\n";
    for (const ErrorEntry& e : FloorErrors(tiles)) {
        html += ErrorRowHtml(e);
    }
    return html + "</tbody></table></footer>\n";
}

std::string Summary(const std::vector<Tile>& tiles) {
    std::string html = "<p class=\"summary\">";
    for (const TileState state : kStates) {
        const auto count = std::count_if(tiles.begin(), tiles.end(),
                                         [state](const Tile& t) { return t.state == state; });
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
    return "<template id=\"tile-template\">" + TileHtml(Tile{}) +
           "</template><template id=\"row-template\">" + ErrorRowHtml(ErrorEntry{}) +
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

std::vector<ErrorEntry> FloorErrors(const std::vector<Tile>& tiles) {
    // Sorted by reference, newest first and in the tiles' order where the
    // times are equal; only the rows shown are copied.
    std::vector<const ErrorEntry*> all;
    for (const Tile& tile : tiles) {
        for (const ErrorEntry& error : tile.errors) {
            all.push_back(&error);
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const ErrorEntry* a, const ErrorEntry* b) {
        return a->seconds > b->seconds;
    });
    std::vector<ErrorEntry> errors;
    for (std::size_t i = 0; i < all.size() && i < kErrorTableRows; ++i) {
        errors.push_back(*all[i]);
    }
    return errors;
}

std::optional<BoardGrid> ScreenGridFor(std::size_t tiles) {
    const std::size_t n = std::max<std::size_t>(tiles, 1);
    const int columns = std::max(1, static_cast<int>(std::lround(std::sqrt(
                                        static_cast<double>(n) * kAreaAspect / kTileAspect))));
    const auto rows = static_cast<int>((n + static_cast<std::size_t>(columns) - 1) /
                                       static_cast<std::size_t>(columns));
    if (columns > kMostGridLines || rows > kMostGridLines) {
        return std::nullopt;
    }
    return BoardGrid{columns, rows};
}

TileProblem ProblemOf(const Tile& tile) {
    if (tile.state == TileState::Unreadable) {
        return {Utf8ToUtf16(tile.reason), {}};
    }
    if (tile.state == TileState::Error) {
        return {u"Last error " + tile.lastErrorStamp + u": " +
                    Utf8ToUtf16(KindText(tile.lastErrorKind)) + u", scanned ",
                tile.lastErrorScan};
    }
    return {};
}

std::array<int, kChartHours> ChartHoursOfDay(const Tile& tile) {
    std::array<int, kChartHours> hours{};
    for (std::size_t i = 0; i < kChartHours; ++i) {
        const std::int64_t hour = tile.firstChartHour + static_cast<std::int64_t>(i);
        hours[i] = static_cast<int>(hour - FloorDivide(hour, kHoursPerDay) * kHoursPerDay);
    }
    return hours;
}

std::string_view BoardStyle() {
    static const std::string style = std::string(kStyleRules) + GridRules();
    return style;
}

std::string_view BoardScript() {
    return kScript;
}

std::string TileHtml(const Tile& tile) {
    const std::string state = TileStateName(tile.state);
    const std::string station = HtmlText(std::string_view(tile.station));
    const std::string reference = HtmlText(tile.reference);
    const std::string last = HtmlText(tile.last);
    const TileProblem problem = ProblemOf(tile);
    std::string html =
        "<section class=\"tile s-" + state + "\"" + Attribute("data-station", station) +
        Attribute("data-state", state) + Attribute("data-reference", reference) +
        Attribute("data-good", Number(tile.good)) + Attribute("data-error", Number(tile.error)) +
        Attribute("data-last", last) + (tile.old ? " data-old" : "") + ">";
    html += "<h2><bdi data-f=\"station\">" + station +
            "</bdi><span class=\"state\" data-f=\"state\">" + UpperCase(state) + "</span></h2>";
    html += "<p class=\"problem\"><span data-f=\"problem\">" + HtmlText(problem.text) +
            "</span><bdi data-f=\"problem-scan\">" + HtmlText(problem.scan) + "</bdi></p>";
    html += "<dl class=\"counts\">" + Figure("", "Count", "good", Number(tile.good), false) +
            Figure("", "Error", "error", Number(tile.error), false) + "</dl>";
    html += "<dl class=\"figures\">" + Figure("", "Source", "reference", reference, true) +
            Figure("minor", "Batch since", "batch-since", HtmlText(tile.batchStarted), false) +
            Figure("minor", "Last line", "last", last, false) + "</dl>";
    return html + Chart(tile) + "</section>\n";
}

PagePart TilePart(const Tile& tile) {
    return Part(TileHtml(tile));
}

PageParts RenderBoardParts(const std::vector<Tile>& tiles, std::int64_t now, int everySeconds,
                           BoardPage page, const std::vector<PagePart>* tileHtml) {
    const std::optional<BoardGrid> grid = ScreenGridFor(tiles.size());
    PageParts parts;
    parts.parts.reserve(tiles.size() + kPartsBesideTiles);
    parts.parts.push_back(Part("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">" +
                               Refresh(page, everySeconds) +
                               "<meta name=\"viewport\" content=\"width=device-width\">"
                               "<title>Quorvel floor board</title><style>" +
                               std::string(BoardStyle()) + "</style></head>\n<body" +
                               (grid ? " data-fit" : "") + "><header><h1>Floor board</h1>" +
                               Summary(tiles) + "<p>Refreshed " + std::string(kTimeOpen)));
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
        parts.parts.push_back(tileHtml ? (*tileHtml)[i] : TilePart(tiles[i]));
    }
    html = "</main>\n" + ErrorTableHtml(tiles);
    if (page == BoardPage::Served) {
        html += Templates() + "<script>" + std::string(BoardScript()) + "</script>\n";
    }
    html += "</body></html>\n";
    parts.parts.push_back(Part(std::move(html)));
    return parts;
}

std::string RenderBoard(const std::vector<Tile>& tiles, std::int64_t now, int everySeconds,
                        BoardPage page) {
    return JoinedPage(RenderBoardParts(tiles, now, everySeconds, page));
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
