// Power cuts at every moment: the log's writer runs on a file system in
// memory that remembers what had reached the disk, and after every change to
// it each state a power cut could leave is built (power_cut.h), read as the
// report reads it, recovered as a start recovers it, and checked:
//
// - every line whose flush had returned is there exactly once, in order,
//   newest first, across log.txt and its archives;
// - no line appears that was never written, none twice, none garbled;
// - what log.txt held at the cut is still there;
// - the report's read-only view of the cut state reads the same lines as the
//   recovery then writes;
// - nothing is left beside the log.
//
// The recovery is cut too, at every change it makes, from each distinct set
// of files the cut left beside the log, and the recovery after that is cut
// once more. QUORVEL_LONG=1 runs longer workloads with finer cuts.
#include "common/text.h"
#include "common/utf16.h"
#include "eventlog/event_log.h"
#include "eventlog/log_store.h"
#include "eventlog/log_view.h"
#include "report/read/file_lines.h"
#include "tests/crash/memory_files.h"
#include "tests/crash/power_cut.h"
#include "tests/fake_platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char16_t kExe[] = u"/station/Quorvel.exe";
const std::string kFolder = "/station/";
const std::string kLog = kFolder + "log.txt";
const LogFiles kFiles = LogFilesBeside(u"/station/log.txt");
// A recovery cut, and the recovery after it cut again.
constexpr int kDeepestRecoveryCut = 2;
constexpr std::size_t kFailuresShown = 5;

bool Long() {
    const char* value = std::getenv("QUORVEL_LONG");
    return value != nullptr && *value != '\0';
}

// Line `number` as the writer writes it; made once each.
const std::u16string& Line(long number) {
    static std::vector<std::u16string> lines;
    while (static_cast<long>(lines.size()) <= number) {
        lines.push_back(FormatDecimal(static_cast<long>(lines.size())) +
                        u",crash,2020/09/17 10:05:30\n");
    }
    return lines[static_cast<std::size_t>(number)];
}

Bytes ToBytes(std::u16string_view text) {
    return std::make_shared<const std::string>(reinterpret_cast<const char*>(text.data()),
                                               text.size() * sizeof(char16_t));
}

std::u16string_view Text(const std::string& bytes) {
    return {reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t)};
}

bool IsArchive(const std::string& path) {
    const std::string name = path.substr(kFolder.size());
    return name.size() == std::string("log-20200917-100530.txt").size() &&
           name.rfind("log-", 0) == 0 && name.substr(name.size() - 4) == ".txt";
}

// What the writer had been told when the power went.
struct Promises {
    long written = 0;                 // lines 1..written were handed to it; any may survive
    std::vector<bool> durable{false}; // by number: its flush had returned; it must survive
    std::size_t durableCount = 0;

    void MakeDurable(long number) {
        durable.resize(std::max(durable.size(), static_cast<std::size_t>(number) + 1), false);
        if (!durable[static_cast<std::size_t>(number)]) {
            durable[static_cast<std::size_t>(number)] = true;
            ++durableCount;
        }
    }
};

// The files that hold lines, newest first: log.txt, then the archives from
// the newest.
std::vector<std::string> LineFiles(const Contents& contents) {
    std::vector<std::string> files;
    if (contents.count(kLog) != 0) {
        files.push_back(kLog);
    }
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
        if (IsArchive(it->first)) {
            files.push_back(it->first);
        }
    }
    return files;
}

// Calls `take` with each complete line of `text`, line feed included.
template <typename Take> void ForEachLine(std::u16string_view text, Take take) {
    std::size_t start = 0;
    for (std::size_t feed; (feed = text.find(u'\n', start)) != std::u16string_view::npos;
         start = feed + 1) {
        take(text.substr(start, feed + 1 - start));
    }
}

