// What a run of the report asks of the floor, beside the batches: a
// period, totals in place of the batches, or the places codes were found.
#pragma once

#include "questions/period.h"

#include <optional>
#include <string>
#include <vector>

enum class TotalsBy { Day, Reference };

// Codes to find: a whole scan each, or text within a scan.
struct FindQuery {
    std::vector<std::u16string> codes;
    std::vector<std::u16string> parts;

    bool Any() const { return !codes.empty() || !parts.empty(); }
};

struct ReportQuery {
    Period period;
    std::optional<TotalsBy> by; // the CSV's totals, in place of its batches
    FindQuery find;             // the places found, in place of the batches
};
