/*
 * Runs the manager against a local HTTP server and checks where each answer came from, how many
 * requests reached the server and which addresses were remembered as failed. The tests run on the
 * main thread, where completions arrive too, so they must turn the main queue while waiting, and
 * whatever is posted there stays pending until they do. Held routes, gates and a suspended
 * downloader fix the order of events in place of delays. Each test has its own server and manager,
 * but the cache and downloader behind the manager are the shared ones, so a changed setting has to
 * be put back.
 */
#include "net/webimage/WIWebImageManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/net/URLError.h"
#include "base/net/testing/TestHTTPServer.h"
#include "net/webimage/testing/WITestImages.h"
#include "net/webimage/testing/WITestLoad.h"
#include "net/webimage/testing/WITestRoutes.h"

using base::Ref;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;
using witest::heldImageRoute;
using witest::imageRoute;
using witest::LoadRecord;

namespace {

// Sets up the routes several tests use; tests needing special behaviour add or replace routes
// themselves.
class WIWebImageManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/a.png", imageRoute());
        // Holds its answer until the test ends (a server's end stops its waits): only the client's time-out ends a
        // load of it.
        server.route("/silent.png", imageRoute(base::testing::kHangSeconds));
        server.route("/missing.png", TestRoute{.status = 404, .body = "no"});
        server.route("/corrupt.png", TestRoute{.body = "these bytes are no picture", .contentType = "image/png"});
        // A new manager starts with no delegate, no failed addresses and no running loads, so
        // these do not carry over from one test to the next.
        manager = base::make<WIWebImageManager>();
    }

    TestHTTPServer server;
    Ref<WIWebImageManager> manager;
};

// Holds the downloader until every load started so far has passed the disk (whose answers come
// through the main queue) and reached it; then lets it download.
void reachDownloader(WIWebImageManager& manager) {
    (void)manager.imageCache()->getDiskCount();
    // The count above returns once earlier disk work is done, and draining the main queue then
    // delivers the disk's answers, which is what makes the loads register with the downloader.
    ASSERT_TRUE(base::testing::drainMainQueue());
    manager.imageDownloader()->setSuspended(false);
}

}  // namespace

// Follows one image through its three sources: network, then memory, then disk once memory is
// cleared. The single request counted at the end proves that the later answers did not come from
// the server.
TEST_F(WIWebImageManagerTest, DownloadsOnceThenAnswersFromMemoryAndDisk) {
    const base::URL url = server.url("/a.png");
    LoadRecord first;
    manager->downloadImageWithURL(url, 0, nullptr, first.completion());
    ASSERT_TRUE(first.waitFor());
    ASSERT_TRUE(first.last().image);
    // None means that no cache supplied the image: it was downloaded.
    EXPECT_EQ(first.last().source, WIImageCacheSourceNone);
    EXPECT_TRUE(first.last().finished);
    EXPECT_TRUE(first.last().onMainThread);
    EXPECT_EQ(first.last().url, url);
    // The load leaves the running list only after its completion has returned, so this has to be
    // waited for.
    EXPECT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("Accept"), "image/*;q=0.8");

    LoadRecord memory;
    manager->downloadImageWithURL(url, 0, nullptr, memory.completion());
    ASSERT_TRUE(memory.waitFor());
    EXPECT_EQ(memory.last().source, WIImageCacheSourceMemory);
    EXPECT_TRUE(manager->cachedImageExistsForURL(url));
    bool inMemory = false;
    // The image is in memory, so the answer is known at once, yet it must not arrive inside the
    // call: the flag is still false on the next line and turns true only when the main queue is
    // turned.
    manager->cachedImageExistsForURL(url, [&](bool exists) { inMemory = exists; });
    EXPECT_FALSE(inMemory) << "answered through the main queue";
    EXPECT_TRUE(base::testing::turnUntil([&] { return inMemory; }));

    (void)manager->imageCache()->getDiskCount();  // the disk write has happened
    EXPECT_TRUE(manager->diskImageExistsForURL(url));
    // With memory emptied, the same question can only be answered yes by the file on disk.
    manager->imageCache()->clearMemory();
    bool onDisk = false;
    manager->cachedImageExistsForURL(url, [&](bool exists) { onDisk = exists; });
    EXPECT_TRUE(base::testing::turnUntil([&] { return onDisk; }));
    LoadRecord disk;
    // Goes through the overload taking text, which must arrive at the same cache key as the URL
    // did.
    manager->downloadImageWithURL(url.absoluteString(), 0, nullptr, disk.completion());
    ASSERT_TRUE(disk.waitFor());
    EXPECT_EQ(disk.last().source, WIImageCacheSourceDisk);
    ASSERT_TRUE(disk.last().image);
    EXPECT_EQ(disk.last().image->size(), (host::Size{4, 4}));
    EXPECT_EQ(server.requestCount("/a.png"), 1u);
}

