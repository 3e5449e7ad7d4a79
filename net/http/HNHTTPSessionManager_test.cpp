/*
 * Exercises the session manager against a local test server, and against an address that is not
 * expected to be contacted for calls that fail before sending. Outcome records what the callbacks
 * deliver, and the tests spin until it is done, then check counts, thread, task and object. Ends
 * shuts a manager's session down at scope exit, so it is declared after the server and destroyed
 * before it. The cases cover URL resolution, the verbs, serializers, redirects, and failures that
 * come without a task.
 */
#include "net/http/HNHTTPSessionManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/DispatchGroup.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"
#include "net/http/testing/BaseURLCases.h"
#include "net/http/testing/SilentSerializer.h"

using base::Error;
using base::Ref;
using base::URLSessionDataTask;
using base::Value;
using base::testing::spinUntil;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;

namespace {

// An HTTP session manager that lets its session go when the test ends.
Ref<HNHTTPSessionManager> managerFor(std::optional<base::URL> baseURL) {
    return base::make<HNHTTPSessionManager>(std::move(baseURL));
}

// Ends the manager's session (and its kept-alive connections) before the test's server stops.
struct Ends {
    Ref<HNHTTPSessionManager> manager;
    ~Ends() {
        // The flag is shared with the handler, not borrowed from this frame, because the handler
        // could still run after the spin has given up.
        auto invalid = std::make_shared<std::atomic<bool>>(false);
        // The handler has to be in place before the session is invalidated, or the notice could be
        // missed and the spin would wait in vain.
        manager->sessionDidBecomeInvalid = [invalid](base::URLSession*, const Error&) { *invalid = true; };
        manager->invalidateSessionCancelingTasks(true);
        spinUntil([&] { return invalid->load(); });
    }
};

// Collects what one call reports. The callbacks capture this object's address, so it must stay in
// place and outlive the request. The plain counters rely on the callbacks running on the main
// thread, where the test also spins. The task pointer is not owned and serves for comparison.
struct Outcome {
    int successes = 0, failures = 0;
    bool onMain = false;
    URLSessionDataTask* task = nullptr;
    Value object;
    Error error;

    HNHTTPSessionManager::Success success() {
        return [this](URLSessionDataTask* t, const Value& o) {
            ++successes;
            task = t;
            object = o;
            onMain = base::Thread::isMainThread();
        };
    }
    HNHTTPSessionManager::Failure failure() {
        return [this](URLSessionDataTask* t, const Error& e) {
            ++failures;
            task = t;
            error = e;
            onMain = base::Thread::isMainThread();
        };
    }
    // True after the first callback of either kind, so a test that must rule out a second one has
    // to keep spinning a little longer.
    bool done() const { return successes + failures > 0; }
};

TEST(HNHTTPSessionManager, BaseURLGetsATrailingSlashWhenItHasAPath) {
    for (const auto& c : hntest::kBaseURLCases) {
        Ends ends{managerFor(base::URL::fromString(c.base))};
        // The empty callbacks are deliberate: cancelling the task below must cope with having
        // nobody to tell.
        auto task = ends.manager->dataTaskWithHTTPMethod("GET", c.relative, Value(), nullptr, nullptr);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->originalRequest()->url()->absoluteString(), c.resolved) << c.base << " + " << c.relative;
        // dataTaskWithHTTPMethod() leaves resuming to its caller, so this task never starts and
        // the case needs no server.
        EXPECT_EQ(task->state(), base::URLSessionTaskState::Suspended);
        task->cancel();
    }
}

TEST(HNHTTPSessionManager, EveryMethodSendsItsParametersAndDeliversTheObject) {
    TestHTTPServer server;
    server.route("/api/thing", TestRoute{.body = "{\"ok\":true}", .contentType = "application/json"});
    // The base has no trailing slash. With the one the manager adds, "thing" resolves to
    // /api/thing, where the route is; without it the last segment would be replaced, giving
    // /thing.
    Ends ends{managerFor(server.url("/api"))};
    auto& manager = ends.manager;
    const Value parameters = Value::dictionary({{"a", "1"}});
    using Call = std::function<Ref<URLSessionDataTask>(Outcome&)>;
    const std::pair<const char*, Call> calls[] = {
        {"GET", [&](Outcome& o) { return manager->GET("thing", parameters, o.success(), o.failure()); }},
        {"POST", [&](Outcome& o) { return manager->POST("thing", parameters, o.success(), o.failure()); }},
        {"PUT", [&](Outcome& o) { return manager->PUT("thing", parameters, o.success(), o.failure()); }},
        {"PATCH", [&](Outcome& o) { return manager->PATCH("thing", parameters, o.success(), o.failure()); }},
        {"DELETE", [&](Outcome& o) { return manager->DELETE("thing", parameters, o.success(), o.failure()); }},
        {"HEAD", [&](Outcome& o) {
             auto head = o.success();
             // HEAD's success takes no object, so the adapter supplies a marker value. Finding
             // that marker in the outcome shows that the wrapped callback ran.
             return manager->HEAD(
                 "thing", parameters, [head](URLSessionDataTask* t) { head(t, Value("no object")); }, o.failure());
         }},
    };
    for (const auto& [method, call] : calls) {
        Outcome outcome;
        // Holding the task until the end of the pass keeps its address valid for the comparison
        // with the pointer the callback saw.
        auto task = call(outcome);
        ASSERT_TRUE(task) << method;
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); })) << method;
        EXPECT_EQ(outcome.successes, 1) << method << outcome.error.description();
        EXPECT_TRUE(outcome.onMain);
        EXPECT_EQ(outcome.task, task.get()) << method;
        const auto request = server.requests().back();
        EXPECT_EQ(request.method, method);
        // GET, HEAD and DELETE carry parameters in the query, while POST, PUT and PATCH carry them
        // as form fields in the body. The same "a" = "1" is looked up in whichever place applies.
        const bool inQuery = std::string_view(method) == "GET" || std::string_view(method) == "HEAD" ||
                             std::string_view(method) == "DELETE";
        EXPECT_EQ(inQuery ? request.queryItems()["a"] : request.formFields()["a"], "1") << method;
        if (std::string_view(method) == "HEAD")
            EXPECT_EQ(outcome.object, Value("no object"));
        else
            EXPECT_EQ(outcome.object, Value::dictionary({{"ok", true}})) << method;
    }
}

