/*
 * Drives the image downloader against a test HTTP server and checks what callers, the server and
 * observers see. A test usually registers its routes, starts downloads with callbacks made by a
 * Trace, turns the run loop until the expected number of completions is in, and then compares the
 * recorded events and requests. Where timing matters, a suspended queue or a gate on the server
 * holds the work back until every caller is in place, so the order is decided by the code under
 * test and not by luck. The cookie jar, the URL cache, the notification centre and the recorded
 * requests are shared across the process and outlive a single test.
 */
#include "net/webimage/WIWebImageDownloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "base/core/NotificationCenter.h"
#include "base/net/HTTPCookieStorage.h"
#include "base/net/URLCache.h"
#include "base/net/URLError.h"
#include "base/net/testing/TestHTTPServer.h"
#include "net/webimage/testing/WITestImages.h"
#include "net/webimage/testing/WITestLoad.h"
#include "net/webimage/testing/WITestRoutes.h"

using base::Ref;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;
using host::Picture;
using witest::heldImageRoute;
using witest::imageRoute;

namespace {

// What one downloader caller saw, in order; filled on download threads.
struct Trace {
    // Taken by the callbacks as well as by the test's own thread. It is not recursive, so a test
    // that already holds it must not call waitFor() or count(), which lock it again.
    std::mutex mutex;
    // Entries read "<who> progress <received>/<expected>", "<who> partial" or "<who> done", so one
    // list shows how the reports of several callers interleave.
    std::vector<std::string> events;  // Guarded by mutex.
    int completions = 0;              // Guarded by mutex.
    base::Error error;                // Guarded by mutex.
    Ref<Picture> image;               // Guarded by mutex.
    std::vector<std::pair<Ref<Picture>, bool>> partials;  // Guarded by mutex; each with whether it came on main.

    // The returned block keeps a plain pointer to this trace, which must therefore outlive the
    // download. A first report for caller "1", made before the response, is recorded as "1
    // progress 0/-1".
    WIWebImageDownloaderProgressBlock progress(std::string who) {
        return [this, who](int64_t received, int64_t expected) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(who + " progress " + std::to_string(received) + "/" + std::to_string(expected));
        };
    }
    // Several callers may share one trace. Image and error then belong to whichever finished last,
    // while the completions add up over all of them.
    WIWebImageDownloaderCompletedBlock completed(std::string who) {
        return [this, who](Ref<Picture> i, const base::Data*, const base::Error& e, bool finished) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(who + (finished ? " done" : " partial"));
            // The commas keep all three assignments under the if. A partial image leaves error and
            // image alone and is stored with the thread it came on.
            if (finished) ++completions, error = e, image = i;
            else partials.emplace_back(i, base::DispatchQueue::main()->isCurrent());
        };
    }
    // n counts completions since the trace was made, not since the last call: after waitFor(1), a
    // second download on the same trace needs waitFor(2). The lock is taken inside the condition,
    // so callbacks can get in between two checks.
    bool waitFor(int n) {
        return base::testing::turnUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return completions >= n;
        });
    }
    // Matches whole entries, so "a partial" does not count the partial images of another caller.
    size_t count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
};

// Downloads body progressively, telling trace as caller "a", from a server that sends its first `piece` bytes and
// holds the rest (in pieces of that size, 10 ms apart) until `release` holds, turning the main run loop meanwhile:
// pieces that arrive together are one read, so what a piece gives must be seen before the next is sent. False when
// the download never finished.
bool downloadInPieces(const std::vector<uint8_t>& body, const char* type, size_t piece, Trace& trace,
                      const std::function<bool()>& release) {
    TestHTTPServer server;
    auto gate = std::make_shared<base::testing::TestGate>();
    TestRoute route{.body = witest::text(body), .contentType = type};
    // A body longer than this leaves its rest behind the gate, which is what lets the caller check
    // the effect of the first piece alone.
    route.dripSize = piece;
    route.dripInterval = 0.01;
    route.holdAfterFirstPiece = gate;
    server.route("/image", route);
    auto downloader = base::make<WIWebImageDownloader>();
    // No progress block is given, so the trace holds nothing but partial and done events and its
    // last entry is the final image's.
    downloader->downloadImageWithURL(server.url("/image"), WIWebImageDownloadProgressiveDownload, nullptr,
                                     trace.completed("a"));
    // The result is kept while the gate is opened in either case, so the server is not left
    // holding the body. If the condition was not met, the function returns false without waiting
    // for the end.
    const bool released = base::testing::turnUntil(release);
    gate->open();
    return released && trace.waitFor(1);
}