// Covers both ways of having no URL: none given, and text that does not make one. Neither needs
// the main queue turned, because a load started on the main thread is refused before the call
// returns.
TEST_F(WIWebImageManagerTest, MissingURLCompletesAtOnce) {
    LoadRecord record;
    manager->downloadImageWithURL(std::nullopt, 0, nullptr, record.completion());
    ASSERT_EQ(record.completions.size(), 1u) << "on the main thread the answer is immediate";
    EXPECT_EQ(record.last().error.domain(), base::NSURLErrorDomain);
    EXPECT_EQ(record.last().error.code(), -1100);
    EXPECT_TRUE(record.last().finished);
    manager->downloadImageWithURL("not a url", 0, nullptr, record.completion());
    // The same record is used again, so the second refusal makes two.
    ASSERT_EQ(record.completions.size(), 2u);
    EXPECT_EQ(record.last().error.code(), -1100);
}

// Takes one address through failure, refusal and recovery: a 404 is remembered, the next load is
// turned away without a request, and a load with the retry option asks again and clears the entry.
TEST_F(WIWebImageManagerTest, FailedURLsAreRefusedUntilRetried) {
    const base::URL url = server.url("/missing.png");
    LoadRecord first;
    manager->downloadImageWithURL(url, 0, nullptr, first.completion());
    ASSERT_TRUE(first.waitFor());
    EXPECT_EQ(first.last().error.domain(), base::NSURLErrorDomain);
    // The downloader passes the HTTP status on as the error code.
    EXPECT_EQ(first.last().error.code(), 404);
    EXPECT_FALSE(first.last().image);
    // The address is remembered just after the completion.
    EXPECT_TRUE(base::testing::turnUntil([&] { return manager->isFailedURL(url); }));

    LoadRecord refused;
    manager->downloadImageWithURL(url, 0, nullptr, refused.completion());
    ASSERT_TRUE(refused.waitFor());
    // The code tells a refusal from a repeated failure: a load that had asked the server again
    // would report 404.
    EXPECT_EQ(refused.last().error.code(), -1100);
    EXPECT_EQ(server.requestCount("/missing.png"), 1u);

    // From here the server has the picture, but without the retry option a load would still be
    // refused.
    server.route("/missing.png", imageRoute());
    LoadRecord retried;
    manager->downloadImageWithURL(url, WIWebImageLoadRetryFailed, nullptr, retried.completion());
    ASSERT_TRUE(retried.waitFor());
    EXPECT_TRUE(retried.last().image);
    // Needs no waiting, unlike the check after the failure: a success clears the address before
    // its completion runs.
    EXPECT_FALSE(manager->isFailedURL(url));
    // Two requests for three loads: the first and the retry.
    EXPECT_EQ(server.requestCount("/missing.png"), 2u);
}

// Sets a lasting failure beside a passing one. Bytes that are no picture would be no better next
// time, so the address is remembered; a time-out may be over by the next load.
TEST_F(WIWebImageManagerTest, CorruptImageIsAnErrorAndTimeOutsAreNotRemembered) {
    LoadRecord corrupt;
    manager->downloadImageWithURL(server.url("/corrupt.png"), 0, nullptr, corrupt.completion());
    ASSERT_TRUE(corrupt.waitFor());
    EXPECT_EQ(corrupt.last().error.domain(), WIWebImageErrorDomain);
    EXPECT_EQ(corrupt.last().error.code(), 0);
    EXPECT_EQ(corrupt.last().error.localizedDescription(), "Downloaded image has 0 pixels");
    EXPECT_TRUE(base::testing::turnUntil([&] { return manager->isFailedURL(server.url("/corrupt.png")); }));

    auto* downloader = manager->imageDownloader();
    // This is the shared downloader, so the short limit would cut other tests' loads too if it
    // stayed.
    downloader->setDownloadTimeout(0.1);
    LoadRecord timedOut;
    manager->downloadImageWithURL(server.url("/silent.png"), 0, nullptr, timedOut.completion());
    const bool answered = timedOut.waitFor();
    // Put back before the assertion, which leaves the test at once when it fails.
    downloader->setDownloadTimeout(15);
    ASSERT_TRUE(answered);
    EXPECT_EQ(timedOut.last().error.code(), base::NSURLErrorTimedOut);
    EXPECT_FALSE(manager->isFailedURL(server.url("/silent.png")));
}