TEST(HNHTTPSessionManager, SerializersShapeRequestAndResponse) {
    TestHTTPServer server;
    server.route("/json", TestRoute{.body = "{\"n\":2}", .contentType = "application/json"});
    server.route("/moved", TestRoute{.status = 302, .location = "/json"});
    server.route("/upload", TestRoute{.body = "done"});
    Ends ends{managerFor(server.url("/"))};
    auto& manager = ends.manager;
    manager->setRequestSerializer(HNJSONRequestSerializer::serializer());

    Outcome redirected;
    manager->POST("moved", Value::dictionary({{"k", 1}}), redirected.success(), redirected.failure());
    ASSERT_TRUE(spinUntil([&] { return redirected.done(); }));
    // The object comes from /json, so the 302 was followed before success was told.
    EXPECT_EQ(redirected.object, Value::dictionary({{"n", 2}}));
    // The first request is the original POST. The last one would be the request that followed the
    // redirect.
    EXPECT_EQ(server.requests().at(0).body, "{\"k\":1}");
    EXPECT_EQ(server.requests().at(0).headers.value("Content-Type"), "application/json");

    // The upload route answers with plain bytes, so the response serializer is swapped for one
    // that hands the body back undecoded.
    manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());
    Outcome multipart;
    auto task = manager->POST(
        "upload", Value::dictionary({{"field", "value"}}),
        [](HNMultipartFormData* form) {
            // A stream is given with its length, and the 2 here must match the two bytes 'a' and
            // 'b'.
            form->appendPartWithInputStream(base::InputStream::withData(base::Data{'a', 'b'}), "file", "f.bin",
                                            2, "application/octet-stream");
        },
        multipart.success(), multipart.failure());
    ASSERT_TRUE(task);
    ASSERT_TRUE(spinUntil([&] { return multipart.done(); }));
    EXPECT_EQ(multipart.object, Value(base::Data{'d', 'o', 'n', 'e'}));
    const auto upload = server.requests().back();
    EXPECT_NE(upload.body.find("name=\"field\""), std::string::npos);
    EXPECT_NE(upload.body.find("filename=\"f.bin\""), std::string::npos);
}

TEST(HNHTTPSessionManager, UnbuildableRequestFailsOnceWithoutATask) {
    Ends ends{managerFor(base::URL::fromString("http://127.0.0.1:1/"))};
    ends.manager->setRequestSerializer(HNJSONRequestSerializer::serializer());
    Outcome outcome;
    // A non-null marker that is never dereferenced. The null found at the end must therefore have
    // been written by the failure callback.
    outcome.task = reinterpret_cast<URLSessionDataTask*>(1);
    // Raw bytes have no JSON form, so the serializer can't build the body and no task is made.
    auto task = ends.manager->POST("x", Value::dictionary({{"bad", Value(base::Data{1})}}), outcome.success(), outcome.failure());
    EXPECT_FALSE(task);
    ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    // Gives a second callback time to arrive. Without this pause the count of 1 could be checked
    // too early to notice it.
    base::testing::spinFor(0.05);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.task, nullptr);
    EXPECT_TRUE(outcome.onMain);
    EXPECT_TRUE(outcome.error);
}

