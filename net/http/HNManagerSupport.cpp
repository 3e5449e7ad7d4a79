/*
 * Posts notifications through the main queue and makes URL strings absolute. A base URL is passed
 * through HNDirectoryBaseURL first, so that HNAbsoluteURLString keeps its last segment when
 * resolving a relative path.
 */
#include "net/http/HNManagerSupport.h"

#include <utility>

#include "base/core/NotificationCenter.h"

void HNPostNotificationOnMain(std::string_view name, base::Ref<base::Object> object, base::Value userInfo) {
    if (!base::NotificationCenter::defaultCenter()->hasObservers(name, object.get())) return;
    // The lambda owns a copy of the name, as the caller's view may be gone when it runs.
    base::DispatchQueue::main()->async([name = std::string(name), object, userInfo] {
        base::NotificationCenter::defaultCenter()->postNotificationName(name, object.get(), userInfo);
    });
}

std::optional<base::URL> HNDirectoryBaseURL(std::optional<base::URL> baseURL) {
    if (baseURL && !baseURL->percentEncodedPath().empty() && !baseURL->absoluteString().ends_with("/"))
        baseURL = baseURL->URLByAppendingPathComponent("");
    return baseURL;
}

std::string HNAbsoluteURLString(std::string_view URLString, const std::optional<base::URL>& baseURL) {
    std::optional<base::URL> url =
        baseURL ? base::URL::fromString(URLString, *baseURL) : base::URL::fromString(URLString);
    return url ? url->absoluteString() : std::string(URLString);
}
