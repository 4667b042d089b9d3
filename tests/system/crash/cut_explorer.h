// The power-cut explorer: at a moment of the log's writer, every state a cut
// could leave on the disk (power_cut.h) is read as the report reads it,
// recovered as a start recovers it, and held to the explorers' check
// (log_check.h). The recovery is cut too, at every change it makes, from
// each distinct set of files the cut left beside the log, and the recovery
// after that is cut once more.
#pragma once

#include "tests/system/crash/log_check.h"
#include "tests/system/crash/memory_files.h"
#include "tests/system/crash/power_cut.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// A recovery cut, and the recovery after it cut again.
inline constexpr int kDeepestRecoveryCut = 2;

// QUORVEL_LONG=1: longer workloads, finer cuts.
bool LongExploration();

struct CutCounts {
    std::size_t cutsDuringWrites = 0;
    std::size_t statesChecked[kDeepestRecoveryCut + 1] = {};
};

// How a start recovers the files of the file system in use.
using Recovery = std::function<void(std::uint64_t maxLogBytes)>;

// A start of the program: the writer's own recovery.
void RecoverAsTheWriterDoes(std::uint64_t maxLogBytes);
// The same steps taken by the store alone, for a process whose writer is
// running (its recovery would take the running writer's lock and record).
void RecoverThroughTheStore(std::uint64_t maxLogBytes);

class CutExplorer {
  public:
    CutExplorer(std::uint64_t maxLogBytes, bool replaceInTwoSteps,
                Recovery recover = RecoverAsTheWriterDoes)
        : maxLogBytes_(maxLogBytes), replaceInTwoSteps_(replaceInTwoSteps),
          recover_(std::move(recover)) {}

    // Tries every state a power cut right now could leave on `files`.
    void CutEverywhere(const MemoryFiles& files, const Promises& promises, int depth,
                       const std::string& moment);

    // Prints what was tried and fails the test for each problem found.
    void Report(const char* workload) const;

    CutCounts counts;
    std::vector<std::string> failures;

  private:
    void Check(const CutState& state, const Promises& promises, int depth,
               const std::string& moment);
    std::string CheckState(const CutState& state, const Promises& promises, int depth,
                           const std::string& where);

    std::uint64_t maxLogBytes_;
    bool replaceInTwoSteps_;
    Recovery recover_;
    std::set<std::size_t> checked_;
    std::set<std::string> cutNames_[kDeepestRecoveryCut];
};
