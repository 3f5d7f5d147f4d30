/*
 * Checks the exact spelling of the unit texts and that unitDecibels() returns the same object
 * twice.
 */
#include <gtest/gtest.h>

#include "model/UnitAbbreviations.h"

TEST(UnitAbbreviations, AreTheLocalisedTextsMadeOnce) {
    EXPECT_EQ(unitDecibels(), "dB");
    EXPECT_EQ(unitMilliseconds(), "ms");
    EXPECT_EQ(unitSamples(), "smp");
    EXPECT_EQ(&unitDecibels(), &unitDecibels());  // made once
}