// Records the request each download was made with.
struct RecordingOperation : WIWebImageDownloaderOperation {
    // Shared by all instances, because the downloader makes the operations itself and the test has
    // no hand on them. A test clears the list before its first download and then reads it by
    // index.
    static inline std::vector<base::URLRequest> requests;
    bool initWithRequest(const base::URLRequest& request, unsigned options, WIWebImageDownloaderProgressBlock progress,
                         WIWebImageDownloaderCompletedBlock completed, WIWebImageNoParamsBlock cancelled) override {
        // Recorded here because the timeout and the cookie flag are properties of the request
        // object and cannot be read from the headers the server receives. The copy is taken first
        // and the arguments are passed on untouched, so the download itself runs as usual.
        requests.push_back(request);
        return WIWebImageDownloaderOperation::initWithRequest(request, options, std::move(progress),
                                                              std::move(completed), std::move(cancelled));
    }
};

}  // namespace

// A second request for a URL that is already waiting adds its callbacks to the existing operation.
// Every report then goes to both callers in the order they joined.
TEST(WIWebImageDownloader, CallersOfOneURLShareOneDownload) {
    TestHTTPServer server;
    server.route("/a.png", imageRoute(0.2));
    auto downloader = base::make<WIWebImageDownloader>();
    Trace trace;
    // Both callers are in before the download starts, so both see its first report.
    downloader->setSuspended(true);
    auto first = downloader->downloadImageWithURL(server.url("/a.png"), 0, trace.progress("1"), trace.completed("1"));
    // A joining caller gets an empty result, since no new operation was made for it. The first
    // caller holds the operation.
    auto second = downloader->downloadImageWithURL(server.url("/a.png"), 0, trace.progress("2"), trace.completed("2"));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    downloader->setSuspended(false);
    ASSERT_TRUE(trace.waitFor(2));
    EXPECT_EQ(server.requestCount("/a.png"), 1u);
    std::lock_guard<std::mutex> lock(trace.mutex);
    // For a PNG of N bytes the reports are 0/-1 at the start, 0/N once the response states the
    // length and N/N when the body has come in one read.
    const std::string size = std::to_string(witest::png(4, 4).size());
    const std::vector<std::string> expected = {
        "1 progress 0/-1", "2 progress 0/-1", "1 progress 0/" + size, "2 progress 0/" + size,
        "1 progress " + size + "/" + size, "2 progress " + size + "/" + size, "1 done", "2 done"};
    EXPECT_EQ(trace.events, expected);
    EXPECT_TRUE(trace.image);
}

