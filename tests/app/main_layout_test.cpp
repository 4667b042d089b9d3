#include "app/main_layout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase {
    int width, height;
    std::array<ControlRect, kMainControlCount> controls;
    int fontHeight;
};

TEST(ComputeMainLayout, ScalesEveryRectangleAndTheFont) {
    const LayoutCase cases[] = {
        {784,
         561,
         {{{10, 10, 200, 100},
           {210, 10, 564, 100},
           {10, 120, 200, 100},
           {209, 120, 565, 100},
           {10, 230, 382, 100},
           {391, 230, 383, 100},
           {10, 340, 382, 100},
           {391, 340, 383, 100},
           {10, 450, 250, 100},
           {267, 450, 250, 100},
           {524, 450, 250, 100}}},
         56},
        {1568,
         1122,
         {{{20, 20, 400, 200},
           {420, 20, 1128, 200},
           {20, 240, 400, 200},
           {418, 240, 1130, 200},
           {20, 460, 764, 200},
           {782, 460, 766, 200},
           {20, 680, 764, 200},
           {782, 680, 766, 200},
           {20, 900, 500, 200},
           {534, 900, 500, 200},
           {1048, 900, 500, 200}}},
         112},
        // sx = 1000/784, sy = 700/561: each value floored on its own.
        {1000,
         700,
         {{{12, 12, 255, 124},
           {267, 12, 719, 124},
           {12, 149, 255, 124},
           {266, 149, 720, 124},
           {12, 286, 487, 124},
           {498, 286, 488, 124},
           {12, 424, 487, 124},
           {498, 424, 488, 124},
           {12, 561, 318, 124},
           {340, 561, 318, 124},
           {668, 561, 318, 124}}},
         69},
        {0, 0, {}, 0}, // minimised
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "client " << c.width << " x " << c.height);
        const MainLayout layout = ComputeMainLayout(c.width, c.height);
        for (int i = 0; i < kMainControlCount; ++i) {
            const ControlRect& got = layout.controls[i];
            const ControlRect& want = c.controls[i];
            EXPECT_EQ(got, want) << "control " << i << ": got " << got.x << "," << got.y << " "
                                 << got.width << "x" << got.height;
        }
        EXPECT_EQ(layout.fontHeight, c.fontHeight);
    }
}

} // namespace
