/*
 * Drives real prefetchers against a local HTTP server and checks the counts that reach the
 * progress block, the delegate and the completion. Callbacks come on the main queue, so a test
 * starts a list, turns the loop until a captured variable changes, and then checks what was
 * recorded. The downloader and its concurrency limit are shared by the whole process, so a test
 * that changes the limit affects those that run after it.
 */
#include "net/webimage/WIWebImagePrefetcher.h"

#include <gtest/gtest.h>

#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/OperationQueue.h"
#include "net/webimage/testing/WITestImages.h"
#include "net/webimage/testing/WITestLoad.h"

using base::testing::TestHTTPServer;
using base::testing::TestRoute;

namespace {

// Records the reports for later checks. Being a base::Object, it is held weakly by the prefetcher,
// so the test's own reference must keep it alive while the list runs.
struct Delegate : base::Object, WIWebImagePrefetcherDelegate {
    std::vector<std::pair<std::string, unsigned>> prefetched;  // path, finished count
    std::vector<std::pair<unsigned, unsigned>> finished;       // total, skipped
    void imagePrefetcherDidPrefetchURL(WIWebImagePrefetcher*, const base::URL& url, unsigned finishedCount,
                                       unsigned) override {
        prefetched.emplace_back(url.path(), finishedCount);
    }
    void imagePrefetcherDidFinishWithTotalCount(WIWebImagePrefetcher*, unsigned total, unsigned skipped) override {
        finished.emplace_back(total, skipped);
    }
};

}  // namespace

TEST(WIWebImagePrefetcher, LoadsThreeAtATimeAndCountsFailures) {
    TestHTTPServer server;
    // The delay applies to the four images alone; the 404 route added below answers without one.
    TestRoute slow{.body = witest::text(witest::png(2, 2)), .contentType = "image/png", .delay = 0.3};
    std::vector<base::URL> urls;
    for (int i = 0; i < 4; ++i) {
        server.route("/p" + std::to_string(i) + ".png", slow);
        urls.push_back(server.url("/p" + std::to_string(i) + ".png"));
    }
    server.route("/gone.png", TestRoute{.status = 404});
    // At index 1 the missing address belongs to the first batch (p0, gone, p1), so its failure has
    // to make room for p2 just as a success would.
    urls.insert(urls.begin() + 1, server.url("/gone.png"));

    auto prefetcher = base::make<WIWebImagePrefetcher>();
    EXPECT_EQ(prefetcher->maxConcurrentDownloads(), 3);
    EXPECT_EQ(prefetcher->options(), WIWebImageLoadLowPriority);
    auto delegate = base::make<Delegate>();
    prefetcher->setDelegate(delegate.get());
    std::vector<std::pair<unsigned, unsigned>> progress, completions;
    prefetcher->prefetchURLs(
        urls, [&](unsigned done, unsigned total) { progress.emplace_back(done, total); },
        [&](unsigned done, unsigned skipped) { completions.emplace_back(done, skipped); });
    // Read before the loop turns: further addresses start from the prefetcher's queue, so this
    // sees just the batch started inside prefetchURLs.
    EXPECT_EQ(prefetcher->requestedCount(), 3u) << "three loads start at once";

    ASSERT_TRUE(base::testing::turnUntil([&] { return !completions.empty(); }));
    ASSERT_TRUE(witest::loadsOver(*prefetcher->manager()));
    ASSERT_EQ(completions.size(), 1u);
    // The finished count includes the failure: 4 images and 1 missing address give 5 finished, 1
    // skipped.
    EXPECT_EQ(completions[0], std::make_pair(5u, 1u));
    ASSERT_EQ(progress.size(), 5u);
    // The count rises by one per answer, whichever address answers first, and the total stays at
    // the list size throughout.
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(progress[i], std::make_pair(i + 1, 5u));
    EXPECT_EQ(delegate->prefetched.size(), 5u);
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0], std::make_pair(4u, 1u)) << "a failure counts only as skipped";
    // One request per address, so the failed one was not asked for again.
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(prefetcher->finishedCount(), 5u);
    EXPECT_EQ(prefetcher->skippedCount(), 1u);
}

