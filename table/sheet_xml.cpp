// Cells of a workbook's sheets, as the format writes them.
#include "table/sheet_xml.h"

#include "base/civil_time.h"
#include "base/markup.h"
#include "base/utf16.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// Serial days of spreadsheets: 1970-01-01 is day 25569, and from 1900-03-01,
// day 61, on they count no day that never was.
constexpr std::int64_t kSerialOf1970 = 25569;
constexpr std::int64_t kFirstTrueSerial = 61;
constexpr std::size_t kLettersInAlphabet = 26;

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "_x0041_" in a cell's text would be read back as "A".
bool StartsEscapeLike(std::u16string_view text, std::size_t i) {
    constexpr std::size_t kEscapeLength = 7;
    if (text.size() - i < kEscapeLength || text[i + 1] != u'x' || text[i + 6] != u'_') {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                       text.begin() + static_cast<std::ptrdiff_t>(i) + 6, IsHexDigit);
}

void AppendEscapedCode(std::string& xml, char32_t c) {
    char code[8];
    std::snprintf(code, sizeof code, "_x%04X_", static_cast<unsigned>(c));
    xml += code;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Cut to what a cell holds, never between the halves of a character.
std::u16string_view CellSized(std::u16string_view text) {
    if (text.size() <= kCellCharacters) {
        return text;
    }
    const bool splitPair =
        text[kCellCharacters - 1] >= 0xD800 && text[kCellCharacters - 1] <= 0xDBFF;
    return text.substr(0, kCellCharacters - (splitPair ? 1 : 0));
}

} // namespace

std::string Decimal(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string ColumnName(std::size_t index) {
    std::string name;
    for (std::size_t n = index + 1; n > 0; n = (n - 1) / kLettersInAlphabet) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % kLettersInAlphabet));
    }
    return name;
}

std::string CellName(std::size_t column, std::uint64_t row) {
    return ColumnName(column) + std::to_string(row);
}

std::optional<double> SpreadsheetTime(const LineTime& time) {
    const std::optional<std::int64_t> seconds = time.exists ? time.seconds : std::nullopt;
    if (!seconds) {
        return std::nullopt;
    }
    const std::int64_t days = FloorDivide(*seconds, kSecondsPerDay);
    const std::int64_t serialDay = days + kSerialOf1970;
    if (serialDay < kFirstTrueSerial) {
        return std::nullopt;
    }
    return static_cast<double>(serialDay) +
           static_cast<double>(*seconds - days * kSecondsPerDay) / kSecondsPerDay;
}

std::string InlineString(std::u16string_view text) {
    text = CellSized(text);
    std::string xml = !text.empty() && (IsSpace(text.front()) || IsSpace(text.back()))
                          ? "<is><t xml:space=\"preserve\">"
                          : "<is><t>";
    for (std::size_t i = 0; i < text.size();) {
        const bool escapeLike = text[i] == u'_' && StartsEscapeLike(text, i);
        const char32_t c = NextCodePoint(text, i);
        if (escapeLike) {
            xml += "_x005F_";
        } else if (const std::string_view entity = MarkupEntity(c, Markup::XmlContent);
                   !entity.empty()) {
            xml += entity;
        } else if ((c < 0x20 && c != U'\t' && c != U'\n') || c == 0xFFFE || c == 0xFFFF) {
            AppendEscapedCode(xml, c); // a carriage return too: XML would make it a line feed
        } else {
            AppendUtf8(xml, c);
        }
    }
    return xml + "</t></is>";
}

std::string XmlEscaped(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        const std::string_view entity =
            MarkupEntity(static_cast<unsigned char>(c), Markup::XmlAttribute);
        if (entity.empty()) {
            out += c;
        } else {
            out += entity;
        }
    }
    return out;
}

std::string InlineWord(std::string_view utf8) {
    return InlineString(Utf8ToUtf16(utf8));
}

std::size_t TextWidth(std::u16string_view text) {
    text = CellSized(text);
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        width += IsWide(c) ? 2 : IsCombining(c) ? 0 : 1;
    }
    return width;
}

namespace {

// <c r="B2" s="1" t="inlineStr">content</c>: no s in the default style, no t
// for a number.
void AppendCell(std::string& xml, std::size_t column, std::uint64_t row, int style, bool text,
                std::string_view content) {
    xml += "<c r=\"";
    xml += CellName(column, row);
    if (style != 0) {
        xml += "\" s=\"";
        xml += std::to_string(static_cast<std::uint64_t>(style));
    }
    xml += text ? "\" t=\"inlineStr\">" : "\">";
    xml += content;
    xml += "</c>";
}

} // namespace

std::size_t AppendCellXml(std::string& xml, std::size_t column, std::uint64_t row, const Cell& cell,
                          int style) {
    switch (cell.kind) {
    case CellKind::Empty:
        return 0;
    case CellKind::Text:
        AppendCell(xml, column, row, style, true, InlineString(cell.text));
        return TextWidth(cell.text);
    case CellKind::Word: {
        const std::u16string text = Utf8ToUtf16(cell.word);
        AppendCell(xml, column, row, style, true, InlineString(text));
        return TextWidth(text);
    }
    case CellKind::Count: {
        const std::string value = std::to_string(cell.count);
        AppendCell(xml, column, row, style, false, "<v>" + value + "</v>");
        return value.size();
    }
    case CellKind::Time:
        if (const auto serial = SpreadsheetTime(*cell.time)) {
            AppendCell(xml, column, row, kTimeStyle, false, "<v>" + Decimal(*serial) + "</v>");
        } else {
            AppendCell(xml, column, row, style, true, InlineString(cell.time->text));
        }
        return TextWidth(cell.time->text);
    }
    return 0;
}

std::string SheetStyles() {
    return std::string(kXmlDeclaration) + "<styleSheet xmlns=\"" + std::string(kMainNamespace) +
           "\">"
           "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd hh:mm:ss\"/>"
           "</numFmts>"
           "<fonts count=\"2\">"
           "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"3\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyFont=\"1\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles></styleSheet>";
}
