// The rows of the report's tables that stand for one thing each: a batch,
// and a place a code was found; in the columns table/columns.h lists.
#pragma once

#include "batches/batch_rule.h"
#include "table/cells.h"
#include "questions/floor_figures.h"
#include "questions/period_tally.h"

#include <string_view>

// A batch's row: its lines of each kind, or, given `inside`, those of its
// lines inside the period.
Row BatchCells(std::string_view station, const Batch& batch, const Tally* inside = nullptr);
// A place found.
Row FoundCells(const FoundRow& row);