// With one download at a time, the order in which requests reach the server is the order in which
// the queue started them.
TEST(WIWebImageDownloader, LastInFirstOut) {
    TestHTTPServer server;
    // The first download runs until the others are queued behind it.
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/0.png", heldImageRoute(gate));
    for (int i = 1; i < 4; ++i) server.route("/" + std::to_string(i) + ".png", imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    downloader->setMaxConcurrentDownloads(1);
    downloader->setExecutionOrder(WIWebImageDownloadOrderLIFO);
    Trace trace;
    downloader->downloadImageWithURL(server.url("/0.png"), 0, nullptr, trace.completed("0"));
    // The first download must be running before the others are queued. Were it still waiting, last
    // in first out would put it behind them.
    ASSERT_TRUE(server.waitForRequests(1));
    for (int i = 1; i < 4; ++i)
        downloader->downloadImageWithURL(server.url("/" + std::to_string(i) + ".png"), 0, nullptr,
                                         trace.completed(std::to_string(i)));
    gate->open();
    ASSERT_TRUE(trace.waitFor(4));
    std::vector<std::string> order;
    for (const auto& request : server.requests()) order.push_back(request.path);
    // "/0.png" leads because it was already running; the three queued behind it then come out
    // newest first, as 3, 2, 1.
    EXPECT_EQ(order, (std::vector<std::string>{"/0.png", "/3.png", "/2.png", "/1.png"}));
}

// Two downloads with different settings are compared, partly through the recorded request objects
// and partly through the headers that arrived at the server.
TEST(WIWebImageDownloader, RequestsCarryTheHeadersTimeoutAndCachePolicy) {
    TestHTTPServer server;
    server.route("/a.png", imageRoute());
    server.route("/b.png", imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    RecordingOperation::requests.clear();
    downloader->setOperationClass([] { return base::make<RecordingOperation>(); });
    // Zero stands for the default here, which is why the recorded request is expected to have a
    // timeout of 15 seconds and not 0.
    downloader->setDownloadTimeout(0);
    downloader->setValue("yes", "X-Extra");
    Trace trace;
    downloader->downloadImageWithURL(server.url("/a.png"), WIWebImageDownloadUseURLCache, nullptr, trace.completed("a"));
    ASSERT_TRUE(trace.waitFor(1));
    // A missing value removes the header for later downloads. The request may still go out with an
    // Accept header from a lower layer, so the check below asks for a different value and not for
    // none.
    downloader->setValue(std::nullopt, "Accept");
    // What the filter returns is what the request carries, so it starts from a copy of the headers
    // it is given and adds to that. Returning a fresh set would drop the others.
    downloader->setHeadersFilter([](const base::URL&, const base::HTTPHeaders& headers) {
        base::HTTPHeaders filtered = headers;
        filtered.set("X-Filtered", "1");
        return filtered;
    });
    downloader->downloadImageWithURL(server.url("/b.png"), 0, nullptr, trace.completed("b"));
    ASSERT_TRUE(trace.waitFor(2));

    ASSERT_EQ(RecordingOperation::requests.size(), 2u);
    EXPECT_EQ(RecordingOperation::requests[0].timeoutInterval(), 15.0);
    // The first download asked for the URL cache and so follows the protocol's caching rules. The
    // second did not, and its request bypasses the local cache.
    EXPECT_EQ(RecordingOperation::requests[0].cachePolicy(), base::URLRequestCachePolicy::UseProtocolCachePolicy);
    EXPECT_EQ(RecordingOperation::requests[1].cachePolicy(), base::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_FALSE(RecordingOperation::requests[1].HTTPShouldHandleCookies());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.value("Accept"), "image/*;q=0.8");
    EXPECT_EQ(requests[0].headers.value("X-Extra"), "yes");
    EXPECT_NE(requests[1].headers.value("Accept"), "image/*;q=0.8");
    EXPECT_EQ(requests[1].headers.value("X-Filtered"), "1");
}

// The filter calls back into the downloader while a request is being put together. If the
// downloader ran it while holding a non-recursive lock that the header lookup also takes, this
// test would hang.
TEST(WIWebImageDownloader, AHeadersFilterMayAskTheDownloaderItsHeaders) {
    TestHTTPServer server;
    server.route("/a.png", imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    // A plain pointer, because a counted reference inside a block that the downloader keeps would
    // make the downloader hold itself.
    WIWebImageDownloader* raw = downloader.get();
    downloader->setHeadersFilter([raw](const base::URL&, const base::HTTPHeaders& headers) {
        base::HTTPHeaders filtered = headers;
        filtered.set("X-Accept-Seen", raw->valueForHTTPHeaderField("Accept"));
        return filtered;
    });
    Trace trace;
    downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, trace.completed("a"));
    ASSERT_TRUE(trace.waitFor(1));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.value("X-Accept-Seen"), "image/*;q=0.8");
}

TEST(WIWebImageDownloader, PriorityOptionsOrderTheWaitingDownloads) {
    TestHTTPServer server;
    for (const char* path : {"/normal.png", "/low.png", "/high.png", "/later.png"}) server.route(path, imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    downloader->setMaxConcurrentDownloads(1);
    // All four have to be waiting before any starts. Otherwise "/normal.png" could begin on
    // arrival and priority would have no say in its place.
    downloader->setSuspended(true);
    Trace trace;
    const std::pair<const char*, unsigned> loads[] = {{"/normal.png", 0},
                                                      {"/low.png", WIWebImageDownloadLowPriority},
                                                      {"/high.png", WIWebImageDownloadHighPriority},
                                                      {"/later.png", 0}};
    for (const auto& [path, options] : loads)
        downloader->downloadImageWithURL(server.url(path), options, nullptr, trace.completed(path));
    downloader->setSuspended(false);
    ASSERT_TRUE(trace.waitFor(4));
    std::vector<std::string> order;
    for (const auto& request : server.requests()) order.push_back(request.path);
    // "/low.png" was queued second but goes last and "/high.png" was third but goes first. The two
    // of equal priority keep their order of arrival.
    EXPECT_EQ(order, (std::vector<std::string>{"/high.png", "/normal.png", "/later.png", "/low.png"}));
}

// The option governs both directions: whether a reply's cookie is stored and whether a stored one
// is sent. The five loads cover each direction with and without it.
TEST(WIWebImageDownloader, CookiesAreStoredAndSentOnlyWithTheOption) {
    TestHTTPServer server;
    TestRoute setter = imageRoute();
    setter.headers.set("Set-Cookie", "wicookie=1; Path=/cookie");
    server.route("/cookie/set.png", setter);
    server.route("/cookie/get.png", imageRoute());
    // The jar is shared by the whole process, so the cookie has to be removed at the end or it
    // would show up in other loads.
    auto* jar = base::HTTPCookieStorage::sharedHTTPCookieStorage();
    auto downloader = base::make<WIWebImageDownloader>();
    Trace trace;
    int expected = 0;
    // Each load runs alone, so each sees what the one before it stored.
    auto load = [&](const char* pathAndQuery, unsigned options) {
        downloader->downloadImageWithURL(server.url(pathAndQuery), options, nullptr, trace.completed(pathAndQuery));
        // The trace is shared by all loads, so the number waited for grows by one with each.
        return trace.waitFor(++expected);
    };
    ASSERT_TRUE(load("/cookie/set.png", 0));
    ASSERT_TRUE(load("/cookie/get.png?1", WIWebImageDownloadHandleCookies));
    ASSERT_TRUE(load("/cookie/set.png?2", WIWebImageDownloadHandleCookies));
    ASSERT_TRUE(load("/cookie/get.png?3", WIWebImageDownloadHandleCookies));
    ASSERT_TRUE(load("/cookie/get.png?4", 0));
    std::vector<std::string> sent;
    for (const auto& request : server.requests()) sent.push_back(request.headers.value("Cookie").value_or("-"));
    // Load 1 lacks the option, so its cookie is not stored and load 2 has none to send. Load 3
    // stores it but was sent before that. Load 4 sends it, and load 5, without the option, does
    // not although the jar still holds it.
    EXPECT_EQ(sent, (std::vector<std::string>{"-", "-", "-", "wicookie=1", "-"}));
    for (const auto& cookie : jar->cookiesForURL(server.url("/cookie/get.png"))) jar->deleteCookie(cookie);
}

// The one who cancels gets no callback at all, not even a completion with an error, and the server
// is not contacted.
TEST(WIWebImageDownloader, CancelledBeforeStartCallsNothing) {
    TestHTTPServer server;
    server.route("/a.png", imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    downloader->setSuspended(true);
    Trace trace;
    auto operation = downloader->downloadImageWithURL(server.url("/a.png"), 0, trace.progress("a"), trace.completed("a"));
    ASSERT_TRUE(operation);
    operation->cancel();
    // A cancelled operation stays in the queue until its turn comes. The queue has to run again
    // for it to be marked finished and taken out.
    downloader->setSuspended(false);
    ASSERT_TRUE(base::testing::turnUntil([&] { return operation->isFinished(); }));
    // Waiting until the downloader has nothing left gives a stray callback or request the chance
    // to show before the checks below.
    ASSERT_TRUE(witest::downloadsOver(*downloader));
    std::lock_guard<std::mutex> lock(trace.mutex);
    EXPECT_TRUE(trace.events.empty());
    EXPECT_EQ(server.requestCount("/a.png"), 0u);
}

// Covers failures from three sources, an HTTP status, an empty body and a scheme without a
// connection, and then the notifications of one successful load.
TEST(WIWebImageDownloader, OperationErrorsAndNotifications) {
    TestHTTPServer server;
    server.route("/missing.png", TestRoute{.status = 404, .body = "none"});
    server.route("/empty.png", TestRoute{.body = "", .contentType = "image/png"});
    TestRoute chunked = imageRoute();
    chunked.chunked = true;
    server.route("/chunked.png", chunked);
    auto downloader = base::make<WIWebImageDownloader>();

    std::vector<std::string> notifications;
    auto observer = base::NotificationCenter::defaultCenter()->addObserverForName(
        "", nullptr, nullptr, [&](base::Notification* n) {
            // With a start position of 0, rfind can match at the very beginning only, which makes
            // this a prefix test. Notifications from other code in the process are left out.
            if (n->name().rfind("WIWebImageDownload", 0) == 0) notifications.push_back(n->name());
        });

    Trace missing;
    downloader->downloadImageWithURL(server.url("/missing.png"), 0, nullptr, missing.completed("m"));
    ASSERT_TRUE(missing.waitFor(1));
    EXPECT_EQ(missing.error.domain(), base::NSURLErrorDomain);
    // The HTTP status itself serves as the error code, so 404 arrives as 404 in the URL error
    // domain.
    EXPECT_EQ(missing.error.code(), 404);

    Trace empty;
    downloader->downloadImageWithURL(server.url("/empty.png"), 0, nullptr, empty.completed("e"));
    ASSERT_TRUE(empty.waitFor(1));
    // The request succeeded, so this error comes from the image layer's own domain and not from
    // the URL one.
    EXPECT_EQ(empty.error.domain(), WIWebImageErrorDomain);
    EXPECT_EQ(empty.error.localizedDescription(), "Image data is nil");

    Trace unsupported;
    // No connection can be made for this scheme, so the operation reports the failure itself, with
    // code 0. The caller still gets exactly the kind of completion it would get from a failed
    // transfer.
    downloader->downloadImageWithURL(base::URL::fromString("ftp://127.0.0.1/a.png"), 0, nullptr,
                                     unsupported.completed("u"));
    ASSERT_TRUE(unsupported.waitFor(1));
    EXPECT_EQ(unsupported.error.domain(), base::NSURLErrorDomain);
    EXPECT_EQ(unsupported.error.code(), 0);
    EXPECT_EQ(unsupported.error.localizedDescription(), "Connection can't be initialized");

    ASSERT_TRUE(base::testing::drainMainQueue());  // the notifications of the loads before, posted ahead of their ends
    notifications.clear();
    Trace unsized;
    downloader->downloadImageWithURL(server.url("/chunked.png"), 0, unsized.progress("c"), unsized.completed("c"));
    ASSERT_TRUE(unsized.waitFor(1));
    EXPECT_TRUE(unsized.image);
    {
        // The block releases the lock before the run loop is turned again below. The first event
        // is the report made before the response, 0/-1; the second is made at the response, where
        // a missing length turns -1 into 0.
        std::lock_guard<std::mutex> lock(unsized.mutex);
        ASSERT_GE(unsized.events.size(), 2u);
        EXPECT_EQ(unsized.events[1], "c progress 0/0") << "no length: expected 0";
    }
    // The completion comes on the download's thread and the observer may hear of the end later, so
    // the count is waited for and not read at once.
    ASSERT_TRUE(base::testing::turnUntil([&] { return notifications.size() == 4; }));
    EXPECT_EQ(notifications, (std::vector<std::string>{"WIWebImageDownloadStartNotification",
                                                       "WIWebImageDownloadReceiveResponseNotification",
                                                       "WIWebImageDownloadStopNotification",
                                                       "WIWebImageDownloadFinishNotification"}));
    // The observer's block refers to local variables and must be gone before they are.
    base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
}

// A server may announce or send without end (or a small gzip reply may inflate to much): past the
// downloader's bound the download ends with an error, holding no more than the bound meanwhile.
TEST(WIWebImageDownloader, BodiesBeyondTheBoundEndWithAnError) {
    TestHTTPServer server;
    // One mebibyte against a bound of 64 KiB, so 1048576 bytes against 65536. Being all zeros, it
    // also shrinks to very little under gzip.
    const std::string large(1 << 20, '\0');
    // The first case states its length, so the response alone shows it is too large. The second
    // states none and has to be counted as it arrives. The third is small on the wire, so the
    // bound must be held against the inflated bytes.
    struct Case {
        const char* path;
        TestRoute route;
    } cases[] = {
        {"/announced.png", TestRoute{.body = large, .contentType = "image/png"}},
        {"/chunked.png", TestRoute{.body = large, .contentType = "image/png", .chunked = true}},
        {"/inflating.png", TestRoute{.body = large, .contentType = "image/png", .gzip = true}},
    };
    for (const Case& c : cases) server.route(c.path, c.route);
    server.route("/small.png", imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    downloader->setMaximumImageBytes(64 * 1024);

    for (const Case& c : cases) {
        // A fresh trace for each case keeps the completion count at one per download, which would
        // reveal an error followed by a second ending.
        Trace trace;
        downloader->downloadImageWithURL(server.url(c.path), 0, trace.progress("p"), trace.completed("c"));
        ASSERT_TRUE(trace.waitFor(1)) << c.path;
        std::lock_guard<std::mutex> lock(trace.mutex);
        EXPECT_FALSE(trace.image) << c.path;
        EXPECT_EQ(trace.error.domain(), base::NSURLErrorDomain) << c.path;
        EXPECT_EQ(trace.error.code(), base::NSURLErrorDataLengthExceedsMaximum) << c.path;
        EXPECT_EQ(trace.completions, 1) << c.path;
    }
    // The same downloader still loads an image within the bound, so an oversized body ends its own
    // download and leaves nothing behind.
    Trace small;
    downloader->downloadImageWithURL(server.url("/small.png"), 0, nullptr, small.completed("s"));
    ASSERT_TRUE(small.waitFor(1));
    EXPECT_TRUE(small.image);
}

// The same server and downloader are used twice, so the difference comes from the option alone. It
// applies to the one download it is given for, and the earlier refusal does not stick.
TEST(WIWebImageDownloader, InvalidCertificatesOnlyWhenAllowed) {
    TestHTTPServer server(base::testing::TestPKI::shared().selfSigned());
    server.route("/a.png", imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    Trace refused, allowed;
    downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, refused.completed("r"));
    ASSERT_TRUE(refused.waitFor(1));
    EXPECT_TRUE(refused.error);
    EXPECT_FALSE(refused.image);
    downloader->downloadImageWithURL(server.url("/a.png"), WIWebImageDownloadAllowInvalidSSLCertificates, nullptr,
                                     allowed.completed("a"));
    ASSERT_TRUE(allowed.waitFor(1));
    EXPECT_FALSE(allowed.error);
    EXPECT_TRUE(allowed.image);
}

// Partial images come on the main thread, the final one on the download's thread. Partial images are handed over
// synchronously, so every one has been told before the final one is.
TEST(WIWebImageDownloader, ProgressiveDownloadDeliversFullSizePartialImages) {
    // 40 wide and 160 high: a tall image spreads its rows over the file, so that a third of the
    // bytes already gives some of them.
    const std::vector<uint8_t> jpeg = witest::detailedJpeg(40, 160);
    Trace trace;
    // The first piece holds the header and the first rows.
    ASSERT_TRUE(downloadInPieces(jpeg, "image/jpeg", jpeg.size() / 3, trace,
                                 [&] { return trace.count("a partial") > 0; }));
    std::lock_guard<std::mutex> lock(trace.mutex);
    ASSERT_TRUE(trace.image);
    EXPECT_EQ(trace.events.back(), "a done") << "no partial image after the final one";
    // At least one is certain to be there, since the rest of the file was held back until a
    // partial image had been recorded.
    ASSERT_FALSE(trace.partials.empty());
    for (const auto& [image, onMain] : trace.partials) {
        ASSERT_TRUE(image);
        // A partial image has the size of the whole one from the start, so a view showing it does
        // not change its layout as rows arrive.
        EXPECT_EQ(image->bitmap()->width(), 40);
        EXPECT_EQ(image->bitmap()->height(), 160);
        EXPECT_TRUE(onMain);
    }
}

// While an animated GIF arrives its first frame is what shows, and it stays the same once whole: it is
// decoded and delivered once, not again with every piece of the file that follows it.
TEST(WIWebImageDownloader, ProgressiveGifDeliversItsFirstFrameOnce) {
    // Round parentheses make a list of thirty entries of 10; braces would make a list of the two
    // numbers 30 and 10. Pieces of a tenth of the file then leave nine or more after the first,
    // each a chance to deliver the frame again by mistake.
    const std::vector<uint8_t> gif = witest::gif(40, 40, std::vector<int>(30, 10));
    Trace trace;
    // The first piece holds the first frame, and the start of the second that tells where the first one ends.
    ASSERT_TRUE(downloadInPieces(gif, "image/gif", gif.size() / 10, trace, [&] { return trace.count("a partial") > 0; }));
    // count() takes the trace's lock itself, so it has to come before the lock below.
    EXPECT_EQ(trace.count("a partial"), 1u);
    std::lock_guard<std::mutex> lock(trace.mutex);
    ASSERT_TRUE(trace.image);
    EXPECT_EQ(trace.image->bitmap()->width(), 40);
}

// The final decode must fail with an error, and the progressive path must get through the sizes
// without being thrown off by them.
TEST(WIWebImageDownloader, ProgressiveDownloadSurvivesAHeaderClaimingAnyPixelSize) {
    // Both sides of the header at the largest a PNG may state: their sum overflows an int.
    std::vector<uint8_t> bytes = witest::png(4, 4);
    // In a PNG the width starts at byte 16 and the height at byte 20, each four bytes with the
    // highest first. 7F FF FF FF is 2147483647, so the two add up to 4294967294, beyond a 32-bit
    // int.
    for (size_t at : {16u, 20u}) bytes[at] = 0x7F, bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0xFF;
    Trace trace;
    // The first 30 bytes take in both sizes, which end at byte 23, so they are met while the file
    // is still incomplete. No partial image can be expected, so the rest is released at once.
    ASSERT_TRUE(downloadInPieces(bytes, "image/png", 30, trace, [] { return true; }));
    std::lock_guard<std::mutex> lock(trace.mutex);
    EXPECT_FALSE(trace.image);
    // The body arrived whole, so the failure is the image layer's and not the connection's.
    EXPECT_EQ(trace.error.domain(), WIWebImageErrorDomain);
}

// Three downloads go through one downloader: without credentials, with a wrong password and with
// the right one. The last also shows that an earlier refusal is not held against later requests.
TEST(WIWebImageDownloader, AnswersBasicChallengesWithItsCredentialsOnce) {
    TestHTTPServer server;
    TestRoute guarded = imageRoute();
    guarded.basicAuth = std::make_pair(std::string("kid"), std::string("cake"));
    server.route("/guarded.png", guarded);
    auto downloader = base::make<WIWebImageDownloader>();
    Trace anonymous;
    downloader->downloadImageWithURL(server.url("/guarded.png"), 0, nullptr, anonymous.completed("a"));
    ASSERT_TRUE(anonymous.waitFor(1));
    EXPECT_EQ(anonymous.error.code(), 401);

    // Username and password are set on the downloader and apply to the downloads asked for
    // afterwards, so later on the password can be replaced alone.
    downloader->setUsername("kid");
    downloader->setPassword("wrong");
    Trace wrong;
    downloader->downloadImageWithURL(server.url("/guarded.png"), 0, nullptr, wrong.completed("w"));
    ASSERT_TRUE(wrong.waitFor(1));
    EXPECT_EQ(wrong.error.code(), 401) << "after a failure the request goes on without credentials";

    downloader->setPassword("cake");
    Trace right;
    downloader->downloadImageWithURL(server.url("/guarded.png"), 0, nullptr, right.completed("r"));
    ASSERT_TRUE(right.waitFor(1));
    EXPECT_FALSE(right.error);
    EXPECT_TRUE(right.image);
}

TEST(WIWebImageDownloader, ACancelledDownloadIsNotJoined) {
    TestHTTPServer server;
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/a.png", heldImageRoute(gate));
    auto downloader = base::make<WIWebImageDownloader>();
    Trace dropped, again;
    auto first = downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, dropped.completed("1"));
    // The request has to have reached the server, so that a running download is cancelled and not
    // one still in the queue.
    ASSERT_TRUE(server.waitForRequests(1));
    first->cancel();
    // Asked again at once, while the cancel is still on its way to the download thread.
    auto second = downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, again.completed("2"));
    // A result that is not empty means a new operation. Joining the cancelled one would have given
    // an empty result and left this caller without its image.
    EXPECT_TRUE(second) << "a new download, not the cancelled one";
    gate->open();
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_TRUE(again.image);
    ASSERT_TRUE(witest::downloadsOver(*downloader));
    std::lock_guard<std::mutex> lock(dropped.mutex);
    // Checked after both downloads are over, when a late completion for the cancelled caller would
    // already have been recorded.
    EXPECT_EQ(dropped.completions, 0);
}

// Leaving by ticket concerns one caller: the download goes on while another still waits on it and
// is cancelled when the last one leaves.
TEST(WIWebImageDownloader, ACallerLeavesASharedDownloadWithoutEndingItForTheOthers) {
    TestHTTPServer server;
    server.route("/a.png", imageRoute());
    server.route("/b.png", imageRoute());
    auto downloader = base::make<WIWebImageDownloader>();
    downloader->setSuspended(true);
    Trace trace;
    // A ticket names one caller's share in a download. The joiner needs one of its own, since it
    // gets no operation back.
    WIWebImageDownloadTicket starter, joiner, alone;
    auto shared = downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, trace.completed("starter"), &starter);
    downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, trace.completed("joiner"), &joiner);
    auto single = downloader->downloadImageWithURL(server.url("/b.png"), 0, nullptr, trace.completed("alone"), &alone);
    downloader->cancel(starter);
    EXPECT_FALSE(shared->isCancelRequested()) << "the joiner still waits on it";
    downloader->cancel(alone);
    EXPECT_TRUE(single->isCancelRequested()) << "no one waits on it any more";
    downloader->setSuspended(false);
    // One completion is all there can be: the starter and the lone caller have both left, which
    // leaves the joiner.
    ASSERT_TRUE(trace.waitFor(1));
    EXPECT_TRUE(trace.image);
    ASSERT_TRUE(witest::downloadsOver(*downloader));
    std::lock_guard<std::mutex> lock(trace.mutex);
    EXPECT_EQ(trace.events, std::vector<std::string>{"joiner done"});
    EXPECT_EQ(server.requestCount("/b.png"), 0u);
}

