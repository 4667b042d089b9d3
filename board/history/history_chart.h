// The history page's chart, drawn by the server as SVG: good and errors of
// each station per day, a pair of bars each. No script draws it, so it
// shows under the board's content policy, on a phone and in print.
#pragma once

#include "table/cells.h"

#include <cstdint>
#include <string>
#include <vector>

// A station's day as a row of the totals by day gives it.
struct DayBars {
    std::string station;
    std::u16string day;
    std::int64_t good = 0;
    std::int64_t errors = 0;
};
DayBars DayBarsOf(const Row& row);

// The chart of `days`, each bar carrying its figures as data attributes.
std::string DayChartSvg(const std::vector<DayBars>& days);
