// The codes a run searches for, prepared once for the whole floor: whole
// scans among thousands, found by a binary search, and text within a scan.
#pragma once

#include "questions/report_query.h"

#include <string>
#include <string_view>
#include <vector>

class CodeSearch {
  public:
    explicit CodeSearch(const FindQuery& find);
    bool Any() const { return !codes_.empty() || !parts_.empty(); }
    // The code `scan` is found as: none when it is none searched.
    const std::u16string* Found(std::u16string_view scan) const;
    // The whole scans searched, sorted, and the texts searched within one.
    const std::vector<std::u16string>& Codes() const { return codes_; }
    const std::vector<std::u16string>& Parts() const { return parts_; }

  private:
    std::vector<std::u16string> codes_; // sorted
    std::vector<std::u16string> parts_;
};