// Cancelling the operation itself, unlike leaving by ticket, ends the download for all its
// callers. The one who started it hears nothing, while those who joined get a cancelled error so
// that they do not wait for good.
TEST(WIWebImageDownloader, CancellingASharedDownloadAnswersTheOtherCallers) {
    TestHTTPServer server;
    auto downloader = base::make<WIWebImageDownloader>();
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "while downloading" : "before it started");
        auto gate = std::make_shared<base::testing::TestGate>();
        // Each round needs a new gate, as the one from the round before is already open and would
        // let the reply through at once.
        server.route("/a.png", heldImageRoute(gate));
        downloader->setSuspended(!started);
        Trace starter, joiner, later;
        // The server is shared by both rounds and its list of requests keeps growing, so the wait
        // below is for one more than there were.
        const size_t requestsBefore = server.requests().size();
        auto operation = downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, starter.completed("1"));
        downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, joiner.completed("2"));
        if (started) {
            ASSERT_TRUE(server.waitForRequests(requestsBefore + 1));
        }
        operation->cancel();
        // A caller arriving at once gets a download of its own.
        EXPECT_TRUE(downloader->downloadImageWithURL(server.url("/a.png"), 0, nullptr, later.completed("3")));
        gate->open();
        downloader->setSuspended(false);
        ASSERT_TRUE(joiner.waitFor(1));
        ASSERT_TRUE(later.waitFor(1));
        // The callbacks point into this round's traces, so the downloads have to be over before
        // the traces go out of scope.
        ASSERT_TRUE(witest::downloadsOver(*downloader));
        std::lock_guard<std::mutex> lock(joiner.mutex);
        EXPECT_EQ(joiner.completions, 1);
        EXPECT_EQ(joiner.error.domain(), base::NSURLErrorDomain);
        EXPECT_EQ(joiner.error.code(), base::NSURLErrorCancelled);
        EXPECT_FALSE(joiner.image);
        EXPECT_TRUE(later.image);
        std::lock_guard<std::mutex> starterLock(starter.mutex);
        EXPECT_TRUE(starter.events.empty()) << "the cancel was the starter's own";
    }
}

