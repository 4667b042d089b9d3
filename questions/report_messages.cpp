// The report's messages of a station, and its summary.
#include "questions/report_messages.h"

#include "base/utf16.h"
#include "floor/messages.h"
#include "table/sheet_xml.h"

// Writes each message on its own line, naming the line it concerns through LineName. The order is
// fixed: unreadable lines, an odd final byte, broken characters, shared stretches, then scans cut
// to a cell.
void PrintMessages(const Station& station, const StationRead& read, const std::vector<LineAt>& cut,
                   std::ostream& err) {
    for (const auto& [at, shown] : read.messages.unreadable) {
        Tell(err) << LineName(station, read.files, at) << ": unreadable line: " << shown << "\n";
    }
    if (read.messages.oddByte) {
        Tell(err) << station.name << ": a file ends in half a character\n";
    }
    for (const LineAt at : read.messages.surrogates) {
        Tell(err) << LineName(station, read.files, at)
                  << ": the scan holds a broken character, written as U+FFFD\n";
    }
    // Each stretch gives its start and end stamps and its line count, with the noun chosen by the
    // count: "1 line", "3 lines".
    for (const SharedStretch& stretch : read.messages.shared) {
        Tell(err) << LineName(station, read.files, stretch.at) << ": from "
                  << Utf16ToUtf8(stretch.from.text)
                  << " the log holds lines of more than one window, which no batch is made of ("
                  << stretch.lines << (stretch.lines == 1 ? " line" : " lines") << " to "
                  << Utf16ToUtf8(stretch.to.text)
                  << "): each station needs its own folder for its batches to be reported\n";
    }
    // `cut` holds the lines whose scan the workbook shows only up to kCellCharacters characters.
    for (const LineAt at : cut) {
        Tell(err) << LineName(station, read.files, at)
                  << ": the scan is longer than a cell holds; the workbook shows its first "
                  << kCellCharacters << " characters\n";
    }
}

// Writes one line of counts, always ending in a newline. The shared-stretch part appears only when
// there is at least one stretch, so a log written by one window gets the short form.
void PrintSummary(const Station& station, const StationTotals& t, std::ostream& err) {
    err << station.name << ": " << t.batches << " batches, " << t.good << " good, " << t.mismatch
        << " mismatch, " << t.doubleRead << " double read, " << t.restarts
        << " restarts (stops without an end line), " << t.unreadable << " unreadable lines";
    if (t.sharedStretches > 0) { // a log that more than one window wrote
        err << ", " << t.sharedLines << " lines of more than one window in " << t.sharedStretches
            << (t.sharedStretches == 1 ? " stretch" : " stretches");
    }
    err << "\n";
}
