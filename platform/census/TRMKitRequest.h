// Requests to the crash kit's servers carry the kit's identity in their headers. Any thread.
#pragma once

#include <optional>
#include <string>

#include "base/net/URL.h"
#include "base/net/URLRequest.h"

// A request by method to url that reloads ignoring the local cache, with "User-Agent", "Accept" (JSON),
// "Accept-Charset", the locale, the developer token (left out when none is configured), the kit's client
// identity and versions, and APIKey as "X-Tremor-API-Key" (left out when there is none).
[[nodiscard]] base::URLRequest TRMKitRequest(const base::URL& url, std::string method, double timeout,
                                             std::optional<std::string> APIKey);
