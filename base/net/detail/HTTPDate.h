// HTTP dates (RFC 1123, RFC 850 and asctime forms) to and from system time.
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base::netdetail {

[[nodiscard]] std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text);
[[nodiscard]] std::string formatHTTPDate(std::chrono::system_clock::time_point t);

}  // namespace base::netdetail
