/*
 * Runs real session managers, mostly against a local HTTP server, and checks what reaches their
 * completions, progress objects and notifications. The test body and the completions share the
 * main thread, so a test starts its work and then waits in spinUntil until the expected result has
 * been recorded. Completion and Recorder collect those results, and ManagerScope ends a session
 * before the test goes on. Where a result must come exactly once, several tests wait a little
 * longer after the first one, so that a repeat would show in the counts.
 */
#include "net/http/HNURLSessionManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/core/NotificationCenter.h"
#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/net/testing/TestPKI.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"

using base::Error;
using base::Ref;
using base::URLRequest;
using base::Value;
using base::testing::spinFor;
using base::testing::spinUntil;
using base::testing::TestHTTPServer;
using base::testing::TestPKI;
using base::testing::TestRoute;

namespace {

// What one task's completion saw; counts calls, so a second call shows.
struct Completion {
    int calls = 0;
    bool onMain = false;
    Value object;
    Error error;
    Ref<base::URLResponse> response;

    // The closure holds a plain pointer to this struct, so the struct must stay in place and
    // outlive the last call made through it.
    HNURLSessionManager::CompletionHandler handler() {
        return [this](base::URLResponse* r, const Value& o, const Error& e) {
            ++calls;
            onMain = base::Thread::isMainThread();
            // The handler is given a raw pointer; taking a reference keeps the response valid
            // after the call returns.
            response = Ref<base::URLResponse>(r);
            object = o;
            error = e;
        };
    }
};

// Records the notifications of one name, in order. Some are posted on a session's worker: they are
// recorded on the main thread, which reads them, and a removed recorder gets none still on the way.
struct Recorder {
    std::vector<std::pair<std::string, Ref<base::Object>>> seen;
    // Overwritten by each notification, so it belongs to the newest entry in `seen`.
    Value lastUserInfo;
    std::vector<Ref<base::NotificationObserver>> tokens;

