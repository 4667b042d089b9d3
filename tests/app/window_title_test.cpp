#include "app/window_title.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowTitle, SaysHowManyLinesCannotBeWrittenAndIsTheNameAloneOnceNoneWaits) {
    EXPECT_EQ(TitleWithWaitingLines(u"Quorvel", 0), u"Quorvel");
    EXPECT_EQ(TitleWithWaitingLines(u"Quorvel", 1),
              u"Quorvel - log cannot be written: 1 line waiting");
    EXPECT_EQ(TitleWithWaitingLines(u"Quorvel", 12),
              u"Quorvel - log cannot be written: 12 lines waiting");
}

} // namespace
