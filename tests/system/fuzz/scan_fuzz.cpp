// Fuzzes the verdict and the composed log line with scans and references of
// any length and content, unpaired surrogates and line feeds included.
#include "base/text.h"
#include "eventlog/event_log.h"
#include "scan/scan_batch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::u16string Units(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    return text;
}

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::int32_t goodCount = data[0] % 3;
    const std::size_t split = size > 2 ? 2 + data[1] % (size - 1) : 2;
    const std::u16string reference = Units(data + 2, split - 2);
    const std::u16string scan = Units(data + split, size - split);

    const Verdict verdict = DecideVerdict(scan, reference, goodCount);
    Require((verdict == Verdict::Accepted) == (goodCount == 0 || scan == reference));
    if (verdict == Verdict::Mismatch) {
        Require(scan.size() <= reference.size());
    }
    if (verdict == Verdict::DoubleRead || verdict == Verdict::Ignored) {
        Require(scan.size() > reference.size());
    }
    if (verdict == Verdict::DoubleRead) {
        Require(scan.compare(0, reference.size(), reference) == 0 && scan[reference.size()] == reference[0]);
    }

    const std::u16string count = FormatDecimal(goodCount + 1);
    const std::u16string stamp = u"2020/09/17 10:05:30";
    const std::u16string line = ComposeLogLine(LogLineKind::Accepted, count, scan, stamp);
    // The scan is written whole and unchanged between the count and the time.
    Require(line == count + u"," + scan + u"," + stamp + u"\n");
    const std::u16string error = ComposeLogLine(LogLineKind::DoubleRead, count, scan, std::nullopt);
    Require(error == u"error" + count + u" double click," + scan + u",(null)\n");
    return 0;
}
