// Opening a station's parts as one moment of it.
#include "eventlog/contract/log_parts.h"

#include "base/utf16.h"

namespace {

// A station folds its lines within seconds; a few tries see a still moment.
constexpr int kSnapshotAttempts = 5;

// The last name of a path, as its messages name it.
std::string NameOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    return Utf16ToUtf8(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

bool OpenLogParts(std::u16string_view logPath, std::vector<LogPartLines>& parts,
                  std::string& error) {
    const LogFiles files = LogFilesBeside(logPath);
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        parts.clear();
        const LogFilesLook before = LookAtLogFiles(files);
        for (const LogPart& part : WaitingAndLogParts(files)) {
            LogPartLines opened{part, {}};
            if (!opened.lines.Open(part.path, error, part.order == LineOrder::OldestFirst)) {
                if (opened.lines.Opened() == OpenResult::Missing) {
                    break; // folded away meanwhile: look again
                }
                error = NameOf(part.path) + " cannot be read: " +
                        (opened.lines.Opened() == OpenResult::Folder ? "it is a folder, not a file"
                                                                     : error);
                parts.clear();
                return false;
            }
            parts.push_back(std::move(opened));
        }
        if (LookAtLogFiles(files) == before) {
            error.clear();
            return true;
        }
    }
    return true; // busy all along: the last look is as good as any
}
