// A station's totals by day: what each batch's lines come to in each day
// they are in. Added batch by batch as a run reads them, or joined from
// totals a store kept of batches that will not change; either way a day's
// figures are the same, since each is a count or the first or last of them.
#pragma once

#include "eventlog/contract/log_time.h"

#include <cstdint>
#include <map>
#include <string>

struct Tally;

struct DayTotals {
    std::u16string day; // as the table names it
    std::int64_t batches = 0;
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    LineTime first, last;       // of the day's scans
    LineTime endFirst, endLast; // of its end lines, for a day without a scan
};

// A station's days, by day since the scale's start.
using StationDays = std::map<std::int64_t, DayTotals>;

// A batch's lines, tallied by hour, into its days: it counts once in each
// day it has lines in, its end line too.
void AddBatchDays(StationDays& days, const Tally& tally);
// The days of other batches, read apart, into `days`.
void JoinDays(StationDays& days, const StationDays& more);