    // May be called for several names on one recorder; they share `seen`, which lets a test check
    // the order between different notifications.
    void observe(const char* name) {
        auto onMain = [](std::function<void()> block) { base::DispatchQueue::main()->async(std::move(block)); };
        tokens.push_back(base::NotificationCenter::defaultCenter()->addObserverForName(
            name, nullptr, onMain, [this](base::Notification* n) {
                seen.emplace_back(n->name(), Ref<base::Object>(n->object()));
                lastUserInfo = n->userInfo();
            }));
    }
    ~Recorder() {
        // The observer blocks point at this recorder, so they are removed before its members go
        // away.
        for (auto& token : tokens) base::NotificationCenter::defaultCenter()->removeObserver(token.get());
    }
};

// A manager that lets its session go when the test ends.
struct ManagerScope {
    Ref<HNURLSessionManager> manager = base::make<HNURLSessionManager>();
    ~ManagerScope() {
        Recorder recorder;
        // Observing starts before the session is invalidated; the other way round, the
        // notification could be posted before anyone listened and the wait below would miss it.
        recorder.observe(HNURLSessionDidInvalidateNotification);
        // Cancelling ends tasks still running, such as those waiting on a slow route, so the scope
        // does not sit out their delay.
        manager->invalidateSessionCancelingTasks(true);
        spinUntil([&] { return !recorder.seen.empty(); });
    }
    HNURLSessionManager* operator->() const { return manager.get(); }
};

std::filesystem::path scratchFile(const std::string& name, const std::string& contents) {
    // The process id in the name keeps test runs going on at the same time from writing to each
    // other's files.
    auto path = std::filesystem::temp_directory_path() / ("hn-session-" + std::to_string(::getpid()) + "-" + name);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

TEST(HNURLSessionManager, DataTaskCompletesOnceOnMainWithTheSerializedObjectAndNotifies) {
    TestHTTPServer server;
    server.route("/items", TestRoute{.body = "{\"n\":1}", .contentType = "application/json"});
    ManagerScope manager;
    Recorder recorder;
    recorder.observe(HNNetworkingTaskDidCompleteNotification);
    Completion completion;
    auto task = manager->dataTaskWithRequest(URLRequest(server.url("/items")), completion.handler());
    ASSERT_TRUE(task);
    EXPECT_EQ(task->taskDescription(), manager->taskDescriptionForSessionTasks());
    // The delegate is registered when the task is made, not when it starts, so it can already be
    // found before resume().
    EXPECT_TRUE(manager->delegateForTask(task.get()));
    task->resume();
    // The notification is posted after the completion handler has run, so once it is recorded the
    // completion's fields are filled in too.
    ASSERT_TRUE(spinUntil([&] { return !recorder.seen.empty(); }));
    EXPECT_EQ(completion.calls, 1);
    EXPECT_TRUE(completion.onMain);
    EXPECT_FALSE(completion.error);
    EXPECT_EQ(completion.object, Value::dictionary({{"n", 1}}));
    EXPECT_EQ(recorder.seen[0].second.get(), task.get());
    const Value& info = recorder.lastUserInfo;
    EXPECT_EQ(info[HNNetworkingTaskDidCompleteSerializedResponseKey], Value::dictionary({{"n", 1}}));
    // The user info carries the raw body beside the decoded object: the seven bytes as sent here,
    // and the dictionary under the serialized response key.
    EXPECT_EQ(info[HNNetworkingTaskDidCompleteResponseDataKey], Value(base::Data{'{', '"', 'n', '"', ':', '1', '}'}));
    EXPECT_TRUE(info[HNNetworkingTaskDidCompleteResponseSerializerKey].isObject());
    // Once the task has completed the manager lets go of its delegate, and the progress lookup
    // that depends on it comes back empty as well.
    EXPECT_FALSE(manager->delegateForTask(task.get()));
    EXPECT_FALSE(manager->uploadProgressForTask(task.get()));
}

// The three tasks are never resumed, so they stay unfinished and in the lists for the whole test
// without sending a request.
TEST(HNURLSessionManager, TaskListsHoldTheUnfinishedTasksByKind) {
    ManagerScope manager;
    const URLRequest request(base::URL::fromString("http://127.0.0.1:1/never"));
    auto data = manager->dataTaskWithRequest(request, nullptr);
    auto upload = manager->uploadTaskWithRequestFromData(request, base::Data{'u'}, nullptr, nullptr);
    auto download = manager->downloadTaskWithRequest(request, nullptr, nullptr, nullptr);
    const auto same = [](const std::vector<Ref<base::URLSessionTask>>& got, std::vector<base::URLSessionTask*> want) {
        std::vector<base::URLSessionTask*> tasks;
        for (const auto& t : got) tasks.push_back(t.get());
        // Comparing vectors checks the order as well as the members, so tasks() has to list the
        // data, upload and download tasks as they were created.
        return tasks == want;
    };
    EXPECT_TRUE(same(manager->tasks(), {data.get(), upload.get(), download.get()}));
    EXPECT_TRUE(same(manager->dataTasks(), {data.get()}));
    EXPECT_TRUE(same(manager->uploadTasks(), {upload.get()}));
    EXPECT_TRUE(same(manager->downloadTasks(), {download.get()}));
    Completion cancelled;
    auto ended = manager->dataTaskWithRequest(request, cancelled.handler());
    // Cancelling a task that never started still completes it, and by the time its completion runs
    // it must be gone from the lists.
    ended->cancel();
    ASSERT_TRUE(spinUntil([&] { return cancelled.calls == 1; }));
    EXPECT_TRUE(same(manager->dataTasks(), {data.get()}));
}

TEST(HNURLSessionManager, FailedAndCancelledTasksCompleteWithTheErrorAndNoObject) {
    TestHTTPServer server;
    // The five second delay leaves the request unanswered when the test cancels it, so the
    // cancellation decides the outcome.
    server.route("/slow", TestRoute{.body = "late", .delay = 5});
    // The body is valid JSON on purpose: the failure can then come from the 404 status and not
    // from decoding.
    server.route("/missing", TestRoute{.status = 404, .body = "{}", .contentType = "application/json"});
    ManagerScope manager;

    Completion cancelled;
    auto slow = manager->dataTaskWithRequest(URLRequest(server.url("/slow")), cancelled.handler());
    slow->resume();
    slow->cancel();
    Completion refused;
    manager->dataTaskWithRequest(URLRequest(*base::URL::fromString("http://127.0.0.1:1/")), refused.handler())->resume();
    Completion missing;
    manager->dataTaskWithRequest(URLRequest(server.url("/missing")), missing.handler())->resume();

    // The three tasks may end in any order, so the wait asks for all of them and not for one after
    // another.
    ASSERT_TRUE(spinUntil([&] { return cancelled.calls && refused.calls && missing.calls; }));
    EXPECT_EQ(cancelled.error.code(), base::NSURLErrorCancelled);
    EXPECT_TRUE(cancelled.object.isNull());
    EXPECT_EQ(refused.error.domain(), base::NSURLErrorDomain);
    EXPECT_TRUE(refused.object.isNull());
    // A status failure comes from the serializer, with what it decoded.
    EXPECT_EQ(missing.error.domain(), HNURLResponseSerializationErrorDomain);
    // The wait has shown each count to be at least one, so a sum of 3 means exactly one call each;
    // a repeated call would make it 4 or more.
    EXPECT_EQ(cancelled.calls + refused.calls + missing.calls, 3);
}

TEST(HNURLSessionManager, UploadsFromDataFileAndStreamSendTheBodyAndTrackProgress) {
    TestHTTPServer server;
    server.route("POST", "/upload", TestRoute{.body = "ok"});
    const std::string body(50000, 'x');
    const auto file = scratchFile("upload", body);
    ManagerScope manager;
    // The default serializer decodes JSON, and the reply "ok" is not JSON, so the plain HTTP
    // serializer takes its place.
    manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());

    URLRequest request(server.url("/upload"));
    request.setHTTPMethod("POST");
    // Copied after the method is set and before the stream is added, so both requests are POSTs
    // but only this one carries the stream.
    URLRequest streamed = request;
    streamed.setHTTPBodyStream(base::InputStream::withData(base::Data(body.begin(), body.end())));
    // A stream does not tell its length, so the header states it; the total count is expected to
    // reach 50000 for streamed uploads too.
    streamed.setValue(std::to_string(body.size()), "Content-Length");

    // The last upload reuses the streamed request, whose stream the one before has read: it sends the body whole again.
    for (int kind = 0; kind < 4; ++kind) {
        // Kind 0 sends from memory, 1 from a file, and 2 and 3 from the same streamed request.
        Ref<HNProgress> progress;
        Completion completion;
        Ref<base::URLSessionUploadTask> task;
        if (kind == 0)
            task = manager->uploadTaskWithRequestFromData(request, base::Data(body.begin(), body.end()), &progress,
                                                          completion.handler());
        else if (kind == 1)
            task = manager->uploadTaskWithRequestFromFile(request, base::URL::fileURLWithPath(file.string()), &progress,
                                                          completion.handler());
        else
            task = manager->uploadTaskWithStreamedRequest(streamed, &progress, completion.handler());
        ASSERT_TRUE(task && progress) << kind;
        // The progress handed out through the parameter must be the very object the manager
        // updates, not a copy that would stay at zero.
        EXPECT_EQ(manager->uploadProgressForTask(task.get()).get(), progress.get());
        task->resume();
        ASSERT_TRUE(spinUntil([&] { return completion.calls == 1; })) << kind;
        EXPECT_FALSE(completion.error) << kind << completion.error.description();
        // The test's own reference keeps the progress readable after the task has completed and
        // its delegate is gone.
        EXPECT_EQ(progress->completedUnitCount(), static_cast<int64_t>(body.size())) << kind;
        EXPECT_EQ(progress->totalUnitCount(), static_cast<int64_t>(body.size())) << kind;
        // One more request for each round, for example 3 after kind 2, so an upload sent twice
        // would show. It is an ASSERT because back() below needs a request to be there.
        ASSERT_EQ(server.requests().size(), static_cast<size_t>(kind + 1));
        EXPECT_EQ(server.requests().back().body, body) << kind;
    }
    std::filesystem::remove(file);
}

TEST(HNURLSessionManager, DownloadMovesToTheDestinationOrReportsTheMoveError) {
    TestHTTPServer server;
    server.route("/file", TestRoute{.body = "downloaded bytes"});
    ManagerScope manager;
    manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());
    Recorder recorder;
    recorder.observe(HNNetworkingTaskDidCompleteNotification);
    // Both names go into one recorder, so the failing download below can check which of the two
    // comes first.
    recorder.observe(HNURLSessionDownloadTaskDidFailToMoveFileNotification);

