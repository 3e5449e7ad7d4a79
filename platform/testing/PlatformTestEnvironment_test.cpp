/*
 * Checks that the shared URL cache follows the test home from one environment to the next. The
 * test stores a response under two homes in turn and looks at the folders on disk.
 */
#include "platform/testing/PlatformTestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/net/URLCache.h"

namespace platformtest {
namespace {

namespace fs = std::filesystem;

// Stores one response through the shared URL cache, as a session of the kits would.
void storeThroughTheSharedCache() {
    const base::URLRequest request(base::URL::fromString("http://h/settings"));
    // The max-age header makes the response fresh for a minute, hence worth storing.
    auto response = base::make<base::HTTPURLResponse>(*base::URL::fromString("http://h/settings"), 200, "1.1",
                                                      base::HTTPHeaders{{"Cache-Control", "max-age=60"}});
    base::URLCache::sharedURLCache()->storeCachedResponse(base::make<base::CachedURLResponse>(response, base::Data{'b'}),
                                                         request);
}

bool holdsEntries(const fs::path& home) {
    const fs::path folder = home / "Library" / "Caches" / "URLCache";
    // Existence is tested first because is_empty throws for a missing path.
    return fs::exists(folder) && !fs::is_empty(folder);
}

TEST(PlatformTestEnvironment, EachHomeGetsASharedURLCacheOfItsOwn) {
    fs::path firstHome;
    {
        PlatformTestEnvironment env;
        firstHome = env.home();
        storeThroughTheSharedCache();
        EXPECT_TRUE(holdsEntries(env.home()));
    }
    // Without this precondition the last check would prove nothing.
    ASSERT_FALSE(fs::exists(firstHome));
    PlatformTestEnvironment env;
    storeThroughTheSharedCache();
    EXPECT_TRUE(holdsEntries(env.home()));
    EXPECT_FALSE(fs::exists(firstHome)) << "the cache of the first home wrote into it after it was removed";
}

}  // namespace
}  // namespace platformtest
