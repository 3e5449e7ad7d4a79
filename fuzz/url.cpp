// URLs: parsed alone and against two bases (one with a path, one without, as a redirect from a bare host
// resolves); a parsed URL prints to text that parses back to the same components, and a resolved one
// resolves to itself against its base again. What a redirect and the caches read of one is read too.
#include <tuple>

#include "base/net/URL.h"
#include "fuzz/FuzzSupport.h"

namespace {

auto components(const base::URL& url) {
    return std::tuple(url.scheme(), url.user(), url.password(), url.hasAuthority(), url.host(), url.port(),
                      url.percentEncodedPath(), url.query(), url.fragment());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text(data, size);
    static const auto withPath = *base::URL::fromString("https://user@example.com:8443/a/b/c?q=1#f");
    static const auto bare = *base::URL::fromString("http://example.com");
    const base::URL* bases[] = {nullptr, &withPath, &bare};
    for (const base::URL* base : bases) {
        const auto url = base ? base::URL::fromString(text, *base) : base::URL::fromString(text);
        if (!url) continue;
        if (base) {
            const auto resolvedAgain = base::URL::fromString(url->absoluteString(), *base);
            if (!resolvedAgain || resolvedAgain->absoluteString() != url->absoluteString())
                fuzz::fail("a resolved URL resolves to another against its base");
        }
        const auto again = base::URL::fromString(url->absoluteString());
        if (!again || again->absoluteString() != url->absoluteString()) fuzz::fail("a URL's text does not parse back");
        if (components(*again) != components(*url)) fuzz::fail("a URL's text parses back to other components");
        (void)url->path();
        (void)url->requestTarget();
        (void)url->pathExtension();
        (void)url->effectivePort();
        (void)url->absoluteStringWithoutFragment();
        (void)url->URLByAppendingPathComponent(url->lastPathComponent());
    }
    return 0;
}
