/*
 * Checks that the two paragraph styles are separate shared objects, so a change made through one
 * reaches texts already holding it and leaves the other alone.
 */
#include <gtest/gtest.h>

#include "themes/Globals.h"

TEST(ParagraphStyles, AreTwoSharedStylesWhoseChangesReachEveryText) {
    ASSERT_TRUE(centredParagraphStyle() && leftParagraphStyle());
    EXPECT_NE(centredParagraphStyle(), leftParagraphStyle());
    EXPECT_EQ(centredParagraphStyle()->alignment, appkit::TextAlignment::natural);  // until the window sets it

    const appkit::AttributedString title{"Effects", std::nullopt, std::nullopt, centredParagraphStyle()};
    centredParagraphStyle()->alignment = appkit::TextAlignment::center;  // as the main window does
    EXPECT_EQ(title.paragraphStyle->alignment, appkit::TextAlignment::center);
    EXPECT_EQ(leftParagraphStyle()->alignment, appkit::TextAlignment::natural);
    // The shared style outlives this test, and the first alignment check relies on finding it
    // natural.
    centredParagraphStyle()->alignment = appkit::TextAlignment::natural;
}
