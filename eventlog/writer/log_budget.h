// The write budget: how often the log may be rewritten, paced by the log's
// own size and time, whoever rewrote it last.
#pragma once

#include "os/file_io.h"

#include <chrono>
#include <cstdint>
#include <optional>

// A fold rewrites the whole log, however few lines it brings, because the
// newest line comes first. So the log is rewritten only as often as a budget
// of bytes a second allows: after a rewrite of a log of L bytes (told by the
// log's own size and modification time, so a restart keeps the pace), the
// next comes L / bytesPerSecond later, and never later than maxLagSeconds
// after a line began to wait. Lines wait durable beside the log meanwhile,
// where every reader reads them.
struct FoldBudget {
    double bytesPerSecond;
    double maxLagSeconds;
};

// The station's budget. At one scan a second, 1,000 scans may write 1 GB
// (about 1 MB a scan): 900 kB/s keeps a margin for the lines' own appends
// and flushes (a page each). A line then reaches log.txt within
//   1 MB: 1.1 s   100 MB: 111 s   1 GB: 19 min   4 GB: 74 min
// (plus the rewrite itself), and the rewrites of any log write at most
// 900 kB/s, 78 GB a day around the clock. Past 4.86 GB the lag stops at
// 90 minutes and the cost grows with the log.
inline constexpr FoldBudget kStationFoldBudget = {900'000.0, 5400.0};

// The log as the budget last looked at it, and when it was last rewritten,
// on the steady clock.
struct LogLook {
    std::int64_t modifiedNs = 0;
    std::int64_t size = 0;
    std::chrono::steady_clock::time_point rewritten;
    std::chrono::steady_clock::time_point lookedAt;
};
// The next look, from the log's `status` seen at `now` (`nowNs` on the file
// system's clock). Other instances rewrite the log too, so its time is read
// at every look; but only a change since the last look tells of a rewrite,
// and its time is kept between that look and now: a log dated in the future
// (the clock was set back, a share's server runs ahead) cannot hold its
// lines back, nor one dated in the past rush the budget.
std::optional<LogLook> LookAgainAtLog(const std::optional<LogLook>& last, const PathStatus& status,
                                      std::int64_t nowNs,
                                      std::chrono::steady_clock::time_point now);

// How long after a rewrite of a log of `logBytes` the next may come: the
// budget's pace, up to the longest lag.
std::chrono::steady_clock::duration FoldSpacing(const FoldBudget& budget, std::uint64_t logBytes);
// When the budget lets lines into the log: the spacing after the last
// rewrite seen in `look`, or the longest lag after `behindSince`, the
// oldest line waiting, whichever comes first (also when the log's time
// cannot be trusted).
std::chrono::steady_clock::time_point
BudgetDue(const FoldBudget& budget, std::uint64_t logBytes, const std::optional<LogLook>& look,
          const std::optional<std::chrono::steady_clock::time_point>& behindSince);
