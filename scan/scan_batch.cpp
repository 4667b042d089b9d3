// The verdict of a scan against the batch's reference, and Reset.
#include "scan/scan_batch.h"

#include "common/module_path.h"
#include "common/platform.h"
#include "base/text.h"
#include "eventlog/event_log.h"
#include "resources/resource.h"

#include <optional>
#include <string>

Verdict DecideVerdict(std::u16string_view scan, std::u16string_view reference,
                      std::int32_t goodCount) {
    if (goodCount == 0 || scan == reference) {
        return Verdict::Accepted;
    }
    const std::size_t length = reference.size();
    if (scan.size() <= length) {
        return Verdict::Mismatch;
    }
    // Longer than the reference: the reference read twice without a pause
    // starts with the reference and then its first character again. With an
    // empty reference there is no first character to match.
    if (length > 0 && scan.substr(0, length) == reference && scan[length] == reference[0]) {
        return Verdict::DoubleRead;
    }
    return Verdict::Ignored;
}

namespace {

// Counts the verdict, writes its log line beside the log, then shows the new
// counter: once the operator sees the count, no kill of the program can lose
// the line; the writer's worker has it on the disk, safe from a power cut
// too, a few milliseconds later.
void ApplyVerdict(Verdict verdict, const std::u16string& scan,
                  const std::optional<std::u16string>& timestamp) {
    MainWindowState& state = g_mainWindow;
    if (verdict == Verdict::Accepted) {
        PlayVerdictSound(IDW_OK_SOUND);
        const bool first = state.goodCount == 0;
        if (first) {
            state.reference = scan;
        }
        const std::u16string count = FormatDecimal(++state.goodCount);
        PrependLogLine(ComposeLogLine(LogLineKind::Accepted, count, scan, timestamp));
        if (first) {
            SetControlText(state.valueFields.referenceValue, state.reference);
        }
        SetControlText(state.valueFields.countValue, count);
        return;
    }
    PlayVerdictSound(IDW_ERROR_SOUND);
    const std::u16string count = FormatDecimal(++state.errorCount);
    const auto kind =
        verdict == Verdict::Mismatch ? LogLineKind::Mismatch : LogLineKind::DoubleRead;
    PrependLogLine(ComposeLogLine(kind, count, scan, timestamp));
    SetControlText(state.valueFields.errorValue, count);
}

} // namespace

int EvaluateScan(WindowHandle mainWindow, std::optional<LocalTime> scanEnd) {
    StopScanTimer(mainWindow);
    const std::u16string scan = GetControlText(g_mainWindow.valueFields.inputEdit);
    // Without a log path the scan is dropped; only the field is emptied.
    if (BuildModuleFilePath(kLogFileName)) {
        const auto timestamp = scanEnd ? FormatTimestampOf(*scanEnd) : FormatTimestamp();
        const Verdict verdict = DecideVerdict(scan, g_mainWindow.reference, g_mainWindow.goodCount);
        if (verdict != Verdict::Ignored) {
            ApplyVerdict(verdict, scan, timestamp);
        }
    }
    ClearInputEdit();
    return 0;
}

void ClearInputEdit() {
    MainWindowState& state = g_mainWindow;
    state.suppressEditNotify = true;
    SetControlText(state.valueFields.inputEdit, u"");
    state.suppressEditNotify = false;
    GiveFocus(state.valueFields.inputEdit);
}

int ResetBatch() {
    MainWindowState& state = g_mainWindow;
    state.suppressEditNotify = true;
    SetControlText(state.valueFields.inputEdit, u"");
    SetControlText(state.valueFields.referenceValue, u"");
    SetControlText(state.valueFields.countValue, u"0");
    SetControlText(state.valueFields.errorValue, u"0");
    state.goodCount = 0;
    state.errorCount = 0;
    state.reference.clear();
    PrependLogLine(ComposeLogLine(LogLineKind::Reset, {}, {}, FormatTimestamp()));
    state.suppressEditNotify = false;
    GiveFocus(state.valueFields.inputEdit);
    return 0;
}
