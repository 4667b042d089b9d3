// The power-cut explorer's states, recoveries and checks.
#include "tests/system/crash/cut_explorer.h"

#include "eventlog/event_log.h"
#include "eventlog/writer/log_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr std::size_t kFailuresShown = 5;
// A start folds what an earlier run left at most this often in a row.
constexpr int kRecoveryFolds = 3;

} // namespace

bool LongExploration() {
    const char* value = std::getenv("QUORVEL_LONG");
    return value != nullptr && *value != '\0';
}

void RecoverAsTheWriterDoes(std::uint64_t maxLogBytes) {
    RecoverLogFile(maxLogBytes);
}

void RecoverThroughTheStore(std::uint64_t maxLogBytes) {
    for (int i = 0; i < kRecoveryFolds; ++i) {
        const FoldReport report =
            FoldLog(kExplorerFiles, maxLogBytes, [] { CapturePendingLines(kExplorerFiles); });
        if (report.result != FoldResult::UpToDate || !HasUnfoldedLines(kExplorerFiles)) {
            return;
        }
    }
}

void CutExplorer::CutEverywhere(const MemoryFiles& files, const Promises& promises, int depth,
                                const std::string& moment) {
    if (depth == 0) {
        ++counts.cutsDuringWrites;
    }
    for (const CutState& state : PowerCutStates(files)) {
        Check(state, promises, depth, moment);
    }
}

void CutExplorer::Report(const char* workload) const {
    std::printf("[ states   ] %s: %zu moments cut while writing; states checked: %zu while "
                "writing, %zu with the recovery cut, %zu with the next recovery cut again\n",
                workload, counts.cutsDuringWrites, counts.statesChecked[0], counts.statesChecked[1],
                counts.statesChecked[2]);
    EXPECT_GT(counts.statesChecked[2], 0u) << "no recovery was cut twice";
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

void CutExplorer::Check(const CutState& state, const Promises& promises, int depth,
                        const std::string& moment) {
    // A state met again with the same promises is not checked again.
    std::size_t key = std::hash<long>{}(promises.written) * 31 + promises.durableCount;
    for (const auto& [path, data] : state.contents) {
        key = key * 1000003 ^ std::hash<std::string>{}(path);
        key = key * 1000003 ^ std::hash<std::string>{}(*data);
    }
    if (!checked_.insert(key).second) {
        return;
    }
    ++counts.statesChecked[depth];
    const std::string where = moment + " (" + state.model + ")";
    std::string problem = CheckState(state, promises, depth, where);
    if (!problem.empty() && failures.size() < kFailuresShown) {
        failures.push_back(where + ": " + problem);
    }
}

std::string CutExplorer::CheckState(const CutState& state, const Promises& promises, int depth,
                                    const std::string& where) {
    MemoryFiles disk;
    LoadFlushedContents(disk, state.contents);
    std::string error;
    const std::u16string view = ViewText(disk, error);
    if (!error.empty()) {
        return "the report cannot read it: " + error;
    }

    // Each distinct set of files beside the log is recovered once with
    // cuts; other states of that set recover straight through.
    const bool cutRecovery =
        depth < kDeepestRecoveryCut && cutNames_[depth].insert(NamesOf(state.contents)).second;
    MemoryFiles recovered;
    recovered.replaceInTwoSteps = replaceInTwoSteps_;
    LoadFlushedContents(recovered, state.contents);
    // The recovery holds the writer's lock while it changes the disk, so
    // its moments are kept and cut once it is done.
    std::vector<std::pair<MemoryFiles, std::string>> moments;
    if (cutRecovery) {
        recovered.afterChange = [&] {
            moments.emplace_back(recovered, where + ", then recovery change " +
                                                std::to_string(recovered.changes));
            moments.back().first.afterChange = nullptr;
        };
    }
    {
        UsingMemoryFiles using_(recovered);
        recover_(maxLogBytes_);
    }
    recovered.afterChange = nullptr;
    for (const auto& [files, moment] : moments) {
        CutEverywhere(files, promises, depth + 1, moment);
    }

    return CheckRecovered(state.contents, CurrentContents(recovered), view, promises,
                          state.inOrder);
}