TEST(WIWebImagePrefetcher, EmptyListCompletesAtOnce) {
    auto prefetcher = base::make<WIWebImagePrefetcher>();
    int calls = 0;
    prefetcher->prefetchURLs({}, nullptr, [&](unsigned done, unsigned skipped) {
        ++calls;
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(skipped, 0u);
    });
    // Checked without turning the loop, which proves that the completion ran inside prefetchURLs,
    // and ran once.
    EXPECT_EQ(calls, 1);
}

TEST(WIWebImagePrefetcher, ANewListAbandonsTheRunningOne) {
    TestHTTPServer server;
    // The first download never ends by itself (a delay would, on a slow machine, before the new list comes).
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/slow.png", TestRoute{.body = witest::text(witest::png(2, 2)), .contentType = "image/png",
                                        .dripSize = 16, .holdAfterFirstPiece = gate});
    server.route("/quick.png", TestRoute{.body = witest::text(witest::png(2, 2)), .contentType = "image/png"});
    auto prefetcher = base::make<WIWebImagePrefetcher>();
    int oldCompletions = 0;
    std::vector<std::pair<unsigned, unsigned>> completions;
    prefetcher->prefetchURLs({server.url("/slow.png")}, nullptr, [&](unsigned, unsigned) { ++oldCompletions; });
    // Waits until the server has seen the request, so that the second list interrupts a download
    // under way and not one still to be sent.
    ASSERT_TRUE(base::testing::turnUntil([&] { return server.requests().size() == 1; }));
    prefetcher->prefetchURLs({server.url("/quick.png")}, nullptr,
                             [&](unsigned done, unsigned skipped) { completions.emplace_back(done, skipped); });
    ASSERT_TRUE(base::testing::turnUntil([&] { return !completions.empty(); }));
    gate->open();  // the rest goes to a download that was cancelled, or would end the old list here
    ASSERT_TRUE(witest::loadsOver(*prefetcher->manager()));
    // Starting a list replaces the stored completion, and the old one is dropped without being
    // called.
    EXPECT_EQ(oldCompletions, 0);
    ASSERT_EQ(completions.size(), 1u);
    // The cancelled download shows up in neither figure; the new list counts its own single
    // address.
    EXPECT_EQ(completions[0], std::make_pair(1u, 0u));
}

TEST(WIWebImagePrefetcher, SharedPrefetcherLowersTheSharedDownloadersConcurrency) {
    // Either value is right here, because an earlier test in the same process may already have
    // created a prefetcher and so lowered the limit to 3.
    EXPECT_EQ(WIWebImageDownloader::sharedDownloader()->maxConcurrentDownloads() == 6 ||
                  WIWebImageDownloader::sharedDownloader()->maxConcurrentDownloads() == 3,
              true);
    (void)WIWebImagePrefetcher::sharedImagePrefetcher();
    EXPECT_EQ(WIWebImageDownloader::sharedDownloader()->maxConcurrentDownloads(), 3);
}

TEST(WIWebImagePrefetcher, AListStartedFromTheCompletionKeepsItsProgress) {
    TestHTTPServer server;
    const TestRoute image{.body = witest::text(witest::png(2, 2)), .contentType = "image/png"};
    server.route("/first.png", image);
    server.route("/next.png", image);
    auto prefetcher = base::make<WIWebImagePrefetcher>();
    std::vector<std::pair<unsigned, unsigned>> nextProgress;
    bool nextDone = false;
    // The two starts reach finishList by different ways: the empty list directly from
    // prefetchURLs, the single address from its load callback.
    for (const auto& start : {std::vector<base::URL>{}, std::vector<base::URL>{server.url("/first.png")}}) {
        nextProgress.clear();
        nextDone = false;
        // Restarts from inside the completion. finishList has moved the running block into a local
        // and cleared the old progress block beforehand; clearing it afterwards would wipe the one
        // set here and leave nextProgress empty.
        prefetcher->prefetchURLs(start, nullptr, [&](unsigned, unsigned) {
            prefetcher->prefetchURLs({server.url("/next.png")},
                                     [&](unsigned done, unsigned total) { nextProgress.emplace_back(done, total); },
                                     [&](unsigned, unsigned) { nextDone = true; });
        });
        ASSERT_TRUE(base::testing::turnUntil([&] { return nextDone; })) << start.size() << " addresses first";
        ASSERT_EQ(nextProgress.size(), 1u) << start.size() << " addresses first";
        EXPECT_EQ(nextProgress[0], std::make_pair(1u, 1u));
    }
}

