// What the HTTP operation manager and the HTTP session manager share: their base URL, paths resolved
// against it, and a failure told later when a request cannot be made. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/net/URLRequest.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/Error.h"

// baseURL with a slash after a non-empty path: without it a relative path would replace the base
// URL's last segment.
[[nodiscard]] std::optional<base::URL> HNDirectoryBaseURL(std::optional<base::URL> baseURL);

// URLString resolved against baseURL when there is one; the string as it stands when it is no URL.
[[nodiscard]] std::string HNAbsoluteURLString(std::string_view URLString, const std::optional<base::URL>& baseURL);

// Calls failure(nullptr, error) later on queue, or on the main queue when queue is null; nothing
// without a failure.
template <class Failure>
void HNFailLater(const Failure& failure, const base::Error& error, const base::Ref<base::DispatchQueue>& queue) {
    if (!failure) return;
    (queue ? queue.get() : base::DispatchQueue::main())->async([failure, error] { failure(nullptr, error); });
}

// The request make(&error) builds; when it cannot (an error, or no request), failure hears the error
// later on queue as in HNFailLater and the result is empty.
template <class Make, class Failure>
[[nodiscard]] std::optional<base::URLRequest> HNRequestOrFailLater(Make&& make, const Failure& failure,
                                                                   const base::Ref<base::DispatchQueue>& queue) {
    base::Error error;
    std::optional<base::URLRequest> request = make(&error);
    if (!error && request) return request;
    HNFailLater(failure, error, queue);
    return std::nullopt;
}
