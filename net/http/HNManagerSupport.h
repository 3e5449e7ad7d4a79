// What the HTTP operation manager and the HTTP session manager share: their base URL, paths resolved
// against it, a failure told later when a request cannot be made, and their notifications posted on
// main. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/net/URLError.h"
#include "base/net/URLRequest.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/Error.h"
#include "base/value/Value.h"
#include "net/http/HNHTTPRequestSerializer.h"

// Posts name with object and userInfo on the main queue. Nothing when nobody observes it then: the hop
// would only wake the main thread to tell no one.
void HNPostNotificationOnMain(std::string_view name, base::Ref<base::Object> object, base::Value userInfo = {});

// baseURL with a slash after a non-empty path: without it a relative path would replace the base
// URL's last segment.
[[nodiscard]] std::optional<base::URL> HNDirectoryBaseURL(std::optional<base::URL> baseURL);

// URLString resolved against baseURL when there is one; the string as it stands when it is no URL.
[[nodiscard]] std::string HNAbsoluteURLString(std::string_view URLString, const std::optional<base::URL>& baseURL);

// The request manager's serializer makes for method and URLString resolved against the manager's
// base URL (a multipart one when multipartBody is given); when it cannot (an error, or no request),
// failure hears the error later on the manager's completion queue (main when none) and the result
// is empty. A serializer that gives no request and no reason is told as a bad URL. Manager: either
// HTTP manager.
template <class Manager, class Failure>
[[nodiscard]] std::optional<base::URLRequest> HNRequestOrFailLater(
    const Manager& manager, std::string_view method, std::string_view URLString, const base::Value& parameters,
    const Failure& failure, const HNHTTPRequestSerializer::ConstructingBody* multipartBody = nullptr) {
    const std::string absolute = HNAbsoluteURLString(URLString, manager.baseURL());
    const auto serializer = manager.requestSerializer();
    base::Error error;
    std::optional<base::URLRequest> request =
        multipartBody ? serializer->multipartFormRequestWithMethod(method, absolute, parameters, *multipartBody, &error)
                      : serializer->requestWithMethod(method, absolute, parameters, &error);
    if (!error && request) return request;
    if (!error) error = base::makeURLError(base::NSURLErrorBadURL, base::URL::fromString(absolute));
    if (failure) {
        const base::Ref<base::DispatchQueue> queue = manager.completionQueue();
        (queue ? queue.get() : base::DispatchQueue::main())->async([failure, error] { failure(nullptr, error); });
    }
    return std::nullopt;
}
