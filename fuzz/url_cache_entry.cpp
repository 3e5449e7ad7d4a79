// A cached response read back from the disk cache (its stored headers, body and age), then checked
// for freshness and for the validators a revalidation would send, and stored again: what a cache of
// its own reads back is the same entry. So is the entry a 304 made current, which is fresh for the
// 304's max-age. An entry that does not read is removed and counts as absent.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/net/URLCache.h"
#include "base/text/Digest.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

bool sameResponse(const base::URLResponse& a, const base::URLResponse& b) {
    const auto* httpA = dynamic_cast<const base::HTTPURLResponse*>(&a);
    const auto* httpB = dynamic_cast<const base::HTTPURLResponse*>(&b);
    if (!httpA || !httpB) {
        return !httpA && !httpB && a.MIMEType() == b.MIMEType() && a.expectedContentLength() == b.expectedContentLength() &&
               a.textEncodingName().value_or("") == b.textEncodingName().value_or("");
    }
    return httpA->statusCode() == httpB->statusCode() && httpA->HTTPVersion() == httpB->HTTPVersion() &&
           httpA->allHeaderFields().fields() == httpB->allHeaderFields().fields();
}

void checkStoredAgain(const base::Ref<base::CachedURLResponse>& cached, const base::URLRequest& request) {
    const std::string again = (fuzz::scratchFolder() / "again").string();
    constexpr size_t kCapacity = 1u << 20;
    base::make<base::URLCache>(kCapacity, kCapacity, again)->storeCachedResponse(cached, request);
    // Bodies past a twentieth of the disk are kept in memory only.
    if (cached->data().size() > kCapacity / 20) return;
    const auto back = base::make<base::URLCache>(kCapacity, kCapacity, again)->cachedResponseForRequest(request);
    if (!back) fuzz::fail("an entry stored again does not read back");
    if (back->data() != cached->data() || back->storedAt() != cached->storedAt() ||
        !sameResponse(*back->response(), *cached->response())) {
        fuzz::fail("an entry stored again reads back otherwise");
    }
}

// The entry as a 304 that answered its revalidation leaves it.
void checkRevalidated(const base::CachedURLResponse& cached, const base::URLRequest& request) {
    const auto notModified = base::make<base::HTTPURLResponse>(
        *request.url(), 304, "HTTP/1.1",
        base::HTTPHeaders{{"Cache-Control", "max-age=60"}, {"ETag", "\"v2\""}, {"Content-Length", "0"}});
    // Whole milliseconds, as the disk keeps the time an entry was stored.
    const std::chrono::system_clock::time_point now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const auto current = base::URLCache::refreshed(cached, *notModified, now);
    if (current->data() != cached.data()) fuzz::fail("a revalidated entry lost its body");
    if (!base::URLCache::isFresh(*current, now)) fuzz::fail("an entry just revalidated for a minute is stale");
    checkStoredAgain(current, request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& folder = fuzz::scratchFolder();
    static const std::string address = "http://example.com/a";
    const std::string file = (folder / base::sha256Hex(address)).string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto cache = base::make<base::URLCache>(1u << 20, 1u << 20, folder.string());
    const base::URLRequest request(base::URL::fromString(address));
    if (auto cached = cache->cachedResponseForRequest(request)) {
        (void)base::URLCache::isFresh(*cached);
        (void)base::URLCache::validators(*cached);
        (void)base::URLCache::isStorable(request, *cached->response());
        checkStoredAgain(cached, request);
        checkRevalidated(*cached, request);
    } else if (fs::exists(file)) {
        fuzz::fail("an unreadable entry left in place");
    }
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
