// A station's record in the store's bytes.
#include "history/station_record.h"

#include "history/tally_codec.h"

namespace {

// Tells a record of this form from one of another: a form of record that
// changes is a new layout of the store (sqlite_store.cpp).
constexpr std::uint64_t kRecordMark = 0x51524332; // "QRC2"

// Each field is written in a fixed order that ReadTaken reads back in the same order: units are
// signed, while lines and hashes are unsigned. Adding, dropping or reordering a field here needs
// the same change there, and a new kRecordMark.
void WriteTaken(BytesOut& out, const TakenFile& file) {
    out.Signed(file.units);
    out.Number(file.lines);
    out.Signed(file.tailUnits);
    out.Number(file.tailHash);
    out.Signed(file.boundaryUnits);
    out.Number(file.boundaryHash);
    out.Flag(file.oddByte);
}

TakenFile ReadTaken(BytesIn& in) {
    TakenFile file;
    file.units = in.Signed();
    file.lines = in.Number();
    file.tailUnits = in.Signed();
    file.tailHash = in.Number();
    file.boundaryUnits = in.Signed();
    file.boundaryHash = in.Number();
    file.oddByte = in.Flag();
    return file;
}

// Each list goes out as its count and then its items, so ReadMessages knows how many to read.
// Shared stretches go through WriteTold as a told event with no batch, so they use the told-event
// layout.
void WriteMessages(BytesOut& out, const StationMessages& messages) {
    out.Number(messages.problems.size());
    for (const std::string& problem : messages.problems) {
        out.Utf8(problem);
    }
    out.Number(messages.unreadable.size());
    for (const auto& [at, text] : messages.unreadable) {
        WriteAt(out, at);
        out.Utf8(text);
    }
    out.Flag(messages.oddByte);
    out.Number(messages.surrogates.size());
    for (const LineAt at : messages.surrogates) {
        WriteAt(out, at);
    }
    out.Number(messages.shared.size());
    for (const SharedStretch& stretch : messages.shared) {
        WriteTold(out, ToldEvent{std::nullopt, stretch});
    }
}

StationMessages ReadMessages(BytesIn& in) {
    StationMessages messages;
    // Each count loop also stops once the input has gone bad, so a damaged count does not keep
    // pushing defaulted items. DecodeRecord then turns the record down through Good.
    for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
        messages.problems.push_back(in.Utf8());
    }
    for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
        const LineAt at = ReadAt(in);
        messages.unreadable.emplace_back(at, in.Utf8());
    }
    messages.oddByte = in.Flag();
    for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
        messages.surrogates.push_back(ReadAt(in));
    }
    for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
        const ToldEvent told = ReadTold(in);
        // Only the stretch part is kept, because WriteMessages writes each stretch as a told event
        // with no batch.
        if (told.shared) {
            messages.shared.push_back(*told.shared);
        }
    }
    return messages;
}

void WriteTotals(BytesOut& out, const StationTotals& t) {
    // Five unsigned totals come first, then three signed ones. ReadTotals walks pointers to the
    // same fields in the same order, so the two lists must stay in step.
    for (const std::uint64_t value :
         {t.batches, t.restarts, t.unreadable, t.sharedLines, t.sharedStretches}) {
        out.Number(value);
    }
    for (const std::int64_t value : {t.good, t.mismatch, t.doubleRead}) {
        out.Signed(value);
    }
}

StationTotals ReadTotals(BytesIn& in) {
    StationTotals t;
    for (std::uint64_t* value :
         {&t.batches, &t.restarts, &t.unreadable, &t.sharedLines, &t.sharedStretches}) {
        *value = in.Number();
    }
    for (std::int64_t* value : {&t.good, &t.mismatch, &t.doubleRead}) {
        *value = in.Signed();
    }
    return t;
}

// The totals and messages come first. Then each file goes out as its name, its newest-first flag
// and its line count, in the order ReadRead reads them.
void WriteRead(BytesOut& out, const StationRead& read) {
    WriteTotals(out, read.totals);
    WriteMessages(out, read.messages);
    out.Number(read.files.size());
    for (const StationFile& file : read.files) {
        out.Utf8(file.name);
        out.Flag(file.newestFirst);
        out.Number(file.lines);
    }
    out.Flag(read.allRead);
}

StationRead ReadRead(BytesIn& in) {
    StationRead read;
    read.totals = ReadTotals(in);
    read.messages = ReadMessages(in);
    for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
        StationFile file;
        file.name = in.Utf8();
        file.newestFirst = in.Flag();
        file.lines = in.Number();
        read.files.push_back(std::move(file));
    }
    read.allRead = in.Flag();
    return read;
}

} // namespace

// The layout is the mark, the archives taken with their count, a flag and the log when there is
// one, and the rule's state. Then come the settled messages, the open and the waiting tallies each
// with a count, the waiting lines, the waiting told events with a count, and the read.
// DecodeRecord reads it in this order.
std::string EncodeRecord(const StationRecord& record) {
    BytesOut out;
    out.Number(kRecordMark);
    out.Number(record.taken.archives.size());
    for (const TakenFile& file : record.taken.archives) {
        WriteTaken(out, file);
    }
    out.Flag(record.taken.log.has_value());
    if (record.taken.log) {
        WriteTaken(out, *record.taken.log);
    }
    WriteRuleState(out, record.rule);
    WriteMessages(out, record.settled);
    for (const std::vector<Tally>* tallies : {&record.openTallies, &record.waitingTallies}) {
        out.Number(tallies->size());
        for (const Tally& tally : *tallies) {
            WriteTally(out, tally);
        }
    }
    out.Utf8(record.waitingLines);
    out.Number(record.waitingTold.size());
    for (const ToldEvent& told : record.waitingTold) {
        WriteTold(out, told);
    }
    WriteRead(out, record.read);
    return std::move(out.bytes());
}

std::optional<StationRecord> DecodeRecord(std::string_view bytes, RecordUse use) {
    BytesIn in(bytes);
    if (in.Number() != kRecordMark) {
        return std::nullopt;
    }
    StationRecord record;
    // For an answer, the taken files are still read to move past their bytes but are dropped, so
    // record.taken stays empty.
    const bool taken = use == RecordUse::Update;
    for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
        const TakenFile file = ReadTaken(in);
        if (taken) {
            record.taken.archives.push_back(file);
        }
    }
    if (in.Flag()) {
        const TakenFile file = ReadTaken(in);
        if (taken) {
            record.taken.log = file;
        }
    }
    record.rule = ReadRuleState(in);
    record.settled = ReadMessages(in);
    for (std::vector<Tally>* tallies : {&record.openTallies, &record.waitingTallies}) {
        for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
            tallies->push_back(ReadTally(in));
        }
    }
    record.waitingLines = in.Utf8();
    for (std::uint64_t n = in.Number(); n > 0 && in.Good(); --n) {
        record.waitingTold.push_back(ReadTold(in));
    }
    record.read = ReadRead(in);
    // A read past the end, or bytes left over, means the bytes are not a record of this layout.
    // None is returned rather than a half-filled record.
    if (!in.Good() || !in.AtEnd()) {
        return std::nullopt;
    }
    return record;
}