namespace {

// Cancels from within the report on a single address, so a final report, counted in finished,
// would mean that the list went on after its cancellation.
struct CancellingDelegate : base::Object, WIWebImagePrefetcherDelegate {
    int finished = 0;
    void imagePrefetcherDidPrefetchURL(WIWebImagePrefetcher* prefetcher, const base::URL&, unsigned, unsigned) override {
        prefetcher->cancelPrefetching();
    }
    void imagePrefetcherDidFinishWithTotalCount(WIWebImagePrefetcher*, unsigned, unsigned) override { ++finished; }
};

}  // namespace

TEST(WIWebImagePrefetcher, AListCancelledFromItsOwnReportsEndsThere) {
    TestHTTPServer server;
    server.route("/a.png", TestRoute{.body = witest::text(witest::png(2, 2)), .contentType = "image/png"});
    // One pass cancels from the progress block and the other from the delegate, to reach both
    // places where the load callback checks whether its list was abandoned.
    for (const bool fromDelegate : {false, true}) {
        auto prefetcher = base::make<WIWebImagePrefetcher>();
        auto delegate = base::make<CancellingDelegate>();
        if (fromDelegate) prefetcher->setDelegate(delegate.get());
        int progressCalls = 0, completions = 0;
        prefetcher->prefetchURLs(
            {server.url("/a.png")},
            [&](unsigned, unsigned) {
                ++progressCalls;
                if (!fromDelegate) prefetcher->cancelPrefetching();
            },
            [&](unsigned, unsigned) { ++completions; });
        // Enough for the delegate pass too: the delegate is called right after the progress block
        // in the same callback, so its cancel has happened by the time the loop returns here.
        ASSERT_TRUE(base::testing::turnUntil([&] { return progressCalls > 0; }));
        ASSERT_TRUE(witest::loadsOver(*prefetcher->manager()));
        // The only address has answered, so without the cancel this would be 1.
        EXPECT_EQ(completions, 0) << (fromDelegate ? "delegate" : "progress block");
        EXPECT_EQ(delegate->finished, 0) << (fromDelegate ? "delegate" : "progress block");
    }
}

TEST(WIWebImagePrefetcher, ADownloaderWithoutALimitStartsTheWholeList) {
    TestHTTPServer server;
    std::vector<base::URL> urls;
    for (int i = 0; i < 4; ++i) {
        server.route("/u" + std::to_string(i) + ".png",
                     TestRoute{.body = witest::text(witest::png(2, 2)), .contentType = "image/png"});
        urls.push_back(server.url("/u" + std::to_string(i) + ".png"));
    }
    auto prefetcher = base::make<WIWebImagePrefetcher>();
    // Sets the limit on the shared downloader, not on this prefetcher alone, hence the reset
    // further down.
    prefetcher->setMaxConcurrentDownloads(base::OperationQueue::kDefaultMaxConcurrentOperationCount);
    std::vector<std::pair<unsigned, unsigned>> completions;
    prefetcher->prefetchURLs(urls, nullptr,
                             [&](unsigned done, unsigned skipped) { completions.emplace_back(done, skipped); });
    // With no limit the batch size becomes the list size, so all 4 start inside prefetchURLs,
    // where a limit of 3 would leave one for later.
    EXPECT_EQ(prefetcher->requestedCount(), 4u);
    // EXPECT and not ASSERT: a timeout must not leave the test before the next line restores the
    // shared limit, or later tests would run without one.
    EXPECT_TRUE(base::testing::turnUntil([&] { return !completions.empty(); }));
    prefetcher->setMaxConcurrentDownloads(3);  // the shared downloader's, as every prefetcher leaves it
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0], std::make_pair(4u, 0u));
}
