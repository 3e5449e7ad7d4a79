/*
 * Builds the kinds of configuration and copies them. The constructor is private, so other code
 * gets its objects through these methods.
 */
#include "base/net/URLSessionConfiguration.h"

namespace base {

Ref<URLSessionConfiguration> URLSessionConfiguration::defaultSessionConfiguration() {
    auto c = Ref<URLSessionConfiguration>::adopt(new URLSessionConfiguration());
    c->_cache = Ref<base::URLCache>(URLCache::sharedURLCache());
    c->_cookies = Ref<base::HTTPCookieStorage>(HTTPCookieStorage::sharedHTTPCookieStorage());
    return c;
}

Ref<URLSessionConfiguration> URLSessionConfiguration::ephemeralSessionConfiguration() {
    auto c = Ref<URLSessionConfiguration>::adopt(new URLSessionConfiguration());
    c->_ephemeral = true;
    // 4u << 20 is 4 * 1,048,576 = 4,194,304.
    c->_cache = make<base::URLCache>(4u << 20, 0, std::nullopt);
    c->_cookies = HTTPCookieStorage::create();
    return c;
}

Ref<URLSessionConfiguration> URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(std::string identifier) {
    // Shares the cache and cookie store of the default kind; only the identifier differs.
    auto c = defaultSessionConfiguration();
    c->_identifier = std::move(identifier);
    return c;
}

// Copies field by field, so a new member must be added here or sessions, which run on a copy,
// would see its default. Cache and cookie store are shared with the copy, not duplicated.
Ref<URLSessionConfiguration> URLSessionConfiguration::copy() const {
    auto c = Ref<URLSessionConfiguration>::adopt(new URLSessionConfiguration());
    c->_identifier = _identifier;
    c->_ephemeral = _ephemeral;
    c->_headers = _headers;
    c->_requestTimeout = _requestTimeout;
    c->_resourceTimeout = _resourceTimeout;
    c->_maxPerHost = _maxPerHost;
    c->_cachePolicy = _cachePolicy;
    c->_cache = _cache;
    c->_cookies = _cookies;
    c->_setCookies = _setCookies;
    c->_cellular = _cellular;
    return c;
}

}  // namespace base
