/*
 * Drives the client end to end against a local test server, and checks the pinner, the session
 * factories and the delay formula directly. Completions arrive on the session's queue, so tests
 * store the outcome in a locked Result or in variables published by an atomic flag, and poll
 * before they look at it. Attempts are counted on the server's side, which shows whether a failure
 * was retried. Two process-wide switches are changed on the way: the retry scale is put back by a
 * guard object, the debug flag at the end of the case that set it.
 */
#include "platform/LOMNetworkClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/fs/FileManager.h"
#include "base/net/ServerTrust.h"
#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/net/testing/TestPKI.h"
#include "base/value/Exception.h"
#include "platform/LOMDebug.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/TRMURLSession.h"

using base::testing::TestHTTPServer;
using base::testing::TestPKI;
using base::testing::TestRoute;

namespace {

// What one request through the client ended with.
struct Result {
    // Guards the fields below, which the session's queue writes while the test thread polls. Once
    // wait() has returned true, tests read them without the lock, because the handler has already
    // run.
    std::mutex mutex;
    bool done = false;
    std::optional<base::Data> data;
    base::Ref<base::URLResponse> response;
    base::Error error;

    // The handler keeps a bare pointer to this Result, so the Result must stay alive until the
    // request has completed.
    LOMNetworkClient::DataCompletion handler() {
        return [this](std::optional<base::Data> d, base::Ref<base::URLResponse> r, base::Error e) {
            std::lock_guard lock(mutex);
            data = std::move(d);
            response = std::move(r);
            error = e;
            done = true;
        };
    }
    bool wait() {
        return base::testing::spinUntil([this] {
            std::lock_guard lock(mutex);
            return done;
        });
    }
};

// Retry waits shrink to a few milliseconds while a test runs.
struct FastRetries {
    // A scale of 0.001 turns the shortest wait of about 2 seconds into about 2 milliseconds.
    FastRetries() { LOMNetworkClient::setRetryDelayScaleForTesting(0.001); }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later
    // tests get normal waits again.
    ~FastRetries() { LOMNetworkClient::setRetryDelayScaleForTesting(1.0); }
};

// The Accept header switches on the content-type check in LOMNetworkResponseHandler; a request
// without it takes a reply of any type.
base::URLRequest jsonRequest(const base::URL& url) {
    base::URLRequest request(url);
    request.setValue(std::string("application/json"), "Accept");
    return request;
}

}  // namespace

