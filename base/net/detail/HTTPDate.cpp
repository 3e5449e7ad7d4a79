#include "base/net/detail/HTTPDate.h"

#include <strings.h>

#include <cctype>
#include <ctime>

#include "base/value/Calendar.h"

namespace base::netdetail {

namespace {

// Seconds east of UTC in the zone after a date's time: some servers write a numeric offset
// ("+0200", as mail dates have it) where "GMT" belongs, or after it ("GMT+0200", as script dates
// have it). Zero for any other zone text; nothing for a sign without a whole offset after it, which
// tells no time.
std::optional<long> zoneOffset(const char* rest) {
    while (*rest == ' ') ++rest;
    const bool named = strncasecmp(rest, "GMT", 3) == 0 || strncasecmp(rest, "UTC", 3) == 0;
    if (named && (rest[3] == '+' || rest[3] == '-')) rest += 3;
    if (*rest != '+' && *rest != '-') return 0;
    const long sign = *rest == '-' ? -1 : 1;
    ++rest;
    auto twoDigits = [&rest]() -> std::optional<long> {
        if (!std::isdigit(static_cast<unsigned char>(rest[0])) || !std::isdigit(static_cast<unsigned char>(rest[1]))) {
            return std::nullopt;
        }
        const long value = (rest[0] - '0') * 10 + (rest[1] - '0');
        rest += 2;
        return value;
    };
    const std::optional<long> hours = twoDigits();
    if (hours && *rest == ':') ++rest;
    const std::optional<long> minutes = hours ? twoDigits() : std::nullopt;
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text) {
    std::string s(text);
    // Cookie dates often use dashes ("Wed, 09-Jun-2021 10:18:14 GMT"), and old servers two-digit years
    // in either form ("Thu, 01 Jan 70 00:00:00 GMT" to delete a cookie). A two-digit form comes before
    // its four-digit twin, which would read "70" as the year 70; a four-digit year fails the two-digit
    // form, as the hour would then start inside the year.
    static const char* const kFormats[] = {"%a, %d %b %y %H:%M:%S", "%a, %d %b %Y %H:%M:%S",
                                           "%A, %d-%b-%y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S",
                                           "%a %b %d %H:%M:%S %Y"};
    for (const char* format : kFormats) {
        std::tm tm{};
        const char* end = strptime(s.c_str(), format, &tm);
        if (!end) continue;
        // Years before 1601 are no dates a server means (and would not fit a time point).
        if (tm.tm_year + 1900 < 1601) return std::nullopt;
        const std::optional<long> offset = zoneOffset(end);
        if (!offset) return std::nullopt;
        // Counted here rather than by timegm, whose answer for a failure, -1, is also the second before 1970
        // (a date servers send to delete a cookie).
        const long long seconds = calendar::daysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon) + 1,
                                                          static_cast<unsigned>(tm.tm_mday)) * 86400LL +
                                  tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
        return timePointFromSeconds(seconds - *offset);
    }
    return std::nullopt;
}

std::chrono::system_clock::time_point timePointFromSeconds(long long seconds) {
    using namespace std::chrono;
    constexpr long long latest = duration_cast<std::chrono::seconds>(system_clock::time_point::max().time_since_epoch()).count();
    constexpr long long earliest = duration_cast<std::chrono::seconds>(system_clock::time_point::min().time_since_epoch()).count();
    if (seconds >= latest) return system_clock::time_point::max();
    if (seconds <= earliest) return system_clock::time_point::min();
    return system_clock::time_point(duration_cast<system_clock::duration>(std::chrono::seconds(seconds)));
}

std::chrono::system_clock::time_point timePointAfter(std::chrono::system_clock::time_point from, long long seconds) {
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(from.time_since_epoch()).count();
    long long sum = 0;
    if (__builtin_add_overflow(now, seconds, &sum)) {
        return seconds > 0 ? std::chrono::system_clock::time_point::max() : std::chrono::system_clock::time_point::min();
    }
    return timePointFromSeconds(sum);
}

std::string formatHTTPDate(std::chrono::system_clock::time_point t) {
    time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

}  // namespace base::netdetail
