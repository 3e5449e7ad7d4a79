// HTTP dates (RFC 1123, RFC 850 and asctime forms) to and from system time.
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base::netdetail {

// None for text in none of the forms, and for years before 1601; a date beyond what a time point
// holds (past 2262) gives the latest time point. A numeric zone after the time ("+0200") counts;
// a sign without a whole offset after it gives none.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text);
// Seconds since 1970, or `from` plus seconds, clamped to what a time point holds.
[[nodiscard]] std::chrono::system_clock::time_point timePointFromSeconds(long long seconds);
[[nodiscard]] std::chrono::system_clock::time_point timePointAfter(std::chrono::system_clock::time_point from,
                                                                   long long seconds);
[[nodiscard]] std::string formatHTTPDate(std::chrono::system_clock::time_point t);

}  // namespace base::netdetail
