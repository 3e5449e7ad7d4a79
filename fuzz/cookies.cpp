// Set-Cookie fields and HTTP dates from a server: parsed against a host name and an IP address.
#include "base/net/HTTPCookieStorage.h"
#include "base/net/detail/HTTPDate.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text(data, size);
    static const auto host = *base::URL::fromString("http://www.example.com/a/b");
    static const auto address = *base::URL::fromString("http://127.0.0.1/");
    for (const auto& url : {host, address}) {
        if (auto cookie = base::HTTPCookie::fromSetCookie(text, url)) (void)cookie->matches(url);
    }
    (void)base::netdetail::parseHTTPDate(text);
    return 0;
}
