/*
 * Checks the rounding of dialog units against tables of expected pixels, first for a font's base
 * units and then for lengths scaled by them.
 */
#include "platform/qt/dialog_units.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogUnits, BaseUnitsRoundTheAverageLetterWidth) {
    // The values sit on both sides of a rounding step: 338 / 26 is 13 and (13 + 1) / 2 gives 7,
    // while 337 / 26 is 12 and (12 + 1) / 2 gives 6.
    struct Case {
        int letters_width, height, x;
    } cases[] = {
        {364, 13, 7}, // DejaVu Sans 8 pt at 96 dpi: 14 pixels per two letters
        {338, 13, 7}, // 6.5 letters rounds up
        {337, 13, 6}, {311, 13, 6}, {572, 11, 11}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        const BaseUnits u = base_units_of(c.letters_width, c.height);
        EXPECT_EQ(u.x, c.x) << c.letters_width;
        EXPECT_EQ(u.y, c.height) << c.letters_width;
    }
}

TEST(DialogUnits, LengthsRoundToTheNearestPixel) {
    // With these units 2 across is 14 / 4 = 3.5 and becomes 4, and -6 across is -10.5 and becomes
    // -11, so halves move away from zero on both sides.
    const BaseUnits u{7, 13};
    struct Case {
        int dlu, x, y;
    } cases[] = {
        {0, 0, 0},       {1, 2, 2},       {2, 4, 3},       {6, 11, 10},    {54, 95, 88},
        {105, 184, 171}, {295, 516, 479}, {139, 243, 226}, {-6, -11, -10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialog_x_to_pixels(c.dlu, u), c.x) << c.dlu;
        EXPECT_EQ(dialog_y_to_pixels(c.dlu, u), c.y) << c.dlu;
    }
}

} // namespace
