#include "base/net/detail/HTTPDate.h"

#include <ctime>

namespace base::netdetail {

std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text) {
    std::string s(text);
    // Cookie dates often use dashes ("Wed, 09-Jun-2021 10:18:14 GMT").
    static const char* const kFormats[] = {"%a, %d %b %Y %H:%M:%S", "%A, %d-%b-%y %H:%M:%S",
                                           "%a, %d-%b-%Y %H:%M:%S", "%a %b %d %H:%M:%S %Y"};
    for (const char* format : kFormats) {
        std::tm tm{};
        const char* end = strptime(s.c_str(), format, &tm);
        if (!end) continue;
        time_t t = timegm(&tm);
        if (t == static_cast<time_t>(-1)) continue;
        return std::chrono::system_clock::from_time_t(t);
    }
    return std::nullopt;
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
