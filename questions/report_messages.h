// What the report tells its user of a station on standard error: its files
// that could not be read, its unreadable lines, a file ending in half a
// character, a broken character, a stretch that more than one window wrote,
// a scan longer than a cell; and its summary.
#pragma once

#include "batches/station_batches.h"

#include <ostream>
#include <vector>

// The messages of a station's read; `cut`, the references longer than a
// workbook's cell.
void PrintMessages(const Station& station, const StationRead& read, const std::vector<LineAt>& cut,
                   std::ostream& err);
// "station: N batches, ... unreadable lines", and the lines of more than
// one window where there are any.
void PrintSummary(const Station& station, const StationTotals& totals, std::ostream& err);
