// Writing the page in parts into a file beside its place.
#include "board/page_file.h"

#include "base/path_text.h"
#include "os/file_replacement.h"

#include <string>

namespace {

// What the page is written in: its parts are small, a tile's element each.
constexpr std::size_t kPageWriteBytes = 64 * 1024;

} // namespace

bool WritePage(const std::filesystem::path& file, const PageParts& page) {
    FileReplacement replacement;
    if (!replacement.Begin(PathText(file))) {
        return false;
    }
    std::string pending;
    pending.reserve(kPageWriteBytes);
    for (const PagePart& part : page.parts) {
        pending += *part;
        if (pending.size() >= kPageWriteBytes) {
            if (!WriteBytes(replacement.file(), pending.data(), pending.size())) {
                return false;
            }
            pending.clear();
        }
    }
    return WriteBytes(replacement.file(), pending.data(), pending.size()) && replacement.Commit();
}
