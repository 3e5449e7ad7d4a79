/*
 * Holds the URLRequest members that are more than plain accessors, chiefly the two body setters
 * that keep bytes and stream from being set together.
 */
#include "base/net/URLRequest.h"

namespace base {

URLRequest::URLRequest(std::optional<URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : _url(std::move(url)), _timeout(timeoutInterval), _cachePolicy(cachePolicy) {}

void URLRequest::setHTTPBody(std::optional<Data> body) {
    _body = body ? std::make_shared<const Data>(std::move(*body)) : nullptr;
    // Passing nullopt leaves a stream in place; zero-length data still counts as a body.
    if (_body) _bodyStream.reset();
}

void URLRequest::setHTTPBodyStream(Ref<InputStream> stream) {
    _bodyStream = std::move(stream);
    if (_bodyStream) _body.reset();
}

std::string URLRequest::description() const {
    return "<URLRequest: " + _method + " " + (_url ? _url->absoluteString() : std::string("(null)")) + ">";
}

}  // namespace base