// A server that is busy, down for a while or asks to slow down says nothing lasting about the address: the next
// load asks again. Other 4xx answers stay remembered (FailedURLsAreRefusedUntilRetried).
TEST_F(WIWebImageManagerTest, AServersPassingTroubleIsNotRemembered) {
    // Takes both ends of the 5xx range, 500 and 599, one value from within it, and 429, which
    // stands alone among the 4xx codes.
    for (int status : {429, 500, 503, 599}) {
        SCOPED_TRACE(status);
        // A path of its own for each status keeps an image cached in one round from answering the
        // next.
        const std::string path = "/busy-" + std::to_string(status) + ".png";
        server.route(path, TestRoute{.status = status, .body = "later"});
        const base::URL url = server.url(path);
        LoadRecord busy;
        manager->downloadImageWithURL(url, 0, nullptr, busy.completion());
        ASSERT_TRUE(busy.waitFor());
        EXPECT_EQ(busy.last().error.code(), status);
        // An address is remembered before its load leaves the running list, so once the list is
        // empty the check below cannot come too early.
        ASSERT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));
        EXPECT_FALSE(manager->isFailedURL(url));

        server.route(path, imageRoute());
        LoadRecord again;
        // Loaded without the retry option: it succeeds only because the address was not
        // remembered.
        manager->downloadImageWithURL(url, 0, nullptr, again.completion());
        ASSERT_TRUE(again.waitFor());
        EXPECT_TRUE(again.last().image);
    }
}

// A connection dropped part-way (the Wi-Fi went) says nothing about the address: the next load asks again.
TEST_F(WIWebImageManagerTest, AConnectionLostMidBodyIsNotRemembered) {
    TestRoute cut = imageRoute();
    // The connection closes inside the body, after the answer has begun, which is reported as a
    // lost connection and not as a refused one.
    cut.closeAfter = 10;
    server.route("/cut.png", cut);
    const base::URL url = server.url("/cut.png");
    LoadRecord lost;
    manager->downloadImageWithURL(url, 0, nullptr, lost.completion());
    ASSERT_TRUE(lost.waitFor());
    EXPECT_EQ(lost.last().error.code(), base::NSURLErrorNetworkConnectionLost);
    // The failure is remembered, if at all, before the load leaves the running list.
    ASSERT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));
    EXPECT_FALSE(manager->isFailedURL(url));

    server.route("/cut.png", imageRoute());
    LoadRecord again;
    manager->downloadImageWithURL(url, 0, nullptr, again.completion());
    ASSERT_TRUE(again.waitFor());
    EXPECT_TRUE(again.last().image);
    // The second request shows that the next load really went to the server again.
    EXPECT_EQ(server.requestCount("/cut.png"), 2u);
}

TEST_F(WIWebImageManagerTest, CancelBeforeTheCacheAnswersDeliversNothing) {
    LoadRecord record;
    // The main queue is not turned between this call and the cancel, so the cache's answer cannot
    // have been handled yet.
    auto operation = manager->downloadImageWithURL(server.url("/a.png"), 0, nullptr, record.completion());
    EXPECT_TRUE(manager->isRunning());
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_FALSE(manager->isRunning()) << "a cancelled load leaves the running list even before the cache answers";
    // Gives a late answer every chance to arrive before the record is checked for being empty.
    ASSERT_TRUE(witest::loadsOver(*manager));
    EXPECT_TRUE(record.completions.empty());
    EXPECT_FALSE(manager->isRunning());
    // The load ended in the cache stage and never reached the downloader.
    EXPECT_EQ(server.requestCount("/a.png"), 0u);

    bool ran = false;
    operation->setCancelBlock([&] { ran = true; });
    EXPECT_TRUE(ran) << "a cancel block given to a cancelled handle runs at once";
    // The block was run and not kept.
    EXPECT_FALSE(operation->cancelBlock());
}

