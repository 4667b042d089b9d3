// The batch and found tables' rows.
#include "questions/table_rows.h"

// With `inside`, only the three counts come from the period's tally. The number, times, end and
// reference are always the whole batch's.
Row BatchCells(std::string_view station, const Batch& batch, const Tally* inside) {
    return {WordCell(station),
            CountCell(static_cast<std::int64_t>(batch.number)),
            TimeCell(batch.started),
            TimeCell(batch.ended),
            WordCell(BatchEndName(batch.endedBy)),
            TextCell(batch.reference),
            CountCell(inside ? inside->good : batch.good),
            CountCell(inside ? inside->mismatch : batch.mismatch),
            CountCell(inside ? inside->doubleRead : batch.doubleRead)};
}

// A found row without a batch leaves the batch and reference cells empty. The good count and the
// end are empty cells when unset or empty.
Row FoundCells(const FoundRow& row) {
    return {TextCell(row.code),
            WordCell(row.station),
            row.batch ? CountCell(static_cast<std::int64_t>(*row.batch)) : Cell{},
            WordCell(row.foundAs),
            TextCell(row.scan),
            TimeCell(row.first),
            TimeCell(row.last),
            row.good ? CountCell(*row.good) : Cell{},
            row.endedBy.empty() ? Cell{} : WordCell(row.endedBy),
            row.batch ? TextCell(row.reference) : Cell{}};
}