    const auto target = std::filesystem::temp_directory_path() / ("hn-session-dl-" + std::to_string(::getpid()));
    // A file left by an earlier run could get in the way of the move or pass for its result, so
    // the path is cleared first.
    std::filesystem::remove(target);
    Ref<HNProgress> progress;
    Completion moved;
    auto task = manager->downloadTaskWithRequest(
        URLRequest(server.url("/file")), &progress,
        [&](const base::URL&, base::URLResponse*) { return base::URL::fileURLWithPath(target.string()); },
        moved.handler());
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return moved.calls && !recorder.seen.empty(); }));
    // A download's completion gets the destination's URL string as its object, not the bytes;
    // those are read back from the file below.
    EXPECT_EQ(moved.object, Value(base::URL::fileURLWithPath(target.string()).absoluteString()));
    EXPECT_EQ(recorder.lastUserInfo[HNNetworkingTaskDidCompleteAssetPathKey], moved.object);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "downloaded bytes");
    // "downloaded bytes" is 10 letters, a space and 5 letters: 16 bytes.
    EXPECT_EQ(progress->completedUnitCount(), 16);
    std::filesystem::remove(target);

    // Starts the count afresh, so the size of 2 awaited below means the failed move and the
    // completion of the second download alone.
    recorder.seen.clear();
    // Like every notification about a task, the failed move is told on the main thread.
    std::atomic<int> moveFailures{0}, offMain{0};
    // No executor is given, so the block runs where the notification is posted. The recorder could
    // not show that thread, since it hops to the main one before recording.
    auto moveObserver = base::NotificationCenter::defaultCenter()->addObserverForName(
        HNURLSessionDownloadTaskDidFailToMoveFileNotification, nullptr, nullptr, [&](base::Notification*) {
            ++moveFailures;
            if (!base::Thread::isMainThread()) ++offMain;
        });
    Completion unwritable;
    auto failing = manager->downloadTaskWithRequest(
        URLRequest(server.url("/file")), nullptr,
        [](const base::URL&, base::URLResponse*) { return base::URL::fileURLWithPath("/nonexistent-dir/x/file"); },
        unwritable.handler());
    failing->resume();
    ASSERT_TRUE(spinUntil([&] { return unwritable.calls && recorder.seen.size() == 2; }));
    // The move is tried when the download finishes, ahead of the task's completion, so its failure
    // has to be heard first.
    EXPECT_EQ(recorder.seen[0].first, HNURLSessionDownloadTaskDidFailToMoveFileNotification);
    EXPECT_EQ(recorder.seen[0].second.get(), failing.get());
    EXPECT_EQ(recorder.seen[1].first, HNNetworkingTaskDidCompleteNotification);
    EXPECT_EQ(unwritable.calls, 1);
    // The file is not where it was to go: the task failed, with the move's error.
    EXPECT_TRUE(unwritable.error);
    EXPECT_TRUE(unwritable.object.isNull());
    // The last user info is that of the task-complete notification, which must carry the move's
    // error as well.
    EXPECT_FALSE(recorder.lastUserInfo[HNNetworkingTaskDidCompleteErrorKey].isNull());
    // The block refers to this test's counters, so it is removed before they go out of scope.
    base::NotificationCenter::defaultCenter()->removeObserver(moveObserver.get());
    EXPECT_EQ(moveFailures, 1);
    EXPECT_EQ(offMain, 0);
}