// With no length stated, a connection that closes early ends a reply that looks whole. A GIF that stopped before its
// trailer is still shown, but comes without its bytes (so no one keeps it) and stays out of the URL cache, where it
// would be the shorter animation for good. A GIF with its length, or one that ends at its trailer, is kept.
TEST(WIWebImageDownloader, AGifCutShortWithoutALengthIsShownButNotKept) {
    // A GIF ends with a single trailer byte. Dropping one byte removes just that, and dropping
    // eight also takes away some of what stands before it.
    const std::string whole = witest::text(witest::gif(4, 4, {10, 10, 10}));
    // The flag closeDelimited leaves out the length and ends the reply by closing the connection.
    // The expected result follows from both facts: without a length a GIF is kept if it ends at
    // its trailer, as "/whole.gif" does, and "/stated.gif" is kept as its length vouches for it.
    struct Case {
        const char* path;
        std::string body;
        bool closeDelimited;
        bool kept;
    } cases[] = {
        {"/no-trailer.gif", whole.substr(0, whole.size() - 1), true, false},
        {"/mid-frame.gif", whole.substr(0, whole.size() - 8), true, false},
        {"/whole.gif", whole, true, true},
        {"/stated.gif", whole, false, true},
    };
    TestHTTPServer server;
    for (const Case& c : cases)
        server.route(c.path, TestRoute{.body = c.body, .contentType = "image/gif", .closeDelimited = c.closeDelimited});
    auto downloader = base::make<WIWebImageDownloader>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::atomic<bool> done{false}, withData{false};
        Ref<Picture> image;
        // The cache option is needed here: the test also asks whether the reply was stored, and a
        // missing entry would mean nothing if the download had bypassed the cache.
        downloader->downloadImageWithURL(server.url(c.path), WIWebImageDownloadUseURLCache, nullptr,
                                         [&](Ref<Picture> i, const base::Data* data, const base::Error&, bool finished) {
                                             if (!finished) return;
                                             image = i;
                                             // The bytes are lent for the length of the call, so
                                             // the test notes whether there were any and does not
                                             // keep the pointer.
                                             withData = data != nullptr;
                                             // Set last. The image is an ordinary variable written
                                             // on another thread, and reading the atomic flag as
                                             // true is what guarantees that the test sees it.
                                             done = true;
                                         });
        ASSERT_TRUE(base::testing::turnUntil([&] { return done.load(); }));
        ASSERT_TRUE(image) << "shown either way";
        EXPECT_EQ(withData.load(), c.kept);
        // The caller's bytes and the cache entry must agree: a reply judged cut short is withheld
        // from both, so a later load fetches the file again.
        EXPECT_EQ(static_cast<bool>(base::URLCache::sharedURLCache()->cachedResponseForRequest(
                      base::URLRequest(server.url(c.path)))),
                  c.kept);
    }
}
