/*
 * Pins down how Date turns seconds into text and back, mostly through the ISO 8601 pattern. The
 * round trip is checked for chosen seconds and for each millisecond of one second. Other cases
 * cover zone offsets, texts the parser must refuse, dates too far out to format, and interval
 * arithmetic. Apart from the last test, which reads the clock, inputs and expected results are
 * fixed, so they do not depend on the machine's zone.
 */
#include "base/value/Date.h"

#include <gtest/gtest.h>

#include <cmath>

namespace base {
namespace {

TEST(Date, FormatsISO8601InUTCWithTruncatedMilliseconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // 0.9999 must stay at .999 and not carry into the next second. -0.5 is second -1 plus 500 ms,
    // so it shows the day before.
    const Case table[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {0.9999, "1970-01-01T00:00:00.999Z"},
        {-0.5, "1969-12-31T23:59:59.500Z"},
        {951782400, "2000-02-29T00:00:00.000Z"},
        {1700000000.123, "2023-11-14T22:13:20.123Z"},
        {4102444799.5, "2099-12-31T23:59:59.500Z"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(Date(c.seconds).iso8601(), c.text);
        const std::optional<Date> back = Date::fromISO8601(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(back->iso8601(), c.text);
        // The tolerance covers truncation: 0.9999 is written as .999 and comes back as 0.999,
        // 0.0009 lower.
        EXPECT_NEAR(back->timeIntervalSince1970(), c.seconds, 0.001);
    }
}

TEST(Date, EveryMillisecondSurvivesTextAndBack) {
    // A double near 1.8e9 cannot hold most thousandths exactly, so careless truncation would show
    // some of them one millisecond too low.
    for (int ms = 0; ms < 1000; ++ms) {
        char text[32];
        std::snprintf(text, sizeof text, "2026-12-12T18:22:12.%03dZ", ms);
        const std::optional<Date> d = Date::fromISO8601(text);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->iso8601(), text);
    }
}

TEST(Date, ZoneOffsetPattern) {
    EXPECT_EQ(Date(0).format(Date::ISO8601WithOffsetPattern, TimeZone::utc()), "1970-01-01T00:00:00.000Z+0000");
    // 5400 seconds are 1 h 30 min: the clock fields move forward by that much, while the quoted Z
    // stays literal text.
    EXPECT_EQ(Date(0).format(Date::ISO8601WithOffsetPattern, TimeZone::fixed(5400)), "1970-01-01T01:30:00.000Z+0130");
    EXPECT_EQ(Date(0).format(Date::ISO8601WithOffsetPattern, TimeZone::fixed(-3600)), "1969-12-31T23:00:00.000Z-0100");
    EXPECT_EQ(Date(0).description(), "1970-01-01 00:00:00 +0000");
    EXPECT_EQ(Date(0).format("yyyy''MM'x'dd"), "1970'01x01");

    // The offset read from the text is taken off the clock fields: 01:30 at +0130 is midnight UTC,
    // hence 0 seconds.
    const std::optional<Date> d = Date::parse(Date::ISO8601WithOffsetPattern, "1970-01-01T01:30:00.000Z+0130");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->timeIntervalSince1970(), 0);
}

TEST(Date, ParsingRefusesTextThatDoesNotMatch) {
    const char* bad[] = {
        "",
        "2024-02-30T00:00:00.000Z",   // no such day
        "2023-02-29T00:00:00.000Z",   // not a leap year
        "2024-13-01T00:00:00.000Z",
        "2024-01-01T24:00:00.000Z",
        "2024-01-01T00:00:00.000",    // literal Z missing
        "2024-01-01T00:00:00.000Z ",  // trailing text
        "2024-1-01T00:00:00.000Z",
        "2024-01-01T00:00:00.0x0Z",
        "2024-01-01T00:00:00+02:00",  // an offset the pattern has no place for: refused, not read as UTC
        "2024-01-01T00:00:00.000+0200",
    };
    for (const char* text : bad) EXPECT_FALSE(Date::fromISO8601(text)) << text;
    // A valid leap day at its last millisecond shows that the refusals above come from the faults
    // in those texts.
    EXPECT_TRUE(Date::fromISO8601("2024-02-29T23:59:59.999Z"));
}

// Dates read from damaged files may lie anywhere a double reaches; formatting them must not overflow.
TEST(Date, DatesBeyondTheCalendarFormatAsNothing) {
    for (double seconds : {1e300, -1e300, 1e16, -1e16, 1.7976931348623157e308}) {
        EXPECT_EQ(Date(seconds).iso8601(), "") << seconds;
        EXPECT_EQ(Date(seconds).format(Date::ISO8601WithOffsetPattern, TimeZone::local()), "") << seconds;
    }
    EXPECT_EQ(Date(std::nan("")).iso8601(), "");
    // The platform's far dates still format.
    EXPECT_EQ(Date::distantFuture().iso8601(), "4001-01-01T00:00:00.000Z");
    // -62135769600 lies two days before 0001-01-01, so the year prints as 0000.
    EXPECT_EQ(Date::distantPast().iso8601(), "0000-12-30T00:00:00.000Z");
}

TEST(Date, NowAndIntervals) {
    const Date before = Date::now();
    EXPECT_GT(before.timeIntervalSince1970(), 1.7e9);
    const Date later = before.dateByAddingTimeInterval(10);
    // Exact comparison works because adding 10 to a present-day time loses no bits of the double.
    EXPECT_EQ(later.timeIntervalSinceDate(before), 10);
    EXPECT_LT(before, later);
    // At most 10, since time passes between the two clock readings; a clock set back in between
    // would break this.
    EXPECT_LE(later.timeIntervalSinceNow(), 10);
}

}  // namespace
}  // namespace base
