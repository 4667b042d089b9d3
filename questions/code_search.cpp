// Finding the codes a run searches for in a scan.
#include "questions/code_search.h"

#include <algorithm>

// Sorting once here lets each Found call binary-search the whole codes; the parts keep the order
// they were given in.
CodeSearch::CodeSearch(const FindQuery& find) : codes_(find.codes), parts_(find.parts) {
    std::sort(codes_.begin(), codes_.end());
}

const std::u16string* CodeSearch::Found(std::u16string_view scan) const {
    const auto code = std::lower_bound(
        codes_.begin(), codes_.end(), scan,
        [](const std::u16string& a, std::u16string_view b) { return std::u16string_view(a) < b; });
    if (code != codes_.end() && *code == scan) {
        return &*code;
    }
    // Parts are tried only when no whole code matches, and the first part listed that the scan
    // contains is the one returned.
    for (const std::u16string& part : parts_) {
        if (scan.find(part) != std::u16string_view::npos) {
            return &part;
        }
    }
    return nullptr;
}
