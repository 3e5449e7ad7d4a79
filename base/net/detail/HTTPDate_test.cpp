#include "base/net/detail/HTTPDate.h"

#include <gtest/gtest.h>

namespace base::netdetail {
namespace {

long long secondsOf(std::string_view text) {
    const auto t = parseHTTPDate(text);
    return t ? std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count() : -1;
}

// Some servers write the zone as a numeric offset, as mail dates do, in place of "GMT" or after it:
// the offset counts, so such a date is not read hours off.
TEST(HTTPDate, ReadsTheZoneOffsetSomeServersWrite) {
    constexpr long long tenUTC = 1772359200;  // 2026-03-01 10:00:00 UTC
    struct Case {
        const char* text;
        long long seconds;
    };
    const Case table[] = {
        {"Sun, 01 Mar 2026 10:00:00 GMT", tenUTC},
        {"Sun, 01 Mar 2026 10:00:00", tenUTC},
        {"Sun, 01 Mar 2026 10:00:00 +0000", tenUTC},
        {"Sun, 01 Mar 2026 12:00:00 +0200", tenUTC},
        {"Sun, 01 Mar 2026 04:30:00 -0530", tenUTC},
        {"Sun, 01 Mar 2026 12:00:00 +02:00", tenUTC},
        {"Sunday, 01-Mar-26 12:00:00 +0200", tenUTC},
        {"Sun, 01-Mar-2026 12:00:00 +0200", tenUTC},
        {"Sun Mar  1 10:00:00 2026", tenUTC},
        {"Sun, 01 Mar 2026 12:00:00 GMT+0200", tenUTC},
        {"Sun, 01 Mar 2026 04:30:00 gmt-05:30", tenUTC},
        {"Sun, 01 Mar 2026 12:00:00 UTC+0200", tenUTC},
        {"Sun, 01 Mar 2026 10:00:00 GMT (UTC)", tenUTC},
        // A sign without a whole offset after it tells no time.
        {"Sun, 01 Mar 2026 12:00:00 +02", -1},
        {"Sun, 01 Mar 2026 12:00:00 GMT+2", -1},
        {"Sun, 01 Mar 2026 12:00:00 +2400", -1},
        {"Sun, 01 Mar 2026 12:00:00 -0260", -1},
        {"2026-03-01T10:00:00+02:00", -1},
    };
    for (const Case& c : table) EXPECT_EQ(secondsOf(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace base::netdetail
