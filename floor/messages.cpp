// The report's lines to its user.
#include "floor/messages.h"

namespace {

constexpr std::string_view kProgramPrefix = "QuorvelReport: ";

} // namespace

std::ostream& Tell(std::ostream& out) {
    return out << kProgramPrefix;
}

void TellLines(std::ostream& out, std::string_view lines) {
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? lines.size() : end + 1;
        Tell(out) << lines.substr(start, next - start);
        start = next;
    }
}

void TellMessages(std::ostream& out, const Messages& messages) {
    for (const std::string& message : messages) {
        Tell(out) << message << "\n";
    }
}
