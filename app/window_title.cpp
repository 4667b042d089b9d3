// The title's words for lines that cannot be written.
#include "app/window_title.h"

#include "base/text.h"

std::u16string TitleWithWaitingLines(std::u16string_view title, std::size_t waiting) {
    std::u16string text(title);
    if (waiting == 0) {
        return text;
    }
    return text + u" - log cannot be written: " +
           FormatDecimal(static_cast<std::int64_t>(waiting)) +
           (waiting == 1 ? u" line waiting" : u" lines waiting");
}