// Checks sharing from both sides: first the load that joined a download is cancelled, then the one
// that started it. In both rounds the other load gets its image and the server sees one request.
TEST_F(WIWebImageManagerTest, LoadsOfOneURLShareADownload) {
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/held.png", heldImageRoute(gate));
    const base::URL url = server.url("/held.png");
    LoadRecord kept, dropped;
    // While the downloader is suspended no download can finish, or even start, before the second
    // load has joined it.
    manager->imageDownloader()->setSuspended(true);
    manager->downloadImageWithURL(url, 0, nullptr, kept.completion());
    auto second = manager->downloadImageWithURL(url, 0, nullptr, dropped.completion());
    reachDownloader(*manager);
    ASSERT_TRUE(base::testing::turnUntil([&] { return server.requests().size() >= 1; }));
    // The picture is still held by the gate, so the cancel is sure to fall in the middle of the
    // download.
    second->cancel();
    gate->open();
    ASSERT_TRUE(kept.waitFor());
    EXPECT_TRUE(kept.last().image);
    ASSERT_TRUE(witest::loadsOver(*manager));
    EXPECT_TRUE(dropped.completions.empty());
    EXPECT_EQ(server.requestCount("/held.png"), 1u);

    // Cancelling the load that started the download leaves it running for the other load.
    manager->imageCache()->clearMemory();
    manager->imageCache()->clearDisk();
    auto gate2 = std::make_shared<base::testing::TestGate>();
    server.route("/held2.png", heldImageRoute(gate2));
    const base::URL url2 = server.url("/held2.png");
    LoadRecord starter, joiner;
    manager->imageDownloader()->setSuspended(true);
    auto first = manager->downloadImageWithURL(url2, 0, nullptr, starter.completion());
    manager->downloadImageWithURL(url2, 0, nullptr, joiner.completion());
    reachDownloader(*manager);
    // The count covers all routes: one request from the first round and one from this.
    ASSERT_TRUE(base::testing::turnUntil([&] { return server.requests().size() >= 2; }));
    first->cancel();
    gate2->open();
    ASSERT_TRUE(joiner.waitFor());
    EXPECT_TRUE(joiner.last().image);
    // The remaining load must not be told of the cancel as an error either.
    EXPECT_FALSE(joiner.last().error);
    ASSERT_TRUE(witest::loadsOver(*manager));
    EXPECT_TRUE(starter.completions.empty());
    EXPECT_EQ(server.requestCount("/held2.png"), 1u);
    EXPECT_FALSE(manager->isRunning());
}

// Drips the body out in small pieces so that progress is reported several times, then checks the
// sequence: a first report before the length is known, one at zero with the length, and then
// rising counts up to the whole.
TEST_F(WIWebImageManagerTest, ProgressComesInOrderBeforeTheCompletion) {
    TestRoute dripping = imageRoute();
    dripping.dripSize = 20;
    dripping.dripInterval = 0.01;
    server.route("/drip.png", dripping);
    const int64_t length = static_cast<int64_t>(dripping.body.size());
    LoadRecord record;
    manager->downloadImageWithURL(server.url("/drip.png"), 0, record.progressBlock(), record.completion());
    ASSERT_TRUE(record.waitFor());
    ASSERT_TRUE(record.last().image);
    // Progress is recorded on the download thread, so the list is read under its mutex.
    std::lock_guard<std::mutex> lock(record.progressMutex);
    ASSERT_GE(record.progress.size(), 3u);
    using Step = std::pair<int64_t, int64_t>;
    // The total is -1 as long as the server has not told the length.
    EXPECT_EQ(record.progress[0], Step(0, -1));
    EXPECT_EQ(record.progress[1], Step(0, length));
    EXPECT_EQ(record.progress.back(), Step(length, length));
    // Starts at 2 because the first two reports both have 0 bytes received. With a body of 50 the
    // steps might be (0,-1), (0,50), (20,50), (40,50), (50,50): each from the third on is larger
    // than the one before.
    for (size_t i = 2; i < record.progress.size(); ++i) EXPECT_GT(record.progress[i].first, record.progress[i - 1].first);
}

