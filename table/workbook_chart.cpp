// The chart's parts, as spreadsheets read them.
#include "table/workbook_chart.h"

#include "table/sheet_xml.h"

#include <array>

namespace {

constexpr std::string_view kChartNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr std::string_view kDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/main";
// The chart fills columns A to P and rows 1 to 40 of its sheet: about the
// shape of a landscape page.
constexpr int kChartColumns = 16;
constexpr int kChartRows = 40;
constexpr int kCategoryAxis = 1001;
constexpr int kValueAxis = 1002;
// Good series in greens, errors in reds, a shade for each station in turn.
constexpr std::array<std::string_view, 4> kGoodColours = {"2E7D32", "66BB6A", "1B5E20", "A5D6A7"};
constexpr std::array<std::string_view, 4> kErrorColours = {"C62828", "EF5350", "8E0000", "FFCDD2"};

std::string Point(std::size_t index, const std::string& value) {
    return "<c:pt idx=\"" + std::to_string(index) + "\"><c:v>" + value + "</c:v></c:pt>";
}

std::string Range(const std::string& sheet, std::size_t column, std::size_t first,
                  std::size_t last) {
    return sheet + "!$" + ColumnName(column) + "$" + std::to_string(first) + ":$" +
           ColumnName(column) + "$" + std::to_string(last);
}

std::string Series(const std::string& sheet, const ChartData& data, std::size_t index) {
    const std::size_t column = index + 1;
    const std::size_t last = data.categories.size() + 1;
    const bool errors = index % 2 == 1;
    const std::string_view colour =
        (errors ? kErrorColours : kGoodColours)[(index / 2) % kGoodColours.size()];
    std::string xml = "<c:ser><c:idx val=\"" + std::to_string(index) + "\"/><c:order val=\"" +
                      std::to_string(index) + "\"/>";
    xml += "<c:tx><c:strRef><c:f>" + sheet + "!$" + ColumnName(column) +
           "$1</c:f><c:strCache><c:ptCount val=\"1\"/>" + Point(0, XmlEscaped(data.series[index])) +
           "</c:strCache></c:strRef></c:tx>";
    xml += "<c:spPr><a:solidFill><a:srgbClr val=\"" + std::string(colour) +
           "\"/></a:solidFill></c:spPr><c:invertIfNegative val=\"0\"/>";
    xml += "<c:cat><c:strRef><c:f>" + Range(sheet, 0, 2, last) +
           "</c:f><c:strCache><c:ptCount val=\"" + std::to_string(data.categories.size()) + "\"/>";
    for (std::size_t i = 0; i < data.categories.size(); ++i) {
        xml += Point(i, XmlEscaped(data.categories[i]));
    }
    xml += "</c:strCache></c:strRef></c:cat>";
    xml += "<c:val><c:numRef><c:f>" + Range(sheet, column, 2, last) +
           "</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
           std::to_string(data.categories.size()) + "\"/>";
    for (std::size_t i = 0; i < data.categories.size(); ++i) {
        xml += Point(i, std::to_string(data.values[index][i]));
    }
    return xml + "</c:numCache></c:numRef></c:val></c:ser>";
}

std::string Axes() {
    const std::string category = std::to_string(kCategoryAxis);
    const std::string value = std::to_string(kValueAxis);
    return "<c:catAx><c:axId val=\"" + category +
           "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
           "<c:axPos val=\"b\"/><c:numFmt formatCode=\"General\" sourceLinked=\"0\"/>"
           "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"" +
           value +
           "\"/><c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/>"
           "<c:lblOffset val=\"100\"/></c:catAx>"
           "<c:valAx><c:axId val=\"" +
           value +
           "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
           "<c:axPos val=\"l\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" "
           "sourceLinked=\"1\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"" +
           category +
           "\"/><c:crosses val=\"autoZero\"/><c:crossBetween val=\"between\"/></c:valAx>";
}

} // namespace

std::string DrawingPart(std::size_t chart) {
    return "xl/drawings/drawing" + std::to_string(chart) + ".xml";
}

std::string ChartPart(std::size_t chart) {
    return "xl/charts/chart" + std::to_string(chart) + ".xml";
}

std::string DrawingXml() {
    const auto marker = [](const char* name, int column, int row) {
        return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(column) +
               "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
               "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + name + ">";
    };
    return std::string(kXmlDeclaration) +
           "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "spreadsheetDrawing\" xmlns:a=\"" +
           std::string(kDrawingNamespace) + "\"><xdr:twoCellAnchor>" + marker("from", 0, 0) +
           marker("to", kChartColumns, kChartRows) +
           "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" "
           "name=\"Chart 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off "
           "x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData "
           "uri=\"" +
           std::string(kChartNamespace) + "\"><c:chart xmlns:c=\"" + std::string(kChartNamespace) +
           "\" xmlns:r=\"" + std::string(kRelationshipNamespace) +
           "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>"
           "</xdr:twoCellAnchor></xdr:wsDr>";
}

std::string ChartXml(const std::string& quotedSheet, std::string_view title,
                     const ChartData& data) {
    std::string xml(kXmlDeclaration);
    xml += "<c:chartSpace xmlns:c=\"" + std::string(kChartNamespace) + "\" xmlns:a=\"" +
           std::string(kDrawingNamespace) + "\" xmlns:r=\"" + std::string(kRelationshipNamespace) +
           "\"><c:roundedCorners val=\"0\"/><c:chart>";
    xml += "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>" + XmlEscaped(title) +
           "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>"
           "<c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout/><c:barChart>"
           "<c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>";
    for (std::size_t i = 0; i < data.series.size(); ++i) {
        xml += Series(quotedSheet, data, i);
    }
    xml += "<c:gapWidth val=\"150\"/><c:axId val=\"" + std::to_string(kCategoryAxis) +
           "\"/><c:axId val=\"" + std::to_string(kValueAxis) + "\"/></c:barChart>";
    xml += Axes();
    return xml + "</c:plotArea><c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/>"
                 "</c:legend><c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>";
}