TEST(HNURLSessionManager, DataTaskTurnedDownloadKeepsItsDelegateAndCompletesOnce) {
    TestHTTPServer server;
    server.route("/big", TestRoute{.body = "a whole file"});
    ManagerScope manager;
    manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());
    // Answering the response with BecomeDownload makes the session carry on the transfer as a
    // download task in place of the data task.
    manager->dataTaskDidReceiveResponse = [](base::URLSession*, base::URLSessionDataTask*, base::URLResponse*) {
        return base::URLSessionResponseDisposition::BecomeDownload;
    };
    std::atomic<int> became{0};
    manager->dataTaskDidBecomeDownloadTask = [&](base::URLSession*, base::URLSessionDataTask*,
                                                 base::URLSessionDownloadTask*) { ++became; };
    const auto target = std::filesystem::temp_directory_path() / ("hn-session-became-" + std::to_string(::getpid()));
    std::filesystem::remove(target);
    // The task was made as a data task and so had no destination closure of its own; the manager's
    // closure names the place instead.
    manager->downloadTaskDidFinishDownloading = [&](base::URLSession*, base::URLSessionDownloadTask*,
                                                    const base::URL&) -> std::optional<base::URL> {
        return base::URL::fileURLWithPath(target.string());
    };
    Completion completion;
    auto task = manager->dataTaskWithRequest(URLRequest(server.url("/big")), completion.handler());
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return completion.calls > 0; }));
    // Two tasks took part in one transfer. The extra time lets a second completion, one for each
    // of them, arrive and be counted.
    spinFor(0.05);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(became, 1);
    EXPECT_FALSE(completion.error) << completion.error.description();
    EXPECT_EQ(completion.object, Value(base::URL::fileURLWithPath(target.string()).absoluteString()));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a whole file");
    std::filesystem::remove(target);
}

