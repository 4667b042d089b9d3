// What the history store keeps of a station beside its lines: what was
// taken of its files, the rule's state after those lines, what they come to
// in a read's messages, the lines waiting beside the log as the rule took
// them after those (read anew at every update, as a fold moves them), and
// what a read of the station's files now gives.
#pragma once

#include "batches/station_batches.h"
#include "history/line_events.h"
#include "questions/period_tally.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StationRecord {
    TakenHistory taken;
    BatchRule::State rule; // after the settled lines: the archives' and the log's
    // The settled lines in a read's messages: the first unreadable lines,
    // references with a broken character and stretches more than one window
    // wrote (kMessagesPerStation of each at most).
    StationMessages settled;
    // The tallies of the settled lines' batches not told yet, to go on with.
    std::vector<Tally> openTallies;
    // The waiting lines as the rule took them after the settled ones, what
    // it told of them and at the end, and the tallies of those batches.
    std::string waitingLines;
    std::vector<ToldEvent> waitingTold;
    std::vector<Tally> waitingTallies;
    StationRead read; // what a read of the files gives now
};

std::string EncodeRecord(const StationRecord& record);
// What a record is read for: an update needs what was taken of each file;
// a question, a year of archives, does not.
enum class RecordUse { Update, Answer };
// None for bytes that are no record: the station is taken again whole.
std::optional<StationRecord> DecodeRecord(std::string_view bytes,
                                          RecordUse use = RecordUse::Update);
