// The proportional layout's arithmetic: every rectangle and the font from the client area.
#include "app/main_layout.h"

#include <cmath>

namespace {

// The controls in reference units, in creation order.
constexpr std::array<ControlRect, kMainControlCount> kReferenceRects = {{
    {10, 10, 200, 100},   // "Input"
    {210, 10, 564, 100},  // input field
    {10, 120, 200, 100},  // "Source"
    {209, 120, 565, 100}, // reference value, sharing the caption's border line
    {10, 230, 382, 100},  // "Count"
    {391, 230, 383, 100}, // count value
    {10, 340, 382, 100},  // "Error"
    {391, 340, 383, 100}, // error value
    {10, 450, 250, 100},  // Reset
    {267, 450, 250, 100}, // View Log
    {524, 450, 250, 100}, // Interval
}};

int Scale(int referenceValue, double factor) {
    return static_cast<int>(std::floor(referenceValue * factor));
}

} // namespace

MainLayout ComputeMainLayout(int clientWidth, int clientHeight) {
    const double sx = clientWidth / kReferenceClientWidth;
    const double sy = clientHeight / kReferenceClientHeight;
    MainLayout layout{};
    for (int i = 0; i < kMainControlCount; ++i) {
        const ControlRect& r = kReferenceRects[i];
        layout.controls[i] = {Scale(r.x, sx), Scale(r.y, sy), Scale(r.width, sx),
                              Scale(r.height, sy)};
    }
    layout.fontHeight = Scale(kReferenceFontHeight, sy);
    return layout;
}