// A 304 carries no picture, and here no cached image was delivered beforehand, so the load must
// still complete: finished, with neither image nor error. Without that the caller would wait for
// good.
TEST_F(WIWebImageManagerTest, NotModifiedEndsTheLoadWithoutAnImage) {
    server.route("/same.png", TestRoute{.status = 304});
    LoadRecord record;
    manager->downloadImageWithURL(server.url("/same.png"), 0, nullptr, record.completion());
    ASSERT_TRUE(record.waitFor());
    EXPECT_FALSE(record.last().image);
    EXPECT_FALSE(record.last().error);
    EXPECT_TRUE(record.last().finished);
    EXPECT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));
    // Only errors put an address in the failed set, and this answer was none.
    EXPECT_FALSE(manager->isFailedURL(server.url("/same.png")));
}

// A GIF that stopped before its trailer with no length to check it by (the server closed early) is shown, but
// kept in no cache: on disk it would stay the shorter animation for good, in memory until the game ends (every
// later load took it from there and never asked again). A whole one is kept in both.
TEST_F(WIWebImageManagerTest, AGifCutShortWithoutALengthIsShownButNotKept) {
    // The last byte of a GIF is its trailer, so dropping it gives a file whose picture is complete
    // but whose end is missing.
    const std::string whole = witest::text(witest::gif(4, 4, {10, 10, 10}));
    server.route("/cut.gif", TestRoute{.body = whole.substr(0, whole.size() - 1), .contentType = "image/gif",
                                       .closeDelimited = true});
    server.route("/whole.gif", TestRoute{.body = whole, .contentType = "image/gif", .closeDelimited = true});
    for (const char* path : {"/cut.gif", "/whole.gif"}) {
        SCOPED_TRACE(path);
        LoadRecord record;
        manager->downloadImageWithURL(server.url(path), 0, nullptr, record.completion());
        ASSERT_TRUE(record.waitFor());
        EXPECT_TRUE(record.last().image);
        EXPECT_FALSE(record.last().error);
        EXPECT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));
        (void)manager->imageCache()->getDiskCount();  // the disk write, if any, has happened
        // Says what this round expects: the whole file is kept, the cut one is not.
        const bool whole = std::string(path) == "/whole.gif";
        EXPECT_EQ(manager->diskImageExistsForURL(server.url(path)), whole);
        // With the disk answer above, this also covers memory: for the cut file, an image held
        // only in memory would make it true.
        EXPECT_EQ(manager->cachedImageExistsForURL(server.url(path)), whole);

        LoadRecord again;
        manager->downloadImageWithURL(server.url(path), 0, nullptr, again.completion());
        ASSERT_TRUE(again.waitFor());
        EXPECT_TRUE(again.last().image);
        // The whole GIF answers its second load from the cache, so the count stays at 1; the cut
        // one has to be downloaded again, which makes 2.
        EXPECT_EQ(server.requestCount(path), whole ? 1u : 2u) << "a cut GIF is asked for again";
        EXPECT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));
    }
}

// A refresh delivers the cached image first and the downloaded one after it, both marked finished,
// so a caller has to expect two completions from one load.
TEST_F(WIWebImageManagerTest, RefreshCachedAnswersTwice) {
    const base::URL url = server.url("/a.png");
    LoadRecord first;
    manager->downloadImageWithURL(url, 0, nullptr, first.completion());
    ASSERT_TRUE(first.waitFor());
    LoadRecord refreshed;
    manager->downloadImageWithURL(url, WIWebImageLoadRefreshCached, nullptr, refreshed.completion());
    ASSERT_TRUE(refreshed.waitFor(2));
    // The order matters as much as the sources: the cached image must come first, or it would
    // replace the newer one.
    EXPECT_EQ(refreshed.completions[0].source, WIImageCacheSourceMemory);
    EXPECT_EQ(refreshed.completions[1].source, WIImageCacheSourceNone);
    EXPECT_TRUE(refreshed.completions[1].image);
    EXPECT_EQ(server.requestCount("/a.png"), 2u);
}

