// The entities of the markup characters.
#include "base/markup.h"

std::string_view MarkupEntity(char32_t c, Markup markup) {
    switch (c) {
    case U'&':
        return "&amp;";
    case U'<':
        return "&lt;";
    case U'>':
        return "&gt;";
    case U'"':
        return markup == Markup::XmlContent ? std::string_view() : "&quot;";
    case U'\'':
        return markup == Markup::Html ? "&#39;" : std::string_view();
    default:
        return {};
    }
}