TEST(LOMNetworkClient, RetryDelayGrowsWithTriesFromTheServersHint) {
    // A null argument leaves the header out altogether, which is a different case from an unusable
    // value.
    auto make = [](const char* retryAfter) {
        base::HTTPHeaders headers;
        if (retryAfter) headers.set("Retry-After", std::string(retryAfter));
        return base::make<base::HTTPURLResponse>(*base::URL::fromString("https://example.invalid/"), 503, "HTTP/1.1", headers);
    };
    // The "1" is raised to the floor of 2, while "-3" is refused by the header parser, which falls
    // back to 2. A hint of 5 after two tries gives 5 squared, 25. Zero tries and one try give the
    // same delay.
    struct Case {
        const char* retryAfter;
        unsigned tries;
        double delay;  // with a jitter of exactly 1
    } cases[] = {
        {nullptr, 0, 2}, {nullptr, 1, 2}, {nullptr, 2, 4}, {nullptr, 3, 8},
        {"1", 0, 2},     {"1", 2, 4},     {"5", 2, 25},    {"-3", 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.delay, LOMNetworkClient::computeDelayForResponse(make(c.retryAfter).get(), c.tries, 1.0))
            << (c.retryAfter ? c.retryAfter : "-") << " " << c.tries;
    for (int i = 0; i < 1000; ++i) {
        double jitter = LOMNetworkClient::generateRandomJitter();
        // The generator's limits are float literals widened to double, and 0.9f is slightly less
        // than 0.9. Comparing with a plain 0.9 could fail for a value at the very bottom of the
        // range.
        ASSERT_GE(jitter, double(0.9f));
        ASSERT_LT(jitter, double(1.1f));
    }
}

TEST(LOMNetworkClient, ServerErrorsAreRetriedUntilSuccess) {
    FastRetries fast;
    TestHTTPServer server;
    std::atomic<int> calls{0};
    server.route("/settings", TestRoute{.handler = [&](const base::testing::CapturedRequest&, TestRoute& r) {
        // Calls 1 and 2 are refused and call 3 succeeds, well within the default limit of 10
        // retries.
        if (++calls <= 2) {
            r.status = 503;
            r.headers.set("Retry-After", std::string("1"));
        } else {
            r.body = "{}";
            // The type has to match the request's Accept header, or the 200 reply would end as an
            // invalid response.
            r.contentType = "application/json";
        }
    }});
    auto client = LOMNetworkClient::clientWithQueue();
    Result result;
    client->startDataTaskWithRequest(jsonRequest(server.url("/settings")), result.handler());
    ASSERT_TRUE(result.wait());
    EXPECT_FALSE(result.error) << result.error.description();
    // Two refused attempts and the successful one.
    EXPECT_EQ(3, calls.load());
    ASSERT_TRUE(result.data);
    EXPECT_EQ("{}", std::string(result.data->begin(), result.data->end()));
}

TEST(LOMNetworkClient, RetriesStopAtTheLimitAndOtherFailuresAreNotRetried) {
    FastRetries fast;
    TestHTTPServer server;
    // Status 429 counts as throttled and is retried; without a Retry-After header the wait starts
    // from 2 seconds before scaling.
    server.route("/busy", TestRoute{.status = 429});
    server.route("/gone", TestRoute{.status = 404});
    server.route("/html", TestRoute{.body = "<html/>", .contentType = "text/html"});
    // The reply is held back longer than the 0.5 time-out of its case, so the client sees a
    // time-out and not a response.
    server.route("/slow", TestRoute{.body = "{}", .contentType = "application/json", .delay = 3});
    // Code -6 is the retry limit, -5 a client error and -4 an invalid response. Where the failure
    // is retried, attempts is retryLimit plus one: a limit of 2 gives 3 requests. Where it is not,
    // even a limit of 10 gives a single request.
    struct Case {
        const char* path;
        unsigned retryLimit;
        double timeout;
        const char* domain;
        int code;
        size_t attempts;
    } cases[] = {
        {"/busy", 2, 60, "LOMNetworkError", -6, 3},
        {"/busy", 0, 60, "LOMNetworkError", -6, 1},
        {"/gone", 10, 60, "LOMNetworkError", -5, 1},
        {"/html", 10, 60, "LOMNetworkError", -4, 1},
        {"/slow", 1, 0.5, "LOMNetworkError", -6, 2},  // a time-out is retried
    };
    auto client = LOMNetworkClient::clientWithQueue();
    for (const auto& c : cases) {
        // Two cases share the path /busy, so without clearing the log the second would count 4
        // requests instead of 1.
        server.clearRequests();
        base::URLRequest request = jsonRequest(server.url(c.path));
        request.setTimeoutInterval(c.timeout);
        Result result;
        client->startDataTaskWithRequest(request, c.retryLimit, result.handler());
        ASSERT_TRUE(result.wait()) << c.path;
        EXPECT_EQ(c.domain, result.error.domain()) << c.path;
        EXPECT_EQ(c.code, result.error.code()) << c.path;
        // Waits for the expected number first; the exact comparison after it then also catches a
        // surplus attempt.
        EXPECT_TRUE(server.waitForRequests(c.attempts));
        EXPECT_EQ(c.attempts, server.requestCount(c.path)) << c.path;
    }

    // A connection that cannot be made is passed on at once.
    int port;
    {
        // The server lives only to obtain a port number. It is destroyed at the end of this scope,
        // so the request below should find nothing listening there.
        TestHTTPServer closed;
        port = closed.port();
    }
    Result refused;
    client->startDataTaskWithRequest(
        base::URLRequest(base::URL::fromString("http://127.0.0.1:" + std::to_string(port) + "/")), refused.handler());
    ASSERT_TRUE(refused.wait());
    // Transport errors reach the caller unchanged. Had this one been retried up to the limit, the
    // domain would be LOMNetworkError instead.
    EXPECT_EQ(base::NSURLErrorDomain, refused.error.domain());
    EXPECT_NE(base::NSURLErrorTimedOut, refused.error.code());
}

TEST(LOMNetworkClient, DownloadsHandOverATemporaryFile) {
    TestHTTPServer server;
    // The request carries no Accept header, so the route need not set a content type.
    server.route("/file", TestRoute{.body = "payload"});
    auto client = LOMNetworkClient::clientWithQueue();
    std::atomic<bool> done{false};
    std::string contents;
    client->startDownloadTaskWithRequest(base::URLRequest(server.url("/file")),
                                         [&](std::optional<base::URL> file, base::Ref<base::URLResponse>, base::Error e) {
                                             EXPECT_FALSE(e);
                                             // The file has to be read inside the handler, because
                                             // it is removed when the handler returns.
                                             if (file) contents = *base::FileManager::readTextFile(file->path());
                                             // Set last: the test thread reads the contents only
                                             // after it has seen this flag.
                                             done = true;
                                         });
    ASSERT_TRUE(base::testing::spinUntil([&] { return done.load(); }));
    EXPECT_EQ("payload", contents);
}

// A reply past the bound fails as it arrives, in memory or on disk, instead of being kept whole.
TEST(LOMNetworkClient, RepliesPastTheLargestReplyFail) {
    TestHTTPServer server;
    // One byte over the bound is enough. Chunked transfer announces no total length, so the excess
    // shows only while the body is being received.
    server.route("/huge", TestRoute{.body = std::string(LOMNetworkClient::maximumReplyBytes + 1, 'x'), .chunked = true});
    auto client = LOMNetworkClient::clientWithQueue();
    Result data;
    client->startDataTaskWithRequest(base::URLRequest(server.url("/huge")), data.handler());
    std::atomic<bool> downloaded{false};
    std::optional<base::URL> file;
    base::Error downloadError;
    client->startDownloadTaskWithRequest(base::URLRequest(server.url("/huge")),
                                         [&](std::optional<base::URL> f, base::Ref<base::URLResponse>, base::Error e) {
                                             file = f;
                                             downloadError = e;
                                             // Set after the file and the error, so both are
                                             // complete once the test thread sees it.
                                             downloaded = true;
                                         });
    ASSERT_TRUE(data.wait());
    ASSERT_TRUE(base::testing::spinUntil([&] { return downloaded.load(); }));
    EXPECT_FALSE(data.data);
    // This error is not a time-out, so it is passed on after the first attempt and keeps its own
    // code.
    EXPECT_EQ(base::NSURLErrorDataLengthExceedsMaximum, data.error.code());
    EXPECT_FALSE(file);
    EXPECT_EQ(base::NSURLErrorDomain, downloadError.domain());
    EXPECT_EQ(base::NSURLErrorDataLengthExceedsMaximum, downloadError.code());
}

TEST(LOMNetworkClient, PinningAcceptsOnlyChainsOfThePinnedRoots) {
    const TestPKI& pki = TestPKI::shared();
    TestHTTPServer server(pki.localhost());
    server.route("/ok", TestRoute{.body = "fine"});
    struct Case {
        const char* name;
        std::vector<base::Certificate> pinned;
        bool debug;
        bool succeeds;
    } cases[] = {
        {"pinned to the server's root", {pki.root()}, false, true},
        {"pinned to another root", {pki.selfSigned().leaf()}, false, false},
        // Without pinning the system's roots decide, and they do not know the test authority.
        {"not pinned", {}, false, false},
        {"debug turns pinning off", {pki.root()}, true, false},
    };
    for (const auto& c : cases) {
        // Must precede the request, as the session delegate reads the flag when the challenge
        // arrives.
        LOMSetDebugEnabled(c.debug);
        // The pins are fixed when a client is made, so the cases cannot share one. A new session
        // also means that a connection accepted in an earlier case is not used again.
        auto client = LOMNetworkClient::clientWithQueue(nullptr, c.pinned);
        Result result;
        // The host is given as localhost to fit the server's certificate, and a limit of 0 allows
        // a single attempt.
        client->startDataTaskWithRequest(base::URLRequest(server.url("/ok", "localhost")), 0, result.handler());
        ASSERT_TRUE(result.wait()) << c.name;
        EXPECT_EQ(c.succeeds, !result.error) << c.name << ": " << result.error.description();
        LOMSetDebugEnabled(false);
    }
    EXPECT_EQ(1u, server.requestCount("/ok"));  // refused handshakes send no request
}

TEST(LOMCertificatePinner, RefusesWithoutCertificatesOrTrust) {
    const TestPKI& pki = TestPKI::shared();
    LOMCertificatePinner none({});
    // The same trust goes to both pinners, so the different answers come from their certificates
    // alone.
    auto trust = base::ServerTrust::create(pki.localhost().chain, base::TrustPolicy::ssl("localhost"));
    EXPECT_FALSE(none.evaluateTrust(trust.get()));
    LOMCertificatePinner pinner({pki.root()});
    EXPECT_TRUE(pinner.evaluateTrust(trust.get()));
    // The policy asks for localhost while the chain belongs to another host; holding a pinned root
    // does not make up for that.
    auto wrongHost = base::ServerTrust::create(pki.otherHost().chain, base::TrustPolicy::ssl("localhost"));
    EXPECT_FALSE(pinner.evaluateTrust(wrongHost.get()));
    EXPECT_FALSE(pinner.evaluateTrust(nullptr));
    auto der = pki.root().DER();
    // A certificate's own DER bytes can be read back, while null data of length 0 gives no
    // certificate.
    EXPECT_TRUE(LOMCertificatePinner::createCertificationWithData(der.data(), der.size()));
    EXPECT_FALSE(LOMCertificatePinner::createCertificationWithData(nullptr, 0));
}

TEST(TRMURLSession, FactoriesHandOutTheSystemSession) {
    EXPECT_TRUE(TRMURLSession::NSURLSessionShouldBeUsed());
    // Without a configuration there is no session, the case in which
    // clientWithSessionConfiguration returns null.
    EXPECT_FALSE(TRMURLSession::sessionWithConfiguration(nullptr));
    auto background = TRMURLSessionConfiguration::backgroundSessionConfigurationWithIdentifier("io.loom.upload");
    EXPECT_EQ("io.loom.upload", background->identifier());
    // An Object, so the session keeps it until it has told it about the invalidation.
    struct Delegate final : base::Object, base::URLSessionDelegate {};
    auto delegate = base::make<Delegate>();
    auto session = TRMURLSession::sessionWithConfiguration(TRMURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                           delegate.get());
    ASSERT_TRUE(session);
    // No queue was passed, so the session made its own, which runs one callback at a time.
    EXPECT_EQ(1, session->delegateQueue()->maxConcurrentOperationCount());
    session->invalidateAndCancel();
}

TEST(LOMCertificatePinner, PlatformRootsAreTheNamedAuthoritiesInOrder) {
    const auto& names = LOMPinnedCertificateAuthorityNames();
    EXPECT_EQ(8u, names.size());
    size_t last = 0;
    for (const auto& certificate : LOMPinnedCertificates()) {
        auto it = std::find(names.begin(), names.end(), certificate.subjectSummary());
        ASSERT_NE(names.end(), it) << certificate.subjectSummary();
        size_t index = size_t(it - names.begin());
        // Equal indexes are allowed because several certificates may carry the same name, and
        // names without a certificate are skipped. Indexes 0, 2, 2, 5 would pass, while 0, 3, 1
        // would fail at the last one.
        EXPECT_GE(index, last);
        last = index;
    }
    EXPECT_EQ(&LOMPinnedCertificates(), &LOMPinnedCertificates());  // made once
}
