// The budget's pace, from the log's looks.
#include "eventlog/writer/log_budget.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

Clock::duration Lasting(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

} // namespace

Clock::duration FoldSpacing(const FoldBudget& budget, std::uint64_t logBytes) {
    const double seconds = static_cast<double>(logBytes) / budget.bytesPerSecond;
    return Lasting(std::min(seconds, budget.maxLagSeconds));
}

Clock::time_point BudgetDue(const FoldBudget& budget, std::uint64_t logBytes,
                            const std::optional<LogLook>& look,
                            const std::optional<Clock::time_point>& behindSince) {
    const Clock::time_point rewritten = look ? look->rewritten : Clock::time_point{};
    const Clock::time_point paced = rewritten + FoldSpacing(budget, logBytes);
    if (!behindSince) {
        return paced;
    }
    return std::min(paced, *behindSince + Lasting(budget.maxLagSeconds));
}

std::optional<LogLook> LookAgainAtLog(const std::optional<LogLook>& last, const PathStatus& status,
                                      std::int64_t nowNs,
                                      std::chrono::steady_clock::time_point now) {
    if (!status.exists) {
        return std::nullopt;
    }
    const std::int64_t ageNs = std::max<std::int64_t>(0, nowNs - status.modifiedNs);
    const Clock::time_point byItsTime = now - std::chrono::nanoseconds(ageNs);
    LogLook look{status.modifiedNs, status.size, byItsTime, now};
    if (last && last->modifiedNs == status.modifiedNs && last->size == status.size) {
        look.rewritten = last->rewritten; // not rewritten since
    } else if (last) {
        look.rewritten =
            std::clamp(byItsTime, last->lookedAt, now); // rewritten since the last look
    }
    return look;
}