TEST(HNURLSessionManager, SecurityPolicyDecidesServerTrust) {
    // The test's own root is made an anchor, so the server's chain is accepted and the pinned key
    // alone decides. The setting is static and outlives this test, hence the reset at the end.
    base::ServerTrust::setSystemAnchors(std::vector<base::Certificate>{TestPKI::shared().root()});
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/tls", TestRoute{.body = "secret"});
    for (bool pinRight : {true, false}) {
        ManagerScope manager;  // its own connections: a trusted one is never asked again
        manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());
        auto policy = HNSecurityPolicy::defaultPolicy();
        policy->setSSLPinningMode(HNSSLPinningModePublicKey);
        policy->setValidatesCertificateChain(false);
        // The wrong pin is a certificate for another host, so its public key does not match the
        // one the server presents.
        const auto& pinned = pinRight ? TestPKI::shared().localhost().leaf() : TestPKI::shared().otherHost().leaf();
        policy->setPinnedCertificates(std::vector<base::Data>{pinned.DER()});
        // The policy must be in place before the request below starts, as the handshake asks it.
        manager->setSecurityPolicy(policy);
        Completion completion;
        manager->dataTaskWithRequest(URLRequest(server.url("/tls", "localhost")), completion.handler())->resume();
        ASSERT_TRUE(spinUntil([&] { return completion.calls == 1; }));
        // With the right pin there is no error and both sides are true; with the wrong one there
        // is an error and both are false.
        EXPECT_EQ(!completion.error, pinRight) << completion.error.description();
        if (!pinRight) {
            // Refusing the server's trust cancels the challenge, and the task reports that as a
            // cancellation.
            EXPECT_EQ(completion.error.code(), base::NSURLErrorCancelled);
        }
    }
    // Two rounds but one request: with the wrong pin the connection ends in the handshake, before
    // the request is sent.
    EXPECT_EQ(server.requestCount("/tls"), 1u);
    base::ServerTrust::setSystemAnchors(std::nullopt);
}

