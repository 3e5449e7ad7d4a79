#include "net/http/HNManagerSupport.h"

#include <utility>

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
