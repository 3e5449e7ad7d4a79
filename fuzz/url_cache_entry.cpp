// A cached response read back from the disk cache (its stored headers, body and age), then checked
// for freshness and for the validators a revalidation would send. An entry that does not read is
// removed and counts as absent.
#include <filesystem>
#include <fstream>

#include "base/net/URLCache.h"
#include "base/text/Digest.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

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
    } else if (fs::exists(file)) {
        fuzz::fail("an unreadable entry left in place");
    }
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
