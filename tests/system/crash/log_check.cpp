// The explorers' check of a recovered station.
#include "tests/system/crash/log_check.h"

#include "base/text.h"
#include "base/utf16.h"
#include "eventlog/contract/log_view.h"
#include "eventlog/contract/log_parts.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Each path passed to IsArchive must start with this folder, since that many characters are cut
// off its front.
const std::string kFolder = "/station/";

// Reads the bytes in place as UTF-16 code units; an odd trailing byte is dropped by the division.
std::u16string_view Text(const std::string& bytes) {
    return {reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t)};
}

// A name is an archive when it has the length of a dated name like the sample (23 characters),
// starts with "log-" and ends with ".txt"; the digits between are not checked.
bool IsArchive(const std::string& path) {
    const std::string name = path.substr(kFolder.size());
    return name.size() == std::string("log-20200917-100530.txt").size() &&
           name.rfind("log-", 0) == 0 && name.substr(name.size() - 4) == ".txt";
}

// The files that hold lines, newest first: log.txt, then the archives from
// the newest.
std::vector<std::string> LineFiles(const Contents& contents) {
    std::vector<std::string> files;
    if (contents.count(kExplorerLog) != 0) {
        files.push_back(kExplorerLog);
    }
    // Archives are taken in the reverse of the contents' key order, so of two dated names the
    // later one comes first.
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
        if (IsArchive(it->first)) {
            files.push_back(it->first);
        }
    }
    return files;
}

// Calls `take` with each complete line of `text`, line feed included.
template <typename Take> void ForEachLine(std::u16string_view text, Take take) {
    // Text after the last line feed is never passed to `take`; CheckRecovered rejects such a half
    // line on its own before counting lines.
    std::size_t start = 0;
    for (std::size_t feed; (feed = text.find(u'\n', start)) != std::u16string_view::npos;
         start = feed + 1) {
        take(text.substr(start, feed + 1 - start));
    }
}

