/*
 * Checks the geometry string readers on nested braces, signs, an exponent, missing numbers and
 * text without numbers.
 */
#include "engine/math/CGGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(CGGeometry, GeometryStringsReadTheirNumbersInOrder) {
    struct Case {
        const char* text;
        CGRect rect;
    };
    const Case cases[] = {
        {"{{1, 2}, {3, 4}}", {{1, 2}, {3, 4}}},
        {"{{-10.5,0.25},{1e2,7}}", {{-10.5f, 0.25f}, {100, 7}}},
        {"{{5, 6}}", {{5, 6}, {0, 0}}},  // missing numbers are 0
        {"", {{0, 0}, {0, 0}}},
        {"nonsense", {{0, 0}, {0, 0}}},
    };
    // Equality is exact, which works because these values, such as -10.5 and 0.25, fit a float
    // without rounding.
    for (const Case& c : cases) EXPECT_EQ(CGRectFromString(c.text), c.rect) << c.text;
    EXPECT_EQ(CGPointFromString("{120, -33.5}"), (CGPoint{120, -33.5f}));
    EXPECT_EQ(CGSizeFromString("{64,32}"), (CGSize{64, 32}));
}

}  // namespace
