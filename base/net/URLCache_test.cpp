/*
 * Checks the cache's HTTP rules and its storage, the rules against a fixed reading of the clock
 * and the storage against real folders under the temporary directory. The rule tests build entries
 * with cached() and pass `now` in, so the time a test takes to run cannot change an answer. The
 * storage tests learn what is on disk by opening a second URLCache over the same folder: its
 * memory starts empty, so a hit there can come from nowhere but a file. Each of these tests has a
 * folder name of its own and clears it before use and at the end, since entries left by an earlier
 * run would be found again.
 */
#include "base/net/URLCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs/Directories.h"
#include "base/net/detail/HTTPDate.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

Ref<CachedURLResponse> cached(HTTPHeaders headers, std::string body = "body", Clock::time_point stored = Clock::now()) {
    auto response = make<HTTPURLResponse>(*URL::fromString("http://h/x"), 200, "1.1", std::move(headers));
    return make<CachedURLResponse>(response, Data(body.begin(), body.end()), URLCacheStoragePolicy::Allowed, stored);
}

TEST(URLCache, FreshnessFollowsTheHeaders) {
    auto now = Clock::now();
    // A moment s seconds before the one `now` that the whole table shares.
    auto ago = [&](int s) { return now - std::chrono::seconds(s); };
    // Serves as the Date of answers that were also stored 100 seconds ago, so that the header and
    // the stored time agree on the age.
    std::string date = netdetail::formatHTTPDate(ago(100));
    struct Case {
        const char* name;
        HTTPHeaders headers;
        Clock::time_point stored;
        bool fresh;
    };
    // Each row gives the fields, the stored time and the verdict at `now`. "Age counts" adds the
    // age the answer arrived with to the time spent here: 55 + 10 = 65 seconds, past the 60
    // allowed. "Expires ahead" takes Expires minus Date as the lifetime, 300 seconds against an
    // age of 100. In the heuristic row Last-Modified lies 99,900 seconds before Date, so a tenth
    // of that, the fraction RFC 9111 mentions, would give 9,990 seconds; the row itself passes
    // with far smaller fractions too. An Expires that is no date counts as already past.
    const Case cases[] = {
        {"max-age not reached", {{"Cache-Control", "max-age=60"}}, ago(10), true},
        {"max-age passed", {{"Cache-Control", "max-age=60"}}, ago(61), false},
        {"Age counts", {{"Cache-Control", "max-age=60"}, {"Age", "55"}}, ago(10), false},
        {"no-cache", {{"Cache-Control", "no-cache, max-age=600"}}, now, false},
        {"Expires ahead", {{"Date", date}, {"Expires", netdetail::formatHTTPDate(ago(100) + std::chrono::seconds(300))}}, ago(100), true},
        {"Expires invalid", {{"Expires", "0"}}, now, false},
        {"heuristic from Last-Modified", {{"Date", date}, {"Last-Modified", netdetail::formatHTTPDate(ago(100000))}}, ago(100), true},
        {"nothing to go by", {}, now, false},
        // Dates at the clock's two ends are further apart than it counts in nanoseconds.
        {"Expires at the clock's end", {{"Date", "Mon, 01 Jan 1601 00:00:00 GMT"}, {"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}}, now, true},
        {"Last-Modified at the clock's start", {{"Date", "Fri, 31 Dec 9999 23:59:59 GMT"}, {"Last-Modified", "Mon, 01 Jan 1601 00:00:00 GMT"}}, now, true},
    };
    // The row's name is printed on failure, because the line number is the same for all rows.
    for (const auto& c : cases) EXPECT_EQ(URLCache::isFresh(*cached(c.headers, "b", c.stored), now), c.fresh) << c.name;

    URLRequest get(URL::fromString("http://h/x"));
    URLRequest post = get;
    post.setHTTPMethod("POST");
    // An answer with no caching fields may be stored even though the table above calls it stale:
    // storing and using without asking are separate questions.
    EXPECT_TRUE(URLCache::isStorable(get, *cached({})->response()));
    EXPECT_FALSE(URLCache::isStorable(post, *cached({})->response()));
    // The directive has to be found inside a comma-separated list, not just as the whole field
    // value.
    EXPECT_FALSE(URLCache::isStorable(get, *cached({{"Cache-Control", "private, no-store"}})->response()));
    // Both validators are expected together, one request field for the ETag and one for the
    // Last-Modified date.
    EXPECT_EQ(URLCache::validators(*cached({{"ETag", "\"e\""}, {"Last-Modified", date}})).fields().size(), 2u);
}

// A 304 updates the stored answer's fields, but not those that describe the body as it was stored, and
// gives it the 304's own age.
TEST(URLCache, ARefreshedAnswerTakesTheFieldsOfThe304) {
    // One reading serves for the stored time, the refresh and the checks, so the margins of ten
    // seconds below are exact.
    const auto now = Clock::now();
    const auto stored = cached({{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Encoding", "gzip"},
                                {"Content-Length", "40"}, {"Cache-Control", "max-age=60"}, {"ETag", "\"1\""},
                                {"Date", netdetail::formatHTTPDate(now - std::chrono::hours(2))}, {"Age", "30"},
                                {"X-Kept", "old"}},
                               "stored", now - std::chrono::hours(2));
    // The entry must be stale first, 2 hours old against a max-age of 60 seconds, or the freshness
    // seen after the refresh would prove nothing.
    ASSERT_FALSE(URLCache::isFresh(*stored, now));
    const HTTPURLResponse notModified(*URL::fromString("http://h/x"), 304, "1.1",
                                      {{"Cache-Control", "max-age=600"}, {"Content-Type", "text/html"},
                                       {"Content-Length", "0"}, {"Connection", "keep-alive"}, {"X-New", "new"}});
    const auto refreshed = URLCache::refreshed(*stored, notModified, now);
    EXPECT_EQ(std::string(refreshed->data().begin(), refreshed->data().end()), "stored");
    EXPECT_EQ(refreshed->storedAt(), now);
    // The margin also shows that the old age fields are gone: with the stored Age of 30 still
    // counted, the age here would be 590 + 30 = 620 seconds, past the new max-age of 600. The old
    // Date, two hours back, would make it older still.
    EXPECT_TRUE(URLCache::isFresh(*refreshed, now + std::chrono::seconds(590)));
    EXPECT_FALSE(URLCache::isFresh(*refreshed, now + std::chrono::seconds(610)));
    auto* http = dynamic_cast<HTTPURLResponse*>(refreshed->response().get());
    ASSERT_TRUE(http);
    // The caller asked for the resource, so it must see the stored 200 and not the 304 that
    // confirmed it.
    EXPECT_EQ(http->statusCode(), 200);
    // An empty value means that the field must be absent. Date and Age disappear because this 304
    // carries neither, and Connection because it concerns one connection only. Content-Length
    // stays 40 and Content-Type stays text/plain although the 304 names others, since the body is
    // still the stored one.
    const std::pair<const char*, std::optional<std::string>> fields[] = {
        {"Content-Type", "text/plain; charset=utf-8"}, {"Content-Encoding", "gzip"}, {"Content-Length", "40"},
        {"Cache-Control", "max-age=600"}, {"ETag", "\"1\""}, {"Date", std::nullopt}, {"Age", std::nullopt},
        {"Connection", std::nullopt}, {"X-Kept", "old"}, {"X-New", "new"},
    };
    for (const auto& [name, value] : fields) EXPECT_EQ(http->valueForHTTPHeaderField(name), value) << name;
}

TEST(URLCache, DiskEntriesOutliveTheObjectAndBadOnesCountAsAbsent) {
    fs::path folder = temporaryDirectory() / "urlcache-test";
    // Without this, a file from an interrupted run could satisfy the lookups below.
    fs::remove_all(folder);
    URLRequest request(URL::fromString("http://h/x"));
    {
        // The inner scope drops this cache before the folder is opened again, so the later hit
        // cannot come from its memory.
        auto cache = make<URLCache>(1 << 20, 1 << 20, folder.string());
        cache->storeCachedResponse(cached({{"ETag", "\"1\""}, {"Content-Type", "text/plain; charset=utf-8"}}, "stored"), request);
        EXPECT_GT(cache->currentDiskUsage(), 0u);
    }
    auto reopened = make<URLCache>(1 << 20, 1 << 20, folder.string());
    auto hit = reopened->cachedResponseForRequest(request);
    ASSERT_TRUE(hit);
    EXPECT_EQ(std::string(hit->data().begin(), hit->data().end()), "stored");
    auto* http = dynamic_cast<HTTPURLResponse*>(hit->response().get());
    ASSERT_TRUE(http);
    // Asked for in lower case though stored as "ETag": field names must match without regard to
    // case after the trip through the file as well.
    EXPECT_EQ(http->valueForHTTPHeaderField("etag"), "\"1\"");
    EXPECT_EQ(http->textEncodingName(), "utf-8");

    // Truncating and rewriting keeps the file names, so the next lookup finds a file for its key
    // and has to reject it by its content.
    for (const auto& entry : fs::directory_iterator(folder)) std::ofstream(entry.path(), std::ios::trunc) << "garbage";
    auto broken = make<URLCache>(1 << 20, 1 << 20, folder.string());
    EXPECT_FALSE(broken->cachedResponseForRequest(request));
    EXPECT_EQ(broken->currentDiskUsage(), 0u);  // the bad entry was removed

    // Memory: the least recently used goes first.
    auto small = make<URLCache>(10, 0, std::nullopt);
    // The bodies are five bytes each and the capacity is ten, so two entries fit exactly and a
    // third pushes one out. With no disk path, an evicted entry has nowhere to come back from.
    URLRequest a(URL::fromString("http://h/a")), b(URL::fromString("http://h/b"));
    small->storeCachedResponse(cached({}, "12345"), a);
    small->storeCachedResponse(cached({}, "67890"), b);
    // This lookup is also a step of the test: it makes a the most recently used. Without it a
    // would be the oldest when c arrives, and a would go instead of b.
    EXPECT_TRUE(small->cachedResponseForRequest(a));
    small->storeCachedResponse(cached({}, "abcde"), URLRequest(URL::fromString("http://h/c")));
    EXPECT_TRUE(small->cachedResponseForRequest(a));
    EXPECT_FALSE(small->cachedResponseForRequest(b));
    fs::remove_all(folder);
}

// A new answer that is not written to disk (kept in memory only, larger than one entry may be there, or its
// write failed) still replaces the older one stored on disk: that one must not come back, in this launch or the next.
TEST(URLCache, AnAnswerNotWrittenToDiskReplacesTheOneStoredThere) {
    const fs::path folder = temporaryDirectory() / "urlcache-replace-test";
    URLRequest request(URL::fromString("http://h/x"));
    struct Case {
        const char* name;
        size_t memoryCapacity;
        std::string body;
        URLCacheStoragePolicy policy;
        bool writeFails;
    };
    // In each row the second answer misses the disk for a different reason. The 200-byte body also
    // exceeds the 16 bytes of memory, so that answer may be kept nowhere at all, and the old one
    // must still go.
    const Case cases[] = {
        {"in memory only", 1 << 20, "new", URLCacheStoragePolicy::AllowedInMemoryOnly, false},
        {"too large for the disk and for memory", 16, std::string(200, 'n'), URLCacheStoragePolicy::Allowed, false},
        {"write failed", 1 << 20, "new", URLCacheStoragePolicy::Allowed, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        auto cache = make<URLCache>(c.memoryCapacity, 2000, folder.string());
        cache->storeCachedResponse(cached({}, "old"), request);
        if (c.writeFails) {
            // A directory with content where the entry's temporary file goes: no file can be made there.
            const fs::path stored = fs::directory_iterator(folder)->path();
            // The inner directory matters: an empty one could simply be removed and replaced, as
            // the next test expects.
            fs::create_directories(fs::path(stored.string() + ".tmp") / "inside");
        }
        // Built by hand because cached() fixes the policy to Allowed.
        auto response = make<HTTPURLResponse>(*URL::fromString("http://h/x"), 200, "1.1", HTTPHeaders{});
        cache->storeCachedResponse(make<CachedURLResponse>(response, Data(c.body.begin(), c.body.end()), c.policy), request);
        // The first reader stands for this launch and may answer from memory; the second is
        // created after the store, over the same folder, and stands for the next launch.
        for (const Ref<URLCache>& reader : {cache, make<URLCache>(c.memoryCapacity, 2000, folder.string())}) {
            const Ref<CachedURLResponse> hit = reader->cachedResponseForRequest(request);
            // A miss is as good as the new body here; what fails the test is the old body.
            EXPECT_TRUE(!hit || std::string(hit->data().begin(), hit->data().end()) == c.body) << c.name;
        }
    }
    fs::remove_all(folder);
}

// An empty directory standing where an entry or its temporary goes (left by a tool or another program) reads as no
// entry, and the next answer stored for the request takes its place on disk.
TEST(URLCache, AnEmptyDirectoryInPlaceOfAnEntryIsReplacedByTheNextAnswer) {
    const fs::path folder = temporaryDirectory() / "urlcache-directory-test";
    URLRequest request(URL::fromString("http://h/x"));
    // The empty suffix puts the directory at the entry's own path, the other one at the path of
    // its temporary.
    for (const char* suffix : {"", ".tmp"}) {
        fs::remove_all(folder);
        make<URLCache>(1 << 20, 2000, folder.string())->storeCachedResponse(cached({}, "old"), request);
        // The folder holds one file at this point, so its first item is the entry; the test need
        // not know how names are made from requests.
        const fs::path entry = fs::directory_iterator(folder)->path();
        fs::remove(entry);
        fs::create_directory(entry.string() + suffix);

        auto cache = make<URLCache>(1 << 20, 2000, folder.string());
        EXPECT_FALSE(cache->cachedResponseForRequest(request)) << suffix;
        cache->storeCachedResponse(cached({}, "new"), request);
        // Read through a new cache, because the one that stored the answer could serve it from
        // memory even if the write had failed.
        const Ref<CachedURLResponse> hit = make<URLCache>(1 << 20, 2000, folder.string())->cachedResponseForRequest(request);
        ASSERT_TRUE(hit) << suffix;
        EXPECT_EQ(std::string(hit->data().begin(), hit->data().end()), "new");
    }
    fs::remove_all(folder);
}

// A removed answer is gone from memory and from disk: neither this cache nor the next one over its folder finds it.
TEST(URLCache, ARemovedAnswerDoesNotComeBackFromDisk) {
    const fs::path folder = temporaryDirectory() / "urlcache-remove-test";
    fs::remove_all(folder);
    URLRequest request(URL::fromString("http://h/x"));
    auto cache = make<URLCache>(1 << 20, 2000, folder.string());
    cache->storeCachedResponse(cached({}, "old"), request);
    cache->removeCachedResponseForRequest(request);
    // This cache held the answer in memory and on disk, so a miss shows that both copies went; the
    // new cache below checks the folder alone.
    EXPECT_FALSE(cache->cachedResponseForRequest(request));
    EXPECT_FALSE(make<URLCache>(1 << 20, 2000, folder.string())->cachedResponseForRequest(request));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace base
