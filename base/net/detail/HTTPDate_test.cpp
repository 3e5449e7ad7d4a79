#include "base/net/detail/HTTPDate.h"

#include <gtest/gtest.h>

#include <optional>

namespace base::netdetail {
namespace {

std::optional<long long> secondsOf(std::string_view text) {
    const auto t = parseHTTPDate(text);
    if (!t) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
}

// Some servers write the zone as a numeric offset, as mail dates do, in place of "GMT" or after it:
// the offset counts, so such a date is not read hours off.
TEST(HTTPDate, ReadsTheZoneOffsetSomeServersWrite) {
    constexpr long long tenUTC = 1772359200;  // 2026-03-01 10:00:00 UTC
    struct Case {
        const char* text;
        std::optional<long long> seconds;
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
        {"Sun, 01 Mar 26 10:00:00 GMT", tenUTC},  // two-digit years, as in the dashed form
        {"Thu, 01 Jan 70 00:00:00 GMT", 0},
        {"Sun, 01 Mar 0026 10:00:00 GMT", std::nullopt},
        {"Sun Mar  1 10:00:00 2026", tenUTC},
        {"Sun, 01 Mar 2026 12:00:00 GMT+0200", tenUTC},
        {"Sun, 01 Mar 2026 04:30:00 gmt-05:30", tenUTC},
        {"Sun, 01 Mar 2026 12:00:00 UTC+0200", tenUTC},
        {"Sun, 01 Mar 2026 10:00:00 GMT (UTC)", tenUTC},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},  // a date, though the system's conversion gives -1 for failures
        // A sign without a whole offset after it tells no time.
        {"Sun, 01 Mar 2026 12:00:00 +02", std::nullopt},
        {"Sun, 01 Mar 2026 12:00:00 GMT+2", std::nullopt},
        {"Sun, 01 Mar 2026 12:00:00 +2400", std::nullopt},
        {"Sun, 01 Mar 2026 12:00:00 -0260", std::nullopt},
        {"2026-03-01T10:00:00+02:00", std::nullopt},
    };
    for (const Case& c : table) EXPECT_EQ(secondsOf(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace base::netdetail
