// Drawing the history's chart of good and errors per day.
#include "board/history/history_chart.h"

#include "board/views/page.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// The chart's size in its own units; the page scales it to the screen.
constexpr int kWidth = 960;
constexpr int kHeight = 320;
constexpr int kAxis = 40;   // room for the days' names below, the counts' left
constexpr int kLegend = 24; // room for the legend above the tallest bar
constexpr int kBarGap = 2;

// The columns of the totals by day (table/columns.h's kDayTable).
enum DayColumn : std::size_t { kStation, kDay, kBatches, kGood, kMismatch, kDoubleRead };

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

} // namespace

DayBars DayBarsOf(const Row& row) {
    DayBars bars;
    bars.station = std::string(row[kStation].word);
    bars.day = std::u16string(row[kDay].text);
    bars.good = row[kGood].count;
    bars.errors = row[kMismatch].count + row[kDoubleRead].count;
    return bars;
}

std::string DayChartSvg(const std::vector<DayBars>& days) {
    std::set<std::u16string> dayNames;
    std::vector<std::string> stations;
    std::int64_t most = 1;
    for (const DayBars& bars : days) {
        dayNames.insert(bars.day);
        if (std::find(stations.begin(), stations.end(), bars.station) == stations.end()) {
            stations.push_back(bars.station);
        }
        most = std::max({most, bars.good, bars.errors});
    }
    const std::vector<std::u16string> ordered(dayNames.begin(), dayNames.end());
    const int slot = (kWidth - kAxis) / static_cast<int>(std::max<std::size_t>(ordered.size(), 1));
    const int bar = std::max(1, slot / static_cast<int>(2 * stations.size() + 1) - kBarGap);
    std::string svg = "<svg id=\"chart\" role=\"img\" viewBox=\"0 0 " + Number(kWidth) + " " +
                      Number(kLegend + kHeight + kAxis) +
                      "\" aria-label=\"Good and errors per day for each station\">";
    const auto barAt = [&](const DayBars& bars, std::size_t station, std::size_t day, bool good) {
        const std::int64_t value = good ? bars.good : bars.errors;
        const int height = static_cast<int>(value * kHeight / most);
        const int x = kAxis + static_cast<int>(day) * slot +
                      static_cast<int>(2 * station + (good ? 0 : 1)) * (bar + kBarGap);
        return "<rect class=\"" + std::string(good ? "good" : "errors") + "\" x=\"" + Number(x) +
               "\" y=\"" + Number(kLegend + kHeight - height) + "\" width=\"" + Number(bar) +
               "\" height=\"" + Number(height) + "\" data-station=\"" +
               AttributeText(bars.station) + "\" data-day=\"" + AttributeText(bars.day) +
               "\" data-" + (good ? "good" : "errors") + "=\"" + Number(value) + "\"><title>" +
               HtmlText(bars.station) + " " + HtmlText(bars.day) + ": " + Number(value) +
               (good ? " good" : " errors") + "</title></rect>";
    };
    for (const DayBars& bars : days) {
        const auto day = static_cast<std::size_t>(
            std::find(ordered.begin(), ordered.end(), bars.day) - ordered.begin());
        const auto station = static_cast<std::size_t>(
            std::find(stations.begin(), stations.end(), bars.station) - stations.begin());
        svg += barAt(bars, station, day, true) + barAt(bars, station, day, false);
    }
    for (std::size_t day = 0; day < ordered.size(); ++day) {
        svg += "<text x=\"" + Number(kAxis + static_cast<int>(day) * slot) + "\" y=\"" +
               Number(kLegend + kHeight + kAxis / 2) + "\" font-size=\"12\">" +
               HtmlText(ordered[day]) + "</text>";
    }
    svg += "<text x=\"0\" y=\"" + Number(kLegend + 12) + "\" font-size=\"12\">" + Number(most) +
           "</text>";
    std::string legend = "a pair of bars each, from the left: ";
    for (std::size_t i = 0; i < stations.size(); ++i) {
        if (i > 0) {
            legend += ", ";
        }
        legend += HtmlText(stations[i]);
    }
    svg += "<text x=\"" + Number(kAxis) + "\" y=\"14\" font-size=\"12\">" + legend +
           " (good, then errors)</text>";
    return svg + "</svg>";
}