// The URL cache answering for the address a redirect led to is the URL cache answering: nothing follows the
// cached image, as nothing does when it answers for the address asked for.
TEST_F(WIWebImageManagerTest, RefreshCachedHearsNothingMoreWhenTheURLCacheAnswersAfterARedirect) {
    TestRoute fresh = imageRoute();
    // Keeps the picture fresh in the URL cache for 300 seconds, far longer than the test takes, so
    // the second load need not ask for it again.
    fresh.headers.set("Cache-Control", "max-age=300");
    server.route("/fresh.png", fresh);
    server.route("/moved.png", TestRoute{.status = 302, .location = "/fresh.png"});
    const base::URL url = server.url("/moved.png");
    LoadRecord first;
    // The first load asks for a refresh too, since that option is what turns the URL cache on for
    // a download. With nothing cached yet it completes just once.
    manager->downloadImageWithURL(url, WIWebImageLoadRefreshCached, nullptr, first.completion());
    ASSERT_TRUE(first.waitFor());
    ASSERT_TRUE(first.last().image);
    ASSERT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));

    LoadRecord refreshed;
    manager->downloadImageWithURL(url, WIWebImageLoadRefreshCached, nullptr, refreshed.completion());
    ASSERT_TRUE(refreshed.waitFor());
    EXPECT_EQ(refreshed.last().source, WIImageCacheSourceMemory);
    // A second completion would be delivered before the load leaves the list, so only after this
    // does the count below mean anything.
    ASSERT_TRUE(base::testing::turnUntil([&] { return !manager->isRunning(); }));
    ASSERT_TRUE(witest::loadsOver(*manager));
    EXPECT_EQ(refreshed.completions.size(), 1u);
    // The redirect itself has no cache headers and is asked for both times; its target is fetched
    // once and then comes from the URL cache.
    EXPECT_EQ(server.requestCount("/moved.png"), 2u);
    EXPECT_EQ(server.requestCount("/fresh.png"), 1u);
}

namespace {

// Being a base::Object as well, this delegate is held weakly by the manager. Its fields steer the
// answers, so a test can change them between loads.
struct Delegate : base::Object, WIWebImageManagerDelegate {
    bool allow = true;
    bool transform = false;
    Ref<host::Picture> replacement;
    bool imageManagerShouldDownloadImageForURL(WIWebImageManager*, const base::URL&) override { return allow; }
    bool implementsTransformDownloadedImage() const override { return transform; }
    Ref<host::Picture> imageManagerTransformDownloadedImage(WIWebImageManager*, Ref<host::Picture>,
                                                            const base::URL&) override {
        return replacement;
    }
};

}  // namespace

// Covers the delegate's two powers, refusing a download and replacing its image, and then the
// manager's weak hold on it.
TEST_F(WIWebImageManagerTest, DelegateMayRefuseOrTransform) {
    auto delegate = base::make<Delegate>();
    manager->setDelegate(delegate.get());
    delegate->allow = false;
    LoadRecord refused;
    manager->downloadImageWithURL(server.url("/a.png"), 0, nullptr, refused.completion());
    ASSERT_TRUE(refused.waitFor());
    // A refusal is not an error: the load completes with nothing, no request is made and the
    // address is not marked as failed.
    EXPECT_FALSE(refused.last().image);
    EXPECT_FALSE(refused.last().error);
    EXPECT_EQ(server.requestCount("/a.png"), 0u);

    delegate->allow = true;
    delegate->transform = true;
    // A 1 by 1 picture made here, so it cannot be mistaken for the one the server sends.
    delegate->replacement = host::Picture::pictureWithImage(
        host::Image::imageWithPixels(1, 1, {1, 2, 3, 255}, host::ImageAlphaInfo::None));
    LoadRecord transformed;
    manager->downloadImageWithURL(server.url("/a.png"), 0, nullptr, transformed.completion());
    ASSERT_TRUE(transformed.waitFor());
    // Compares the objects themselves: the completion must get the replacement, not a copy of it
    // or the downloaded image.
    EXPECT_EQ(transformed.last().image.get(), delegate->replacement.get());
    // The replacement is stored before it is delivered, so it is in memory by now. Without a key
    // filter, the key is the URL's absolute string.
    EXPECT_EQ(manager->imageCache()->imageFromMemoryCacheForKey(server.url("/a.png").absoluteString()).get(),
              delegate->replacement.get());

    // A call under way keeps the delegate alive until it returns; after that nothing does.
    delegate.reset();
    EXPECT_TRUE(base::testing::turnUntil([&] { return manager->delegate() == nullptr; })) << "held weakly";
}