// Server trust is the session's question, as on the platform: the session-level closure decides it,
// and the task-level one is kept for the task's own challenges.
TEST(HNURLSessionManager, ServerTrustGoesToTheSessionLevelClosure) {
    base::ServerTrust::setSystemAnchors(std::vector<base::Certificate>{TestPKI::shared().root()});
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/tls", TestRoute{.body = "secret"});
    ManagerScope manager;
    manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());
    std::atomic<int> sessionAsked{0}, taskAsked{0};
    manager->sessionDidReceiveAuthenticationChallenge = [&](base::URLSession*, base::URLAuthenticationChallenge* c,
                                                            Ref<base::URLCredential>*) {
        // Counts server trust challenges alone, though the closure cancels whatever challenge it
        // is given.
        if (c->protectionSpace().authenticationMethod == base::URLAuthenticationMethodServerTrust) ++sessionAsked;
        return HNURLSessionManager::Disposition::CancelAuthenticationChallenge;
    };
    manager->taskDidReceiveAuthenticationChallenge = [&](base::URLSession*, base::URLSessionTask*,
                                                         base::URLAuthenticationChallenge*,
                                                         Ref<base::URLCredential>* credential) {
        ++taskAsked;
        *credential = base::URLCredential::withUser("user", "secret", base::URLCredentialPersistence::None);
        return HNURLSessionManager::Disposition::UseCredential;
    };
    Completion refused;
    manager->dataTaskWithRequest(URLRequest(server.url("/tls", "localhost")), refused.handler())->resume();
    ASSERT_TRUE(spinUntil([&] { return refused.calls == 1; }));
    // The session closure was asked once and its refusal was final: the task closure was not tried
    // after it, and no request reached the server.
    EXPECT_EQ(sessionAsked, 1);
    EXPECT_EQ(taskAsked, 0);
    EXPECT_EQ(refused.error.code(), base::NSURLErrorCancelled);
    EXPECT_EQ(server.requestCount("/tls"), 0u);

    // A server without TLS raises no server trust challenge, so the session count stays at 1 while
    // the password challenge goes to the task's closure.
    TestHTTPServer plain;
    plain.route("/private", TestRoute{.body = "in", .basicAuth = std::make_pair("user", "secret")});
    Completion admitted;
    manager->dataTaskWithRequest(URLRequest(plain.url("/private")), admitted.handler())->resume();
    ASSERT_TRUE(spinUntil([&] { return admitted.calls == 1; }));
    EXPECT_FALSE(admitted.error) << admitted.error.description();
    EXPECT_EQ(taskAsked, 1);
    EXPECT_EQ(sessionAsked, 1);
    base::ServerTrust::setSystemAnchors(std::nullopt);
}

TEST(HNURLSessionManager, ResumeAndSuspendNotifyOnlyForOwnTasksAndRealChanges) {
    TestHTTPServer server;
    server.route("/slow", TestRoute{.body = "x", .delay = 5});
    ManagerScope manager;
    ManagerScope other;
    Recorder recorder;
    recorder.observe(HNNetworkingTaskDidResumeNotification);
    recorder.observe(HNNetworkingTaskDidSuspendNotification);
    Recorder hooks;
    // The hooks' own notification is observed apart from the managers' ones, to compare what is
    // posted for any task with what a manager passes on.
    hooks.observe(HNNSURLSessionTaskDidResumeNotification);

    auto task = manager->dataTaskWithRequest(URLRequest(server.url("/slow")), nullptr);
    auto foreign = other->dataTaskWithRequest(URLRequest(server.url("/slow")), nullptr);
    // This task belongs to the shared session and to neither manager, so the hooks should report
    // it and the managers should not.
    auto plain = base::URLSession::sharedSession()->dataTaskWithURL(server.url("/slow"));
    task->resume();
    task->resume();  // already running
    foreign->resume();
    plain->resume();
    task->suspend();
    task->suspend();  // already suspended
    task->resume();
    // Each manager speaks of its own tasks only; the plain task is nobody's.
    const std::pair<std::string, base::Object*> expected[] = {{HNNetworkingTaskDidResumeNotification, task.get()},
                                                             {HNNetworkingTaskDidResumeNotification, foreign.get()},
                                                             {HNNetworkingTaskDidSuspendNotification, task.get()},
                                                             {HNNetworkingTaskDidResumeNotification, task.get()}};
    // Seven calls give four entries: the repeated resume and the repeated suspend change nothing,
    // and the plain task has no manager.
    ASSERT_TRUE(spinUntil([&] { return recorder.seen.size() == 4; }));
    // Waits on after the fourth entry, so that an unwanted fifth has time to arrive before the
    // size is checked again.
    spinFor(0.05);
    ASSERT_EQ(recorder.seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.seen[i].first, expected[i].first) << i;
        EXPECT_EQ(recorder.seen[i].second.get(), expected[i].second) << i;
    }
    // The hooks saw every task, the foreign and the plain one too.
    EXPECT_EQ(hooks.seen.size(), 4u);
    task->cancel();
    foreign->cancel();
    // No scope here ends the shared session, so its task has to be cancelled by hand.
    plain->cancel();
}

