// The tallies and days the history store keeps beside a station's lines:
// what a batch's lines come to whole, and what the whole batches come to in
// each day, in the bytes of history_bytes.h; each reads back as written.
#pragma once

#include "history/history_bytes.h"
#include "history/history_store.h"
#include "questions/day_totals.h"
#include "questions/period_tally.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string EncodeTallies(const std::vector<Tally>& tallies);
// None for bytes that are no tallies.
std::optional<std::vector<Tally>> DecodeTallies(std::string_view bytes);
void WriteTally(BytesOut& out, const Tally& tally);
Tally ReadTally(BytesIn& in);

// A batch or stretch told, with the tallies of its batches' lines, as the
// store keeps it.
KeptTold KeepTold(const ToldEvent& told, const std::vector<Tally>& tallies);

void WriteDay(BytesOut& out, const DayTotals& day);
DayTotals ReadDay(BytesIn& in);