TEST_F(WIWebImageManagerTest, CancelAllStopsEveryLoad) {
    // Both downloads are held after their first bytes until the cancel (a delay would, on a slow
    // machine, end one before the other has started).
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/held1.png", heldImageRoute(gate));
    server.route("/held2.png", heldImageRoute(gate));
    LoadRecord a, b;
    manager->downloadImageWithURL(server.url("/held1.png"), 0, nullptr, a.completion());
    manager->downloadImageWithURL(server.url("/held2.png"), 0, nullptr, b.completion());
    // Waits until both requests have reached the server, so the cancel meets two running downloads
    // and not loads still asking the cache.
    ASSERT_TRUE(base::testing::turnUntil([&] { return server.requests().size() >= 2; }));
    EXPECT_TRUE(manager->isRunning());
    manager->cancelAll();
    // Holds as soon as cancelAll returns, without turning the main queue.
    EXPECT_FALSE(manager->isRunning());
    gate->open();  // the rest goes to downloads that were cancelled
    ASSERT_TRUE(witest::loadsOver(*manager));
    EXPECT_TRUE(a.completions.empty());
    EXPECT_TRUE(b.completions.empty());
}

namespace {

// Hands every image back as it came, the first one only once the test has seen the load finish (or has ended).
struct SlowFirstTransform : base::Object, WIWebImageManagerDelegate {
    // Atomic, because transforms run on a global queue while the test reads and sets these on the
    // main thread.
    std::atomic<int> calls{0};
    std::atomic<bool> finishSeen{false};
    bool implementsTransformDownloadedImage() const override { return true; }
    Ref<host::Picture> imageManagerTransformDownloadedImage(WIWebImageManager*, Ref<host::Picture> image,
                                                            const base::URL&) override {
        // The increment hands 0 to exactly one caller, even when transforms run at the same time;
        // the others pass straight through.
        if (calls++ == 0) {
            // Bounds the wait, so a load that never finishes fails the test instead of hanging it.
            const base::TimePoint giveUp = base::timeAfter(base::testing::kHangSeconds);
            while (!finishSeen && base::MonoClock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return image;
    }
};

}  // namespace

// Forces the unlucky order: the partial image's transform is held until the final image has been
// delivered and is then let go. The late partial image must be dropped, leaving the finished one
// as the last completion.
TEST_F(WIWebImageManagerTest, NoPartialImageFollowsTheFinishedOne) {
    // Transforms run side by side on a concurrent queue: a partial image's may end after the final one's.
    const std::string jpeg = witest::text(witest::detailedJpeg(40, 160));
    auto gate = std::make_shared<base::testing::TestGate>();
    // The first piece holds the header and the first rows, a partial image; the rest waits until it is transformed
    // (pieces that arrived together would be one read, and give none).
    server.route("/p.jpg", TestRoute{.body = jpeg, .contentType = "image/jpeg", .dripSize = jpeg.size() / 3,
                                     .holdAfterFirstPiece = gate});
    auto delegate = base::make<SlowFirstTransform>();
    // Lets the held transform go when the test is left early by a failed assertion; otherwise it
    // would sleep until its time limit.
    struct Release {
        SlowFirstTransform& transform;
        ~Release() { transform.finishSeen = true; }
    } release{*delegate};
    manager->setDelegate(delegate.get());
    LoadRecord record;
    // Each transform holds the load until it has handed its image on (or dropped it).
    const base::Weak<WIWebImageCombinedOperation> load = manager->downloadImageWithURL(
        server.url("/p.jpg"), WIWebImageLoadProgressiveDownload, nullptr, record.completion());
    // The first call has to belong to a partial image, and it does, because the rest of the file
    // is still behind the gate.
    ASSERT_TRUE(base::testing::turnUntil([&] { return delegate->calls > 0; })) << "a partial image was offered";
    gate->open();
    // The final image overtakes the first transform, which is still waiting, and its completion is
    // what the test needs to see before letting go.
    ASSERT_TRUE(base::testing::turnUntil([&] {
        return !record.completions.empty() && record.last().finished;
    }));
    delegate->finishSeen = true;
    // Only a weak reference is kept here, so the load expires once the transform's block has
    // dropped its own. By then the partial image has been either delivered or dropped.
    ASSERT_TRUE(base::testing::turnUntil([&] { return load.expired(); })) << "the slow transform has ended";
    // A partial image let through would now be the last entry, with finished false.
    EXPECT_TRUE(record.last().finished) << record.completions.size() << " completions";
    EXPECT_TRUE(record.last().image);
}