// A serializer that makes nothing and says nothing still leaves the caller an error that tells what failed.
TEST(HNHTTPSessionManager, NoRequestWithoutAReasonFailsAsABadURL) {
    Ends ends{managerFor(base::URL::fromString("http://127.0.0.1:1/"))};
    ends.manager->setRequestSerializer(base::make<hntest::SilentSerializer>());
    Outcome outcome;
    EXPECT_FALSE(ends.manager->GET("x", Value(), outcome.success(), outcome.failure()));
    ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.task, nullptr);
    EXPECT_EQ(outcome.error.domain(), base::NSURLErrorDomain);
    // With no error from the serializer, the manager has to supply one itself, and a bad URL error
    // is what the caller is expected to see.
    EXPECT_EQ(outcome.error.code(), base::NSURLErrorBadURL);
    EXPECT_FALSE(outcome.error.localizedDescription().empty());
}

// An ended session makes no task; the caller still hears once, with an error, where completions go.
TEST(HNHTTPSessionManager, InvalidatedSessionFailsEveryCallOnceOnTheCompletionQueue) {
    // Both ways of ending the session must lead to the same result for later calls.
    for (bool cancelling : {true, false}) {
        auto manager = managerFor(base::URL::fromString("http://127.0.0.1:1/"));
        auto invalid = std::make_shared<std::atomic<bool>>(false);
        manager->sessionDidBecomeInvalid = [invalid](base::URLSession*, const Error&) { *invalid = true; };
        manager->invalidateSessionCancelingTasks(cancelling);
        // The calls below are meant to meet a session that has already ended, so the test waits
        // for the notice first.
        ASSERT_TRUE(spinUntil([&] { return invalid->load(); }));

        Outcome onMain;
        // This call comes before a completion queue and group are set, so its failure is expected
        // on the main thread and outside the group below.
        EXPECT_FALSE(manager->GET("x", Value(), onMain.success(), onMain.failure()));
        auto queue = base::DispatchQueue::create("test.completion");
        manager->setCompletionQueue(queue);
        // These are atomic because the callbacks change them on the queue while the test reads
        // them from its own thread.
        std::atomic<int> failures{0}, onQueue{0};
        auto group = base::make<base::DispatchGroup>();
        manager->setCompletionGroup(group);
        std::atomic<bool> release{false};
        // This block must be queued before the two calls so that their failures line up behind it.
        // It reads release by reference, so the test must not return before setting it; that is
        // why the checks in between are EXPECT and not ASSERT.
        queue->async([&] {  // holds the failures back
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        const auto failure = [&](URLSessionDataTask* task, const Error& error) {
            ++failures;
            // Counts a failure only if it arrives on the right queue, without a task and with an
            // error. Both counters reaching 2 shows that neither failure went astray.
            if (queue->isCurrent() && !task && error) ++onQueue;
        };
        // One call takes the streamed upload path and the next the plain data path, since each
        // makes its task differently.
        EXPECT_FALSE(manager->POST(
            "y", Value(), [](HNMultipartFormData*) {}, nullptr, failure));
        EXPECT_FALSE(manager->dataTaskWithHTTPMethod("PUT", "z", Value(), nullptr, failure));
        EXPECT_FALSE(group->wait(0.1));  // the failures wait in the completion group
        release = true;
        EXPECT_TRUE(group->wait(5));

        // The group covers the two queued failures but not the one bound for the main thread,
        // which needs the spin to be delivered.
        ASSERT_TRUE(spinUntil([&] { return onMain.done() && failures == 2; })) << cancelling;
        base::testing::spinFor(0.05);
        EXPECT_EQ(onMain.failures, 1);
        EXPECT_EQ(onMain.successes, 0);
        EXPECT_TRUE(onMain.onMain);
        EXPECT_EQ(onMain.task, nullptr);
        EXPECT_EQ(onMain.error.domain(), base::NSURLErrorDomain);
        EXPECT_FALSE(onMain.error.localizedDescription().empty());
        EXPECT_EQ(failures, 2);
        EXPECT_EQ(onQueue, 2);
    }
}

}  // namespace

namespace {

TEST(HNHTTPSessionManager, StreamedUploadFollowsA307WithTheWholeBodyAgain) {
    TestHTTPServer server;
    // The routes are tied to POST, because a 307 requires the method and body to be repeated. A
    // follow-up sent as GET would not match /upload.
    server.route("POST", "/old", TestRoute{.status = 307, .location = "/upload"});
    server.route("POST", "/upload", TestRoute{.body = "done"});
    Ends ends{managerFor(server.url("/"))};
    ends.manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());
    Outcome outcome;
    ends.manager->POST(
        "old", Value::dictionary({{"field", "value"}}),
        [](HNMultipartFormData* form) { form->appendPartWithFileData({'a', 'b'}, "file", "f.bin", "application/x-test"); },
        outcome.success(), outcome.failure());
    ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.successes, 1) << outcome.error.localizedDescription();
    const auto requests = server.requests();
    // Stops the test here if the redirect was not followed, since the checks below index the
    // second request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/upload");
    // The body comes from a stream that the first request has already read, so the second request
    // needs it produced afresh. Comparing whole bodies also covers the multipart boundaries.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_NE(requests[1].body.find("filename=\"f.bin\""), std::string::npos);
}

}  // namespace
