// The report's tables, each column list defined once, for the CSV's header
// and the workbook's: the batches, the places a code was found, and the
// totals by day and by reference.
#pragma once

#include "table/cells.h"

// One row per batch.
inline const TableShape kBatchTable = {"batches",
                                       {"station", "batch", "started", "ended", "ended_by",
                                        "reference", "good", "mismatch", "double_read"}};
// One row per place a code was found: a batch whose reference it is, an
// error line that scanned it, or good lines of it in a stretch of the log
// that more than one window wrote.
inline const TableShape kFoundTable = {"found",
                                       {"code", "station", "batch", "found_as", "scan", "first",
                                        "last", "good", "ended_by", "reference"}};
// Station by day: what the day's lines of its batches came to.
inline const TableShape kDayTable = {
    "by day", {"station", "day", "batches", "good", "mismatch", "double_read", "first", "last"}};
// Reference by station: what its batches came to.
inline const TableShape kReferenceTable = {
    "by reference", {"reference", "station", "batches", "good", "errors", "first", "last"}};
