// A workbook's chart (DrawingML): a column chart of a table's figures, the
// drawing that places it on its sheet, and their parts' names. Its values
// are cached beside their references, so that a program shows the chart as
// it opens the workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A chart's figures: a category per row (a day, an hour), a series per
// column, each named.
struct ChartData {
    std::vector<std::string> categories;
    std::vector<std::string> series;
    std::vector<std::vector<std::int64_t>> values; // [series][category]
};

std::string DrawingPart(std::size_t chart);
std::string ChartPart(std::size_t chart);
// The drawing that fills its sheet's top left with chart rId1.
std::string DrawingXml();
// A clustered column chart titled `title`: a series per column of the data,
// on the sheet `quotedSheet` ('name'), categories from its first column.
std::string ChartXml(const std::string& quotedSheet, std::string_view title, const ChartData& data);