// The lines the report reads from a station's files as they are, newest
// first, one after another: the parts of the read-only view, then the
// archives from the newest.
std::u16string ViewText(MemoryFiles& disk, std::string& error) {
    UsingMemoryFiles using_(disk);
    std::u16string text;
    std::vector<LogPartLines> parts;
    if (!OpenLogParts(kFiles.log, parts, error)) {
        return text;
    }
    for (LogPartLines& part : parts) {
        std::u16string_view line;
        const bool backwards = part.part.order == LineOrder::OldestFirst;
        while (backwards ? part.lines.NextBackwards(line, error)
                         : part.lines.NextForwards(line, error)) {
            text.append(line).append(u"\n");
        }
    }
    const Contents contents = CurrentContents(disk);
    for (const std::string& path : LineFiles(contents)) {
        if (path != kLog) {
            text.append(Text(*contents.at(path)));
        }
    }
    return text;
}

std::string Show(std::u16string_view line) {
    std::string out;
    for (const char16_t c : line.substr(0, 40)) {
        out += c == u'\n' ? '|' : (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

// Two texts alike, compared as bytes: the explorer compares megabytes of
// lines for every state.
bool Same(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

long NumberOf(std::u16string_view line) {
    constexpr long kLargest = 100'000'000;
    long number = 0;
    for (std::size_t i = 0; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i) {
        number = std::min(kLargest, number * 10 + (line[i] - u'0'));
    }
    return number;
}

// Every line whose flush had returned once, nothing else, newest first;
// `seen` tells by number which lines are there.
std::string CheckLines(std::u16string_view text, const Promises& promises,
                       std::vector<bool>& seen) {
    seen.assign(static_cast<std::size_t>(promises.written) + 1, false);
    long previous = promises.written + 1;
    std::string problem;
    ForEachLine(text, [&](std::u16string_view line) {
        const long number = NumberOf(line);
        if (!problem.empty()) {
            return;
        }
        if (number <= 0 || number > promises.written || !Same(line, Line(number))) {
            problem = "a line that was never written: " + Show(line);
        } else if (seen[static_cast<std::size_t>(number)]) {
            problem = "line " + std::to_string(number) + " twice";
        } else if (number >= previous) {
            problem = "line " + std::to_string(number) + " out of order";
        }
        seen[static_cast<std::size_t>(number)] = true;
        previous = number;
    });
    for (std::size_t number = 1; problem.empty() && number < promises.durable.size(); ++number) {
        if (promises.durable[number] && (number >= seen.size() || !seen[number])) {
            problem = "line " + std::to_string(number) + " lost, though its flush had returned";
        }
    }
    return problem;
}

struct Counts {
    std::size_t cutsDuringWrites = 0;
    std::size_t statesChecked[kDeepestRecoveryCut + 1] = {};
};

class Explorer {
  public:
    explicit Explorer(std::uint64_t maxLogBytes) : maxLogBytes_(maxLogBytes) {}

    // Tries every state a power cut right now could leave on `files`.
    void CutEverywhere(const MemoryFiles& files, const Promises& promises, int depth,
                       const std::string& moment) {
        if (depth == 0) {
            ++counts.cutsDuringWrites;
        }
        for (const CutState& state : PowerCutStates(files)) {
            Check(state, promises, depth, moment);
        }
    }

    Counts counts;
    std::vector<std::string> failures;

  private:
    void Check(const CutState& state, const Promises& promises, int depth,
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

    std::string CheckState(const CutState& state, const Promises& promises, int depth,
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
        std::string names;
        for (const auto& [path, data] : state.contents) {
            names += path + (data->empty() ? "(empty) " : " ");
        }
        const bool cutRecovery =
            depth < kDeepestRecoveryCut && cutNames_[depth].insert(names).second;
        MemoryFiles recovered;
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
            RecoverLogFile(maxLogBytes_);
        }
        recovered.afterChange = nullptr;
        for (const auto& [files, moment] : moments) {
            CutEverywhere(files, promises, depth + 1, moment);
        }

        const Contents after = CurrentContents(recovered);
        std::u16string lines;
        for (const std::string& path : LineFiles(after)) {
            const std::u16string_view text = Text(*after.at(path));
            if (!text.empty() && text.back() != u'\n') {
                return path + " ends in half a line";
            }
            lines.append(text);
        }
        std::vector<bool> seen;
        if (std::string problem = CheckLines(lines, promises, seen); !problem.empty()) {
            return problem;
        }
        std::string lost;
        if (state.contents.count(kLog) != 0) {
            ForEachLine(Text(*state.contents.at(kLog)), [&](std::u16string_view line) {
                const long number = NumberOf(line);
                const bool written =
                    number > 0 && number <= promises.written && Same(line, Line(number));
                if (written && lost.empty() && !seen[static_cast<std::size_t>(number)]) {
                    lost = "log.txt held " + Show(line) + " at the cut, and lost it";
                }
            });
        }
        if (!lost.empty()) {
            return lost;
        }
        if (!Same(view, lines)) {
            return "the report read other lines than the recovery wrote";
        }
        for (const std::u16string* side :
             {&kFiles.pending, &kFiles.folding, &kFiles.folded, &kFiles.journal, &kFiles.temp}) {
            if (after.count(Utf16ToUtf8(*side)) != 0) {
                return Utf16ToUtf8(*side) + " is left after the recovery";
            }
        }
        return {};
    }

    std::uint64_t maxLogBytes_;
    std::set<std::size_t> checked_;
    std::set<std::string> cutNames_[kDeepestRecoveryCut];
};

// Drives the writer's steps the way the program does, for one or two
// instances sharing the log, and tells the explorer what was promised.
class Driver {
  public:
    Driver(Explorer& explorer, MemoryFiles& files) : explorer_(explorer), files_(files) {
        files_.afterChange = [this] {
            explorer_.CutEverywhere(files_, promises_, 0,
                                    moment_ + ", change " + std::to_string(files_.changes));
        };
    }

    // A log of `count` lines, newest first, on the disk before anything runs.
    void Seed(long count) {
        std::u16string text;
        for (long n = count; n > 0; --n) {
            text += Line(n);
            promises_.MakeDurable(n);
        }
        promises_.written = count;
        LoadFlushedContents(files_, {{kLog, ToBytes(text)}});
    }

    // Another program holds log.txt open, as a viewer on Windows may.
    void HoldLog() { files_.held.insert(kLog); }

    // The window's thread writes lines beside the log.
    void Append(int instance, int lines) {
        moment_ = "instance " + std::to_string(instance) + " appends line " +
                  std::to_string(promises_.written + 1);
        std::u16string text;
        for (int i = 0; i < lines; ++i) {
            const long number = ++promises_.written;
            text += Line(number);
            unflushed_[instance].push_back(number);
            uncaptured_.push_back(number);
        }
        pendingStarts_ += PathExists(kFiles.pending) ? 0 : 1;
        ASSERT_TRUE(AppendPendingLines(kFiles, text));
    }

    // The worker forces them to the disk.
    void Flush(int instance) {
        moment_ = "instance " + std::to_string(instance) + " flushes";
        const std::uint64_t folderFlushes = files_.folderFlushes;
        ASSERT_TRUE(FlushPendingLines(kFiles, flushed_[instance]));
        namesFlushedByFlushes_ += files_.folderFlushes - folderFlushes;
        ++flushes_;
        for (const long number : unflushed_[instance]) {
            promises_.MakeDurable(number);
        }
        unflushed_[instance].clear();
    }

    // A fold; `betweenChunks` runs after each chunk of the log it copies.
    void Fold(int instance, std::uint64_t maxLogBytes,
              const std::function<void()>& betweenChunks = {}) {
        moment_ = "instance " + std::to_string(instance) + " folds";
        std::vector<long> captured;
        const FoldReport report = FoldLog(
            kFiles, maxLogBytes,
            [&] {
                if (CapturePendingLines(kFiles)) {
                    captured = uncaptured_;
                    uncaptured_.clear();
                }
            },
            [&] {
                if (betweenChunks) {
                    betweenChunks();
                }
                moment_ = "instance " + std::to_string(instance) + " folds";
            });
        ASSERT_EQ(report.result, FoldResult::UpToDate);
        // The fold flushed what it captured, and put it in the log.
        for (const long number : captured) {
            promises_.MakeDurable(number);
        }
    }

    // The clock moves on: the next archive gets a name of its own.
    void Tick() { ++g_fake.now.second; }

    // The folder is flushed where a name is new, not for every line: at most
    // once per instance for each pending file begun.
    void ExpectFolderFlushedOnlyForNewNames() const {
        EXPECT_LE(namesFlushedByFlushes_, pendingStarts_ * flushed_.size())
            << flushes_ << " flushes of lines, " << pendingStarts_ << " pending files begun";
    }

  private:
    Explorer& explorer_;
    MemoryFiles& files_;
    Promises promises_;
    std::string moment_ = "start";
    std::map<int, std::vector<long>> unflushed_;
    std::vector<long> uncaptured_;
    std::map<int, PendingFileFlushed> flushed_;
    std::uint64_t pendingStarts_ = 0;
    std::uint64_t namesFlushedByFlushes_ = 0;
    std::uint64_t flushes_ = 0;
};

struct Workload {
    const char* name;
    std::uint64_t maxLogBytes;
    std::function<void(Driver&)> run;
};

void PrintTo(const Workload& workload, std::ostream* out) {
    *out << workload.name;
}

int Scale() {
    return Long() ? 4 : 1;
}

const Workload kWorkloads[] = {
    {"appends with folds", 0,
     [](Driver& d) {
         d.Seed(5);
         for (int i = 1; i <= 6 * Scale(); ++i) {
             d.Append(0, 1 + i % 2);
             if (i % 2 == 1) {
                 d.Flush(0);
             }
             if (i % 3 == 0) {
                 d.Fold(0, 0);
             }
         }
         d.Fold(0, 0);
     }},
    // Chunks of the copy, with lines written and flushed between them,
    // as the worker does while a big log is rewritten.
    {"a big log folded in chunks", 0,
     [](Driver& d) {
         d.Seed(25'000); // 1.5 MB: two chunks of the copy
         d.Append(0, 2);
         d.Flush(0);
         for (int i = 0; i < Scale(); ++i) {
             d.Fold(0, 0, [&] {
                 d.Append(0, 1);
                 d.Flush(0);
             });
         }
         d.Fold(0, 0);
     }},
    {"the log archived past its bound", 2000,
     [](Driver& d) {
         d.Seed(30);
         for (int i = 0; i < 6 * Scale(); ++i) {
             d.Append(0, 4);
             d.Flush(0);
             d.Fold(0, 2000);
             if (i % 3 != 1) { // now and then two folds in one second
                 d.Tick();
             }
         }
     }},
    {"a held log rewritten in place", 0,
     [](Driver& d) {
         d.Seed(5);
         d.HoldLog();
         for (int i = 0; i < 4 * Scale(); ++i) {
             d.Append(0, 2);
             d.Flush(0);
             d.Fold(0, 0);
         }
     }},
    {"two instances", 0,
     [](Driver& d) {
         d.Seed(5);
         for (int i = 0; i < 3 * Scale(); ++i) {
             d.Append(0, 1);
             d.Append(1, 1);
             d.Flush(1);
             d.Flush(0);
             // The other instance writes while this one rewrites the log.
             d.Fold(0, 0, [&] {
                 d.Append(1, 1);
                 d.Flush(1);
                 d.Append(0, 1);
             });
             d.Flush(0);
             d.Append(1, 1);
             d.Fold(1, 0);
         }
     }},
};

class CrashExplorerTest : public testing::TestWithParam<Workload> {};

TEST_P(CrashExplorerTest, NoPowerCutLosesOrDoublesALine) {
    const Workload& workload = GetParam();
    ResetFakeWorld(kExe);
    Explorer explorer(workload.maxLogBytes);
    MemoryFiles files;
    {
        UsingMemoryFiles using_(files);
        Driver driver(explorer, files);
        workload.run(driver);
        files.afterChange = nullptr;
        driver.ExpectFolderFlushedOnlyForNewNames();
    }

    std::printf("[ states   ] %s: %zu moments cut while writing; states checked: %zu while "
                "writing, %zu with the recovery cut, %zu with the next recovery cut again\n",
                workload.name, explorer.counts.cutsDuringWrites, explorer.counts.statesChecked[0],
                explorer.counts.statesChecked[1], explorer.counts.statesChecked[2]);
    EXPECT_GT(explorer.counts.statesChecked[2], 0u) << "no recovery was cut twice";
    for (const std::string& failure : explorer.failures) {
        ADD_FAILURE() << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, CrashExplorerTest, testing::ValuesIn(kWorkloads),
                         [](const testing::TestParamInfo<Workload>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace
