#include "platform/census/TRMNetworkClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/ServerTrust.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/net/testing/TestPKI.h"
#include "base/text/Log.h"
#include "platform/LOMDebug.h"
#include "platform/census/testing/MultipartParts.h"

namespace fs = std::filesystem;

namespace {

class RecordingDelegate : public TRMNetworkClientDelegate {
public:
    explicit RecordingDelegate(bool background) : background(background) {}
    bool networkClientCanUseBackgroundSessions(TRMNetworkClient*) override { return background; }
    void networkClientDidFinishUploadWithPath(TRMNetworkClient*, const fs::path& path, const base::Error& error) override {
        std::lock_guard lock(mutex);
        finished.emplace_back(path, error);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return finished.size();
    }
    bool background;
    std::mutex mutex;
    std::vector<std::pair<fs::path, base::Error>> finished;
};

class TRMNetworkClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue->setMaxConcurrentOperationCount(1);
        fs::create_directories(dir / "root/v3/prepared");
        report = dir / "root/v3/prepared/ABC.multipartmime";
        std::ofstream(report) << kReportBody;
    }
    void TearDown() override {
        if (client) client->invalidate();
    }
    base::Ref<TRMNetworkClient> make(RecordingDelegate* delegate) {
        client = base::make<TRMNetworkClient>(queue, dir / "root", delegate);
        return client;
    }
    base::URLRequest request() {
        base::URLRequest r(server.url("/reports"));
        r.setHTTPMethod("POST");
        // Not form-data, so that the test server keeps the body for comparison.
        r.setValue("multipart/mixed; boundary=ABC", "Content-Type");
        r.setValue("KEY", "X-Tremor-API-Key");
        r.setValue("application/json", "Accept");  // as every kit request asks
        return r;
    }

    // "/reports" accepts the upload, holding its answer after the first byte until the gate opens.
    std::shared_ptr<base::testing::TestGate> holdTheAnswer() {
        auto held = std::make_shared<base::testing::TestGate>();
        server.route("/reports", base::testing::TestRoute{.status = 202,
                                                          .body = "{}",
                                                          .contentType = "application/json",
                                                          .dripSize = 1,
                                                          .holdAfterFirstPiece = held});
        return held;
    }
    // The tasks the client's session lists; -1 when it gives no answer.
    int tasksInSession() {
        auto tasks = std::make_shared<std::atomic<int>>(-1);  // -1 until the session answers
        client->session()->getTasksWithCompletionHandler([tasks](auto data, auto uploads, auto downloads) {
            *tasks = int(data.size() + uploads.size() + downloads.size());
        });
        return base::testing::spinUntil([&] { return *tasks >= 0; }) ? tasks->load() : -1;
    }

    static constexpr const char* kReportBody =
        "--ABC\r\nContent-Disposition: form-data; name=\"api_key\"\r\n\r\nKEY\r\n--ABC--\r\n";
    base::testing::TemporaryDirectory dir;
    fs::path report;
    base::Ref<base::OperationQueue> queue = base::make<base::OperationQueue>();
    base::testing::TestHTTPServer server;
    base::Ref<TRMNetworkClient> client;
};

TEST_F(TRMNetworkClientTest, Labels) {
    RecordingDelegate delegate(true);
    make(&delegate);
    EXPECT_EQ(client->relativeTaskPathForAbsolutePath(dir / "root/x.gz"), "x.gz");
    EXPECT_EQ(client->relativeTaskPathForAbsolutePath(report), "v3/prepared/ABC.multipartmime");
    EXPECT_EQ(client->absolutePathForRelativeTaskPath("v3/prepared/ABC.multipartmime"), report);
    base::LogCapture capture;
    EXPECT_EQ(client->relativeTaskPathForAbsolutePath(dir / "rootless/x"), "");
    EXPECT_TRUE(capture.contains("is not at the root"));
    // A label must not lead out of the root.
    EXPECT_TRUE(client->absolutePathForRelativeTaskPath("../../etc/passwd").empty());
    EXPECT_TRUE(client->absolutePathForRelativeTaskPath("/etc/passwd").empty());
}

TEST_F(TRMNetworkClientTest, UploadsTheFileAndNamesItWhenDone) {
    server.route("/reports", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json"});
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    EXPECT_EQ(delegate.finished[0].first, report);
    EXPECT_FALSE(delegate.finished[0].second);
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.headers.value("X-Tremor-API-Key"), "KEY");
    const auto parts = censustest::parseMultipart(sent.body, "ABC");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "api_key");
    EXPECT_EQ(parts[0].body, "KEY");
}

TEST_F(TRMNetworkClientTest, TheSameFileTwiceMakesOneTask) {
    server.route("/reports", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json", .delay = 1});
    LOMSetDebugEnabled(true);
    base::LogCapture capture;
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(server.waitForRequests(1));
    client->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    LOMSetDebugEnabled(false);
    EXPECT_TRUE(capture.contains("[Tremor:Crash:Client] A task currently exists for this upload, skipping"));
    EXPECT_EQ(server.requestCount("/reports"), 1u);
}

// Two starts in a row (before the first task exists) must not send the report twice either.
TEST_F(TRMNetworkClientTest, TheSameFileTwiceInARowMakesOneTask) {
    server.route("/reports", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json", .delay = 1});
    RecordingDelegate delegate(true);
    make(&delegate);
    queue->setSuspended(true);  // both checks are queued before either has made its task
    client->startUploadRequest(request(), report, false);
    client->startUploadRequest(request(), report, false);
    queue->setSuspended(false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() >= 1; }));
    EXPECT_FALSE(base::testing::spinUntil([&] { return delegate.count() >= 2; }, 2));
    EXPECT_EQ(server.requestCount("/reports"), 1u);
}

// Two copies of the game started with one home share the reports' tree: a package one is sending (it removes it
// once sent) is left to it, on every path, so that the collector gets it once.
TEST_F(TRMNetworkClientTest, APackageAnotherCopyIsSendingIsLeftToIt) {
    server.route("/reports", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json", .delay = 1});
    LOMSetDebugEnabled(true);
    base::LogCapture capture;
    RecordingDelegate delegate(true);
    auto otherQueue = base::make<base::OperationQueue>();
    auto other = base::make<TRMNetworkClient>(otherQueue, dir / "root", &delegate);
    other->startUploadRequest(request(), report, false);
    ASSERT_TRUE(server.waitForRequests(1));

    RecordingDelegate mine(true);
    make(&mine)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return capture.contains("Another process is sending this upload"); }));
    RecordingDelegate synchronous(false);
    auto withoutSessions = base::make<TRMNetworkClient>(queue, dir / "root", &synchronous);
    withoutSessions->startUploadRequest(request(), report, true);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    other->invalidate();
    withoutSessions->invalidate();
    LOMSetDebugEnabled(false);
    EXPECT_EQ(mine.count(), 0u);
    EXPECT_EQ(synchronous.count(), 0u);
    EXPECT_EQ(server.requestCount("/reports"), 1u);

    // Once the other copy has let go of a package that stays (as after a failed upload), this one sends it.
    client->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return mine.count() == 1; }));
    EXPECT_EQ(server.requestCount("/reports"), 2u);
}

TEST_F(TRMNetworkClientTest, AServerAskingForRetryGetsTheSameFileAgainAfterItsDelay) {
    using Clock = std::chrono::steady_clock;
    auto calls = std::make_shared<std::atomic<int>>(0);
    struct Arrivals {
        std::mutex mutex;
        std::vector<Clock::time_point> times;
    };
    auto arrivals = std::make_shared<Arrivals>();
    server.route("/reports", base::testing::TestRoute{
                                 .contentType = "application/json",
                                 .handler = [calls, arrivals](const base::testing::CapturedRequest&,
                                                              base::testing::TestRoute& r) {
                                     {
                                         std::lock_guard lock(arrivals->mutex);
                                         arrivals->times.push_back(Clock::now());
                                     }
                                     if ((*calls)++ == 0) {
                                         r.status = 503;
                                         r.headers.set("Retry-After", "1");
                                     } else {
                                         r.status = 202;
                                         r.body = "{}";
                                     }
                                 }});
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    EXPECT_EQ(server.requestCount("/reports"), 2u);
    EXPECT_FALSE(delegate.finished[0].second);
    EXPECT_EQ(server.requests()[0].body, server.requests()[1].body);
    // Not before the server's "Retry-After" (a lower bound holds however loaded the machine is).
    std::lock_guard lock(arrivals->mutex);
    ASSERT_EQ(arrivals->times.size(), 2u);
    EXPECT_GE(arrivals->times[1] - arrivals->times[0], std::chrono::milliseconds(1000));
}

// A collector that keeps asking for another attempt (an outage behind a front end answering 503 with
// "Retry-After: 0") gets a bounded number of them, not the same report again and again in a loop while the game
// runs: then the failure is reported and the file stays, for the reporting controller's much later attempt.
TEST_F(TRMNetworkClientTest, AServerThatKeepsAskingForRetryGetsABoundedNumberOfAttempts) {
    server.route("/reports", base::testing::TestRoute{
                                 .contentType = "application/json",
                                 .handler = [](const base::testing::CapturedRequest&, base::testing::TestRoute& r) {
                                     r.status = 503;
                                     r.headers.set("Retry-After", "0");
                                 }});
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    EXPECT_TRUE(delegate.finished[0].second);
    EXPECT_EQ(server.requestCount("/reports"), 1u + TRMNetworkClient::kMaximumRestarts);
    EXPECT_TRUE(fs::exists(report));
}

// The count of restarts belongs to one upload: an upload that ended with its file gone while a restart waited
// leaves none behind, and the next upload of a file at that path gets every restart again.
TEST_F(TRMNetworkClientTest, AnUploadEndedByItsFileGoingLeavesNoRestartsUsed) {
    constexpr unsigned kUsedBeforeTheFileWent = 3;
    auto calls = std::make_shared<std::atomic<unsigned>>(0);
    const fs::path file = report;
    server.route("/reports", base::testing::TestRoute{
                                 .contentType = "application/json",
                                 .handler = [calls, file](const base::testing::CapturedRequest&,
                                                          base::testing::TestRoute& r) {
                                     // The file goes before the last answer of the first upload asks for a restart.
                                     if (++*calls == kUsedBeforeTheFileWent) fs::remove(file);
                                     r.status = 503;
                                     r.headers.set("Retry-After", "0");
                                 }});
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    EXPECT_EQ(delegate.finished[0].second.code(), -2) << "ended by its unreadable file";
    EXPECT_EQ(server.requestCount("/reports"), kUsedBeforeTheFileWent);

    std::ofstream(report) << kReportBody;
    client->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 2; }));
    EXPECT_TRUE(delegate.finished[1].second);
    EXPECT_EQ(server.requestCount("/reports"), kUsedBeforeTheFileWent + 1 + TRMNetworkClient::kMaximumRestarts);
}

// While a retry waits for the server's delay, no task exists for the file: a start then must not add a second upload.
TEST_F(TRMNetworkClientTest, AStartWhileARetryWaitsSendsTheFileOnce) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    server.route("/reports", base::testing::TestRoute{
                                 .contentType = "application/json",
                                 .handler = [calls](const base::testing::CapturedRequest&, base::testing::TestRoute& r) {
                                     if ((*calls)++ == 0) {
                                         r.status = 503;
                                         r.headers.set("Retry-After", "2");
                                     } else {
                                         r.status = 202;
                                         r.body = "{}";
                                     }
                                 }});
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(server.waitForRequests(1));
    // The 503 has been handled once the session lists no task for the file.
    ASSERT_TRUE(base::testing::spinUntil([&] { return tasksInSession() == 0; }));
    client->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() >= 1; }));
    EXPECT_FALSE(base::testing::spinUntil([&] { return delegate.count() >= 2; }, 2));
    EXPECT_EQ(server.requestCount("/reports"), 2u) << "the first attempt and one retry";
}

// The session stops listing an upload's task as its end is handled, before the delegate removes the sent file: a
// start then (its check queued behind that end) found no task and no file, and reported the sent report as
// unreadable. The upload is under way until its end is reported, and such a start sends nothing.
TEST_F(TRMNetworkClientTest, AStartWhileTheFinishedUploadIsHandledSendsNothing) {
    struct RemovingDelegate final : RecordingDelegate {
        RemovingDelegate() : RecordingDelegate(true) {}
        void networkClientDidFinishUploadWithPath(TRMNetworkClient* client, const fs::path& path,
                                                  const base::Error& error) override {
            handling.open();
            for (int waited = 0; !handled.isOpen() && waited < 60000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!error) fs::remove(path);  // as the reporting controller does with a sent report
            RecordingDelegate::networkClientDidFinishUploadWithPath(client, path, error);
        }
        base::testing::TestGate handling, handled;
    };
    server.route("/reports", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json"});
    RemovingDelegate delegate;
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.handling.isOpen(); }));
    client->startUploadRequest(request(), report, false);
    delegate.handled.open();
    queue->waitUntilAllOperationsAreFinished();
    ASSERT_EQ(delegate.count(), 1u);
    EXPECT_FALSE(delegate.finished[0].second);
    EXPECT_EQ(server.requestCount("/reports"), 1u);
}

// An immediate start beside a session upload of the same file under way (the blocking one has no task in the
// session at all) would send the file a second time: it sends nothing.
TEST_F(TRMNetworkClientTest, AnImmediateStartWhileTheFileIsBeingSentSendsNothing) {
    const auto held = holdTheAnswer();
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(server.waitForRequests(1));
    client->startUploadRequest(request(), report, true);
    held->open();
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() >= 1; }));
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(tasksInSession(), 0) << "no second upload under way";
    EXPECT_EQ(delegate.count(), 1u);
    EXPECT_EQ(server.requestCount("/reports"), 1u);
}

TEST_F(TRMNetworkClientTest, AClientErrorEndsTheUploadWithAnError) {
    server.route("/reports", base::testing::TestRoute{.status = 400, .body = "{}", .contentType = "application/json"});
    RecordingDelegate delegate(true);
    make(&delegate)->startUploadRequest(request(), report, false);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    EXPECT_TRUE(delegate.finished[0].second);
    EXPECT_EQ(server.requestCount("/reports"), 1u);
}

// The crash reporting controller owns the client, but the session keeps the client and its upload going after the
// controller has gone (its end invalidates the client, which still hears the cancelled task): a delegate that is
// an Object is held weakly, and one that went is not told.
TEST_F(TRMNetworkClientTest, ADelegateObjectThatWentIsNotToldOfItsUploadsEnd) {
    struct ObjectDelegate final : base::Object, TRMNetworkClientDelegate {
        explicit ObjectDelegate(std::atomic<int>* told) : told(told) {}
        bool networkClientCanUseBackgroundSessions(TRMNetworkClient*) override { return true; }
        void networkClientDidFinishUploadWithPath(TRMNetworkClient*, const fs::path&, const base::Error&) override {
            ++*told;
        }
        std::atomic<int>* told;
    };
    // The answer is held, so the upload is still under way when the delegate goes.
    const auto held = holdTheAnswer();
    std::atomic<int> told{0};
    auto delegate = base::make<ObjectDelegate>(&told);
    client = base::make<TRMNetworkClient>(queue, dir / "root", delegate.get());
    client->startUploadRequest(request(), report, false);
    ASSERT_TRUE(server.waitForRequests(1));
    // As the controller's end does: the delegate is gone by the time the client is invalidated, whose cancel
    // ends the upload on another thread at once.
    delegate = nullptr;
    client->invalidate();
    // The client lets go of the package once its upload has ended, after it would have told its delegate.
    ASSERT_TRUE(base::testing::spinUntil([&] { return base::FolderLock(report, base::FolderLock::Wait::Never).held(); }));
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(told.load(), 0);
}

TEST_F(TRMNetworkClientTest, AnUnreadableFileIsReportedWithItsPath) {
    RecordingDelegate delegate(true);
    const fs::path missing = dir / "root/v3/prepared/gone.multipartmime";
    make(&delegate)->startUploadRequest(request(), missing, true);
    ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
    const base::Error& error = delegate.finished[0].second;
    EXPECT_EQ(error.domain(), "TRMNetworkError");
    EXPECT_EQ(error.code(), -2);
    EXPECT_EQ(error.userInfo()["path"], base::Value(missing.string()));
}

TEST_F(TRMNetworkClientTest, WithoutBackgroundSessionsImmediateUploadsAreSynchronous) {
    RecordingDelegate delegate(false);
    make(&delegate);
    EXPECT_FALSE(client->supportsBackgroundRequests());
    server.route("/reports", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json"});
    client->startUploadRequest(request(), report, true);
    ASSERT_EQ(delegate.count(), 1u);  // reported before the call returns
    EXPECT_FALSE(delegate.finished[0].second);
    EXPECT_EQ(server.requests().at(0).body.size(), fs::file_size(report));

    // Failures are reported too: a refusal, and a success answered with another type than the one asked for
    // (a proxy's page), which is no proof that the collector has the report.
    const base::testing::TestRoute failures[] = {
        {.status = 400, .body = "{}", .contentType = "application/json"},
        {.status = 200, .body = "<html>Sign in</html>", .contentType = "text/html"},
    };
    for (const auto& route : failures) {
        server.route("/reports", route);
        const size_t before = delegate.count();
        client->startUploadRequest(request(), report, true);
        ASSERT_EQ(delegate.count(), before + 1) << route.status;
        EXPECT_TRUE(delegate.finished.back().second) << route.status;
    }
}

// The collector is checked against the platform's pinned roots on both upload paths, the session's and the
// blocking one: a server of another authority gets no report, even one the system trusts, and the packaged file
// stays for a later attempt. Only debug mode takes the system's trust instead.
TEST_F(TRMNetworkClientTest, ACollectorOutsideThePinnedRootsGetsNoReport) {
    base::testing::TestHTTPServer secure(base::testing::TestPKI::shared().localhost());
    secure.route("/reports", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json"});
    base::URLRequest r = request();
    r.setURL(secure.url("/reports", "localhost"));
    base::ServerTrust::setSystemAnchors(std::vector{base::testing::TestPKI::shared().root()});
    struct Restore {
        ~Restore() {
            base::ServerTrust::setSystemAnchors(std::nullopt);
            LOMSetDebugEnabled(false);
        }
    } restore;
    const struct {
        bool background, immediately, debug;
    } cases[] = {
        {true, false, false},  // a session task
        {false, true, false},  // the blocking upload of an urgent report without background sessions
        {false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "background " << c.background << ", debug " << c.debug);
        LOMSetDebugEnabled(c.debug);
        const size_t before = secure.requestCount("/reports");
        RecordingDelegate delegate(c.background);
        make(&delegate)->startUploadRequest(r, report, c.immediately);
        ASSERT_TRUE(base::testing::spinUntil([&] { return delegate.count() == 1; }));
        EXPECT_EQ(bool(delegate.finished[0].second), !c.debug);
        EXPECT_EQ(secure.requestCount("/reports"), before + (c.debug ? 1 : 0));
        client->invalidate();
        if (!c.debug) {
            EXPECT_TRUE(fs::exists(report));
        }
    }
}

}  // namespace
