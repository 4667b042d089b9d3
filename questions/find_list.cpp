// Reading a list of codes to find.
#include "questions/find_list.h"

#include "base/utf16.h"
#include "os/file_io.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

// Pairs bytes into UTF-16 units in the given byte order. An odd trailing byte is dropped, and
// units pass through as read, with no check of surrogates.
std::u16string Utf16Of(std::string_view bytes, bool bigEndian) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text.push_back(
            static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first)));
    }
    return text;
}

// The list as text, whichever way it was saved.
std::u16string ListText(std::string_view bytes) {
    // A UTF-16 mark decides the byte order and is stripped. Otherwise any UTF-8 mark is dropped
    // and the rest is read as UTF-8, which also covers a list saved without a mark.
    if (bytes.starts_with(kUtf16LittleMark) || bytes.starts_with(kUtf16BigMark)) {
        return Utf16Of(bytes.substr(2), bytes.starts_with(kUtf16BigMark));
    }
    if (bytes.starts_with(kUtf8Mark)) {
        bytes.remove_prefix(kUtf8Mark.size());
    }
    return Utf8ToUtf16(bytes);
}

} // namespace

// Splits on '\n' and drops a '\r' just before it, so both line ends give the same codes. Spaces
// within a line stay part of the code, and a final line with no line end is still taken. For
// example, "A\r\n\r\nB" gives A and B, since the middle line is empty once its '\r' goes.
std::vector<std::u16string> FindListCodes(std::string_view bytes) {
    const std::u16string text = ListText(bytes);
    std::vector<std::u16string> codes;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) {
            end = text.size();
        }
        std::u16string_view line(text.data() + start, end - start);
        if (line.ends_with(u'\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            codes.emplace_back(line);
        }
        start = end + 1;
    }
    return codes;
}

// When the open fails, `why` is chosen from the open's result. Otherwise the file is closed before
// any read failure is reported.
std::optional<std::vector<std::u16string>> ReadFindList(std::u16string_view path,
                                                        std::string& why) {
    constexpr std::size_t kReadBytes = 1 << 16;
    OpenResult opened = OpenResult::Failed;
    const FileId file = OpenReadShared(path, opened);
    if (file == kNoFile) {
        why = opened == OpenResult::Missing  ? "there is no such file"
              : opened == OpenResult::Folder ? "it is a folder, not a file"
                                             : "it cannot be opened";
        return std::nullopt;
    }
    std::string bytes;
    std::int64_t got = 0;
    // Grows the buffer by a step before each read and cuts it back to the bytes actually got. A
    // count of zero or less ends the loop, and a negative one is told apart after closing.
    do {
        const std::size_t at = bytes.size();
        bytes.resize(at + kReadBytes);
        got = ReadBytes(file, bytes.data() + at, kReadBytes);
        bytes.resize(at + static_cast<std::size_t>(got > 0 ? got : 0));
    } while (got > 0);
    CloseFileId(file);
    if (got < 0) {
        why = "a read failed";
        return std::nullopt;
    }
    return FindListCodes(bytes);
}
