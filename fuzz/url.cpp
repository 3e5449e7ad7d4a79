// URLs: parsed alone and against a base; a parsed URL prints to text that parses to the same URL.
#include "base/net/URL.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text(data, size);
    static const auto base = *base::URL::fromString("https://user@example.com:8443/a/b/c?q=1#f");
    for (const auto& url : {base::URL::fromString(text), base::URL::fromString(text, base)}) {
        if (!url) continue;
        const auto again = base::URL::fromString(url->absoluteString());
        if (!again || again->absoluteString() != url->absoluteString()) fuzz::fail("a URL's text does not parse back");
        (void)url->host();
        (void)url->percentEncodedPath();
    }
    return 0;
}