// Only for failure messages: the first 40 code units, a line feed shown as '|' and anything
// outside printable ASCII as '?'.
std::string Show(std::u16string_view line) {
    std::string out;
    for (const char16_t c : line.substr(0, 40)) {
        out += c == u'\n' ? '|' : (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

// Two texts alike, compared as bytes: the explorers compare megabytes of
// lines for every state.
bool Same(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The leading decimal digits, capped at 100,000,000 so a long run of digits cannot overflow;
// "12,crash,..." gives 12, and a line with no leading digit gives 0, which CheckLines reports as
// never written.
long NumberOf(std::u16string_view line) {
    constexpr long kLargest = 100'000'000;
    long number = 0;
    for (std::size_t i = 0; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i) {
        number = std::min(kLargest, number * 10 + (line[i] - u'0'));
    }
    return number;
}

// Every line promised once, nothing else, newest first; `seen` tells by
// number which lines are there.
std::string CheckLines(std::u16string_view text, const Promises& promises,
                       std::vector<bool>& seen) {
    // Sized written+1 so that every number from 1 to written indexes it; larger numbers are
    // rejected before indexing.
    seen.assign(static_cast<std::size_t>(promises.written) + 1, false);
    // The text is newest first, so each line of an instance must have a smaller number than that
    // instance's previous one: 5 then 3 passes, 3 then 5 is out of order.
    std::map<int, long> previous; // by instance
    std::string problem;
    ForEachLine(text, [&](std::u16string_view line) {
        const long number = NumberOf(line);
        // After the first problem, the remaining lines are skipped so that the first problem is
        // the one reported.
        if (!problem.empty()) {
            return;
        }
        // The whole line must equal Line(number), so a line with the right number but a garbled
        // tail still fails.
        if (number <= 0 || number > promises.written || !Same(line, Line(number))) {
            problem = "a line that was never written: " + Show(line);
            return;
        }
        const auto index = static_cast<std::size_t>(number);
        const int instance = index < promises.instance.size() ? promises.instance[index] : 0;
        const auto before = previous.find(instance);
        if (seen[index]) {
            problem = "line " + std::to_string(number) + " twice";
        } else if (before != previous.end() && number >= before->second) {
            problem = "line " + std::to_string(number) + " out of order";
        }
        seen[index] = true;
        previous[instance] = number;
    });
    // Every promised number must have been seen; a durable entry beyond `seen` counts as lost.
    for (std::size_t number = 1; problem.empty() && number < promises.durable.size(); ++number) {
        if (promises.durable[number] && (number >= seen.size() || !seen[number])) {
            problem = "line " + std::to_string(number) + " lost, though it had been promised";
        }
    }
    return problem;
}

int InstanceOf(const Promises& promises, std::size_t number) {
    return number < promises.instance.size() ? promises.instance[number] : 0;
}

// The lines that survive are, for each instance, every line it wrote up to
// some line: a lost line with a newer one of its instance kept means the
// newer line reached the disk first.
std::string CheckOnlyNewestLost(const Promises& promises, const std::vector<bool>& seen) {
    // Numbers ascend, so the last assignment leaves each instance's highest kept line.
    std::map<int, std::size_t> newest; // by instance, the newest line kept
    for (std::size_t number = 1; number < seen.size(); ++number) {
        if (seen[number]) {
            newest[InstanceOf(promises, number)] = number;
        }
    }
    for (std::size_t number = 1; number < seen.size(); ++number) {
        const auto kept = newest.find(InstanceOf(promises, number));
        if (!seen[number] && kept != newest.end() && kept->second > number) {
            return "line " + std::to_string(number) + " lost, though line " +
                   std::to_string(kept->second) + ", written after it, survived";
        }
    }
    return {};
}

} // namespace

const std::string kExplorerLog = kFolder + "log.txt";
const LogFiles kExplorerFiles = LogFilesBeside(u"/station/log.txt");

const std::u16string& Line(long number) {
    static std::vector<std::u16string> lines;
    // The table grows on demand up to `number`; entry 0 is built too, though no valid line uses
    // it.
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

void Promises::MakeDurable(long number) {
    // Each number is counted once, so durableCount stays the number of distinct promised lines
    // even when a line is made durable twice.
    durable.resize(std::max(durable.size(), static_cast<std::size_t>(number) + 1), false);
    if (!durable[static_cast<std::size_t>(number)]) {
        durable[static_cast<std::size_t>(number)] = true;
        ++durableCount;
    }
}

Contents SeededLog(long count, Promises& promises) {
    std::u16string text;
    for (long n = count; n > 0; --n) {
        text += Line(n);
        promises.MakeDurable(n);
    }
    promises.written = count;
    promises.seeded = count;
    return {{kExplorerLog, ToBytes(text)}};
}

std::u16string ViewText(MemoryFiles& disk, std::string& error) {
    UsingMemoryFiles using_(disk);
    std::u16string text;
    std::vector<LogPartLines> parts;
    // On failure the text is empty and `error` is set; callers look at `error`, not at the text.
    if (!OpenLogParts(kExplorerFiles.log, parts, error)) {
        return text;
    }
    for (LogPartLines& part : parts) {
        std::u16string_view line;
        // Oldest-first parts are read backwards so the whole text stays newest first.
        const bool backwards = part.part.order == LineOrder::OldestFirst;
        while (backwards ? part.lines.NextBackwards(line, error)
                         : part.lines.NextForwards(line, error)) {
            // Lines come back without their feed; it is added so that Same can compare them with
            // Line's form and with the files' bytes.
            text.append(line).append(u"\n");
        }
    }
    const Contents contents = CurrentContents(disk);
    // log.txt is already read through the parts; only the archives are appended as raw bytes.
    for (const std::string& path : LineFiles(contents)) {
        if (path != kExplorerLog) {
            text.append(Text(*contents.at(path)));
        }
    }
    return text;
}

Promises SeededOnly(const Promises& promises) {
    Promises seeded = promises;
    // Only the seeded lines stay promised; written and instance are kept, so the later lines may
    // still appear but none of them needs to.
    seeded.durable.assign(1, false);
    seeded.durableCount = 0;
    for (long number = 1; number <= promises.seeded; ++number) {
        seeded.MakeDurable(number);
    }
    return seeded;
}

std::string CheckRecovered(const Contents& before, const Contents& after,
                           const std::u16string& view, const Promises& promises, bool inOrder) {
    std::u16string lines;
    // Concatenating log.txt and then the archives from the newest gives the same order that
    // ViewText produces, so the two can be compared byte for byte.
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
    if (std::string problem = inOrder ? CheckOnlyNewestLost(promises, seen) : std::string();
        !problem.empty()) {
        return problem;
    }
    std::string lost;
    // Each well-formed line log.txt held before the recovery must survive, promised or not;
    // indexing `seen` is valid because the number is at most written.
    if (before.count(kExplorerLog) != 0) {
        ForEachLine(Text(*before.at(kExplorerLog)), [&](std::u16string_view line) {
            const long number = NumberOf(line);
            const bool written =
                number > 0 && number <= promises.written && Same(line, Line(number));
            if (written && lost.empty() && !seen[static_cast<std::size_t>(number)]) {
                lost = "log.txt held " + Show(line) + " before the recovery, and lost it";
            }
        });
    }
    if (!lost.empty()) {
        return lost;
    }
    // Compared only after the line checks, so a bad line is reported as itself rather than as a
    // mismatch with the view.
    if (!Same(view, lines)) {
        return "the report read other lines than the recovery wrote";
    }
    // A recovery must leave none of the files beside the log; the names are converted to UTF-8 to
    // match the keys of the contents.
    for (const std::u16string* side :
         {&kExplorerFiles.pending, &kExplorerFiles.folding, &kExplorerFiles.folded,
          &kExplorerFiles.journal, &kExplorerFiles.temp}) {
        if (after.count(Utf16ToUtf8(*side)) != 0) {
            return Utf16ToUtf8(*side) + " is left after the recovery";
        }
    }
    return {};
}

std::string NamesOf(const Contents& contents) {
    std::string names;
    for (const auto& [path, data] : contents) {
        // An empty file is marked so that two states whose only difference is an empty file get
        // different names.
        names += path + (data->empty() ? "(empty) " : " ");
    }
    return names;
}