// A task whose description a test can hold, to stop a hook's observer midway through reading it.
struct HeldTask : base::URLSessionDataTask {
    // Holding the base class's mutex makes a reader of the task's description wait, which lets the
    // test stop an observer at a known point.
    std::mutex& descriptionLock() { return _mutex; }
};

// The hooks post on whatever thread resumes a task; a manager ending meanwhile on another thread must
// not be reached by a call already under way (under the address sanitizer this read freed memory).
TEST(HNURLSessionManager, AnEndedManagerIsNotReachedByAHookStillRunning) {
    auto task = base::make<HeldTask>();
    Recorder resumed;
    resumed.observe(HNNetworkingTaskDidResumeNotification);
    Recorder invalid;
    invalid.observe(HNURLSessionDidInvalidateNotification);
    auto manager = base::make<HNURLSessionManager>();
    // The manager knows its own tasks by this description, so the task passes for one of them
    // although no session made it.
    task->setTaskDescription(manager->taskDescriptionForSessionTasks());
    // The session is ended first, so that it no longer keeps the manager alive and the test's
    // reference is the last one.
    manager->invalidateSessionCancelingTasks(true);
    ASSERT_TRUE(spinUntil([&] { return !invalid.seen.empty(); }));
    base::Weak<HNURLSessionManager> weak(manager);

    // Taken before the poster starts, so the manager's observer is sure to stop at the description
    // and not run through.
    task->descriptionLock().lock();
    std::thread poster([&] {
        base::NotificationCenter::defaultCenter()->postNotificationName(HNNSURLSessionTaskDidResumeNotification,
                                                                        task.get());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the observer waits for the description
    manager = nullptr;
    // The manager has to be gone while the observer is still held; releasing the lock earlier
    // would let the observer finish with the manager alive and prove nothing.
    ASSERT_TRUE(spinUntil([&] { return weak.expired(); }));
    task->descriptionLock().unlock();
    // The thread refers to the local task, so it must end before the test does.
    poster.join();
    spinFor(0.05);
    // The post began while the manager lived: it may still speak of the manager's task, once.
    EXPECT_LE(resumed.seen.size(), 1u);
}

TEST(HNURLSessionManager, InvalidationNotifiesAndReleasesTaskDelegates) {
    TestHTTPServer server;
    server.route("/slow", TestRoute{.body = "x", .delay = 5});
    server.route("/soon", TestRoute{.body = "{}", .contentType = "application/json", .delay = 0.2});
    // Cancelling ends the running task; finishing lets it end well, and the session only then.
    for (bool cancelling : {true, false}) {
        Recorder recorder;
        recorder.observe(HNURLSessionDidInvalidateNotification);
        base::Weak<HNURLSessionManager> weak;
        Completion completion;
        // Declared outside the inner block, like the completion, because the callbacks run after
        // that block has ended.
        std::atomic<int> completedFirst{0};
        {
            auto manager = base::make<HNURLSessionManager>();
            weak = manager;
            manager->taskDidComplete = [&](base::URLSession*, base::URLSessionTask*, const Error&) { ++completedFirst; };
            manager->sessionDidBecomeInvalid = [&](base::URLSession*, const Error&) {
                // In the right order the count goes from 0 to 1 and stays there. If the session
                // ended first it would go to -1 and then to 0, and two completions would turn 2
                // into -1, so a final 1 proves both order and count.
                if (completedFirst != 1) completedFirst = -1;
            };
            auto task = manager->dataTaskWithRequest(URLRequest(server.url(cancelling ? "/slow" : "/soon")),
                                                     completion.handler());
            task->resume();
            // The test's references to the manager and the task go away right after this, with the
            // task still under way, so the session has to keep both working to the end.
            manager->invalidateSessionCancelingTasks(cancelling);
        }
        ASSERT_TRUE(spinUntil([&] { return !recorder.seen.empty() && completion.calls == 1; })) << cancelling;
        EXPECT_EQ(completedFirst, 1) << cancelling;
        if (cancelling)
            EXPECT_EQ(completion.error.code(), base::NSURLErrorCancelled);
        else
            EXPECT_FALSE(completion.error) << completion.error.description();
        // When the session is over nothing may hold the manager any longer; a reference cycle with
        // its session or a delegate would keep this from expiring.
        ASSERT_TRUE(spinUntil([&] { return weak.expired(); }));
    }
}

// An ended session makes no task of any kind; each completion still hears once, on main, why.
TEST(HNURLSessionManager, InvalidatedSessionMakesNoTaskAndCompletesEachCallOnce) {
    auto manager = base::make<HNURLSessionManager>();
    Recorder invalid;
    invalid.observe(HNURLSessionDidInvalidateNotification);
    // With no task to wait for, the session ends at once even without cancelling.
    manager->invalidateSessionCancelingTasks(false);
    ASSERT_TRUE(spinUntil([&] { return !invalid.seen.empty(); }));

    const URLRequest request(base::URL::fromString("http://127.0.0.1:1/never"));
    const auto file = base::URL::fileURLWithPath("/nonexistent/upload");
    using Make = std::function<Ref<base::URLSessionTask>(HNURLSessionManager::CompletionHandler)>;
    // The makers return references to different task types, so each result is wrapped again as a
    // plain session task and one loop can check them all.
    const std::pair<const char*, Make> makes[] = {
        {"data", [&](auto c) { return Ref<base::URLSessionTask>(manager->dataTaskWithRequest(request, c).get()); }},
        {"file", [&](auto c) {
             // The file does not exist, but the ended session is what must decide here, so the
             // error expected is the same as for the other kinds.
             return Ref<base::URLSessionTask>(manager->uploadTaskWithRequestFromFile(request, file, nullptr, c).get());
         }},
        {"upload", [&](auto c) {
             return Ref<base::URLSessionTask>(
                 manager->uploadTaskWithRequestFromData(request, base::Data{'u'}, nullptr, c).get());
         }},
        {"stream", [&](auto c) {
             return Ref<base::URLSessionTask>(manager->uploadTaskWithStreamedRequest(request, nullptr, c).get());
         }},
        {"download", [&](auto c) {
             return Ref<base::URLSessionTask>(manager->downloadTaskWithRequest(request, nullptr, nullptr, c).get());
         }},
        {"resume", [&](auto c) {
             return Ref<base::URLSessionTask>(
                 manager->downloadTaskWithResumeData(base::Data{'r'}, nullptr, nullptr, c).get());
         }},
    };
    for (const auto& [kind, make] : makes) {
        Completion completion;
        // The task comes back null at once, while the completion is heard later, when the main
        // thread is let run in the wait below.
        EXPECT_FALSE(make(completion.handler())) << kind;
        EXPECT_FALSE(make(nullptr)) << kind;  // no completion, nothing to tell
        ASSERT_TRUE(spinUntil([&] { return completion.calls > 0; })) << kind;
        // Gives a second call time to arrive before the count is checked.
        spinFor(0.02);
        EXPECT_EQ(completion.calls, 1) << kind;
        EXPECT_TRUE(completion.onMain) << kind;
        EXPECT_TRUE(completion.object.isNull()) << kind;
        // Nothing was sent, so there is no response to hand over; the error is all the completion
        // gets.
        EXPECT_FALSE(completion.response) << kind;
        EXPECT_EQ(completion.error.domain(), base::NSURLErrorDomain) << kind;
    }
}

}  // namespace
