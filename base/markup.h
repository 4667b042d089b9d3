// The characters that markup reserves, and the entity each is written as,
// once for every writer of markup: the board's page (HTML) and the
// workbook's parts (XML). What a writer does with other characters (control
// characters, characters the format cannot carry) is its own.
#pragma once

#include <string_view>

enum class Markup {
    XmlContent,   // text between tags: & < >
    XmlAttribute, // a double-quoted attribute: & < > "
    Html,         // the page's text and attributes: & < > " '
};

// The entity `c` is written as in `markup`; empty for a character that
// stands for itself.
std::string_view MarkupEntity(char32_t c, Markup markup);
