#include "net/http/HNHTTPRequestOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "base/core/NotificationCenter.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/OperationQueue.h"
#include "base/thread/Thread.h"
#include "net/http/HNHTTPRequestSerializer.h"
#include "net/http/HNMultipartFormData.h"

using base::Error;
using base::Ref;
using base::Value;
using base::testing::spinUntil;
using base::testing::TestHTTPServer;
using base::testing::TestPKI;
using base::testing::TestRoute;

namespace {

// Counts the operation notifications posted for one operation.
struct NotificationCounter {
    explicit NotificationCounter(base::Object* operation) {
        for (auto name : {HNNetworkingOperationDidStartNotification, HNNetworkingOperationDidFinishNotification}) {
            std::string* slot = name == HNNetworkingOperationDidStartNotification ? &started : &finished;
            tokens.push_back(base::NotificationCenter::defaultCenter()->addObserverForName(
                name, operation, nullptr, [slot](base::Notification*) { *slot += "+"; }));
        }
    }
    ~NotificationCounter() {
        for (auto& token : tokens) base::NotificationCenter::defaultCenter()->removeObserver(token.get());
    }
    std::string started, finished;
    std::vector<Ref<base::NotificationObserver>> tokens;
};

// Records the change notices of an operation as "will isX" / "did isX".
struct ChangeLog {
    explicit ChangeLog(base::Operation* operation) {
        operation->addObserver([this](base::Operation*, std::string_view key, bool prior) {
            std::lock_guard<std::mutex> lock(mutex);
            entries.push_back(std::string(prior ? "will " : "did ") + std::string(key));
        });
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(entries, {});
    }
    std::mutex mutex;
    std::vector<std::string> entries;
};

Ref<HNHTTPRequestOperation> operationFor(const base::URL& url) {
    return base::make<HNHTTPRequestOperation>(base::URLRequest(url));
}

struct Outcome {
    bool succeeded = false, failed = false, onMainThread = true;
    int calls = 0;
    Value object;
    Error error;
    void attach(HNHTTPRequestOperation* operation) {
        operation->setCompletionBlockWithSuccess(
            [this](HNHTTPRequestOperation*, const Value& o) {
                succeeded = true;
                ++calls;
                onMainThread = onMainThread && base::Thread::isMainThread();
                object = o;
            },
            [this](HNHTTPRequestOperation*, const Error& e) {
                failed = true;
                ++calls;
                onMainThread = onMainThread && base::Thread::isMainThread();
                error = e;
            });
    }
    bool done() const { return calls > 0; }
};

// A body of `size` letters running through the alphabet, so that a stretch from the wrong place shows.
std::string letters(size_t size) {
    std::string body(size, 'a');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// What the operation received: the file's contents when it wrote to `file`, else its response text.
std::string receivedBody(const HNURLConnectionOperation& operation, const std::string* file) {
    if (!file) return operation.responseString().value_or("");
    std::ifstream in(*file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the operation and pauses it as its first bytes arrive; false when none came in time.
bool startAndPauseOnFirstBytes(HNHTTPRequestOperation& operation) {
    auto paused = std::make_shared<bool>(false);
    operation.setDownloadProgressBlock([&operation, paused](uint64_t, int64_t, int64_t) {
        if (!std::exchange(*paused, true)) operation.pause();
    });
    operation.start();
    return spinUntil([paused] { return *paused; });
}

// Pauses the operation at its first bytes and, once the pause has stopped the connection, opens the
// gate that held the server's answer and resumes; false when the pause or the outcome never came.
bool pauseThenResumeUntilDone(HNHTTPRequestOperation& operation, base::testing::TestGate& gate, const Outcome& outcome) {
    if (!startAndPauseOnFirstBytes(operation)) return false;
    HNURLConnectionOperation::networkRequestThread()->performBlock([] {}, true);
    gate.open();
    operation.resume();
    return spinUntil([&] { return outcome.done(); });
}

TEST(HNHTTPRequestOperation, SuccessDeliversParsedObjectOnceOnMainQueue) {
    TestHTTPServer server;
    server.route("/ok", TestRoute{.body = "{\"a\":1}", .contentType = "application/json"});
    auto operation = operationFor(server.url("/ok"));
    operation->setResponseSerializer(HNJSONResponseSerializer::serializer());
    NotificationCounter notes(operation.get());
    ChangeLog log(operation.get());
    Outcome outcome;
    outcome.attach(operation.get());
    auto queue = base::make<base::OperationQueue>();
    queue->addOperation(operation.get());
    ASSERT_TRUE(spinUntil([&] { return outcome.done() && notes.finished.size() == 1; }));
    base::testing::spinFor(0.05);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.object, Value::dictionary({{"a", 1}}));
    EXPECT_EQ(notes.started, "+");
    EXPECT_EQ(notes.finished, "+");
    EXPECT_EQ(operation->responseString(), "{\"a\":1}");
    // The new key is announced around the old one.
    const std::vector<std::string> expected = {"will isExecuting", "will isReady",    "did isReady",
                                               "did isExecuting",  "will isFinished", "will isExecuting",
                                               "did isExecuting",  "did isFinished"};
    auto entries = log.take();
    std::erase_if(entries, [](const std::string& e) { return e.find("isCancelled") != std::string::npos; });
    EXPECT_EQ(entries, expected);
}

TEST(HNHTTPRequestOperation, RedirectsAreFollowedUnlessTheRedirectBlockDeclines) {
    TestHTTPServer server;
    server.route("/old", TestRoute{.status = 302, .body = "{}", .contentType = "application/json",
                                   .location = std::string("/new")});
    server.route("/new", TestRoute{.body = "{\"moved\":true}", .contentType = "application/json"});
    for (const bool decline : {false, true}) {
        SCOPED_TRACE(decline ? "declined" : "followed");
        auto operation = operationFor(server.url("/old"));
        operation->setResponseSerializer(HNJSONResponseSerializer::serializer());
        std::vector<int> redirectStatuses;
        if (decline) {
            operation->setRedirectResponseBlock(
                [&](base::URLConnection*, const base::URLRequest& request,
                    base::URLResponse* redirect) -> std::optional<base::URLRequest> {
                    auto* http = dynamic_cast<base::HTTPURLResponse*>(redirect);
                    redirectStatuses.push_back(http ? http->statusCode() : 0);
                    if (http) return std::nullopt;
                    return request;
                });
        }
        Outcome outcome;
        outcome.attach(operation.get());
        operation->start();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        ASSERT_TRUE(operation->HTTPResponse());
        if (decline) {
            // The redirect itself is the answer, and the JSON serializer refuses its status.
            EXPECT_TRUE(outcome.failed);
            EXPECT_EQ(outcome.error.code(), -1011);
            EXPECT_EQ(operation->HTTPResponse()->statusCode(), 302);
            EXPECT_NE(std::find(redirectStatuses.begin(), redirectStatuses.end(), 302), redirectStatuses.end());
        } else {
            EXPECT_TRUE(outcome.succeeded);
            EXPECT_EQ(outcome.object, Value::dictionary({{"moved", true}}));
            EXPECT_EQ(operation->HTTPResponse()->url().path(), "/new");
        }
    }
    EXPECT_EQ(server.requestCount("/new"), 1u);
}

TEST(HNHTTPRequestOperation, RejectedResponseGoesToFailureWithSerializerError) {
    TestHTTPServer server;
    server.route("/missing", TestRoute{.status = 404, .body = "{}", .contentType = "application/json"});
    auto operation = operationFor(server.url("/missing"));
    Outcome outcome;
    outcome.attach(operation.get());
    operation->start();
    ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.error.code(), -1011);
    EXPECT_EQ(operation->error().domain(), HNURLResponseSerializationErrorDomain);

    // A new serializer forgets the old verdict and parses again.
    auto lenient = HNJSONResponseSerializer::serializer();
    lenient->setAcceptableStatusCodes(std::nullopt);
    operation->setResponseSerializer(lenient);
    EXPECT_FALSE(operation->error());
    EXPECT_EQ(operation->responseObject(), Value::dictionary());
}

TEST(HNURLConnectionOperation, CancelBeforeStartFinishesWithoutConnecting) {
    TestHTTPServer server;
    server.route("/never", TestRoute{.body = "x"});
    auto operation = operationFor(server.url("/never"));
    NotificationCounter notes(operation.get());
    Outcome outcome;
    outcome.attach(operation.get());
    operation->cancel();
    EXPECT_FALSE(operation->isFinished());
    operation->start();
    ASSERT_TRUE(spinUntil([&] { return outcome.done() && !notes.finished.empty(); }));
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(outcome.error.code(), base::NSURLErrorCancelled);
    EXPECT_EQ(outcome.error.userInfo()[base::NSURLErrorFailingURLErrorKey].asString(), server.url("/never").absoluteString());
    EXPECT_EQ(notes.started, "");
    EXPECT_EQ(server.requestCount("/never"), 0u);
}

TEST(HNURLConnectionOperation, CancelWhileReceivingFailsOnceWithCancelledError) {
    TestHTTPServer server;
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/slow", TestRoute{.body = std::string(2000, 'x'), .dripSize = 500, .holdAfterFirstPiece = gate});
    auto operation = operationFor(server.url("/slow"));
    NotificationCounter notes(operation.get());
    Outcome outcome;
    outcome.attach(operation.get());
    operation->setDownloadProgressBlock([&](uint64_t, int64_t, int64_t) { operation->cancel(); });
    auto queue = base::make<base::OperationQueue>();
    queue->addOperation(operation.get());
    ASSERT_TRUE(spinUntil([&] { return outcome.done() && notes.finished == "+"; }));
    gate->open();  // what the server still sends reaches nobody
    base::testing::spinFor(0.1);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error.code(), base::NSURLErrorCancelled);
    EXPECT_EQ(notes.started, "+");
    EXPECT_EQ(notes.finished, "+");
    EXPECT_TRUE(spinUntil([&] { return queue->operationCount() == 0; }));
}

TEST(HNURLConnectionOperation, PauseAndResumeContinueWithRange) {
    TestHTTPServer server;
    const std::string body = letters(4000);
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/big", TestRoute{.body = body, .dripSize = 500, .holdAfterFirstPiece = gate, .etag = "\"v1\"", .honourRange = true});
    auto operation = operationFor(server.url("/big"));
    NotificationCounter notes(operation.get());
    Outcome outcome;
    outcome.attach(operation.get());
    bool paused = false;
    int64_t lastTotal = 0, lastExpected = 0;
    operation->setDownloadProgressBlock([&](uint64_t, int64_t total, int64_t expected) {
        lastTotal = total;
        lastExpected = expected;
        if (!paused && total >= 500) {
            paused = true;
            operation->pause();
        }
    });
    operation->start();
    ASSERT_TRUE(spinUntil([&] { return paused; }));
    EXPECT_TRUE(operation->isPaused());
    EXPECT_FALSE(operation->isFinished());
    ASSERT_TRUE(spinUntil([&] { return notes.finished == "+"; }));
    gate->open();  // the resumed request is answered whole
    const auto range = operation->request().valueForHTTPHeaderField("Range");
    ASSERT_TRUE(range);
    EXPECT_TRUE(range->starts_with("bytes="));
    EXPECT_EQ(operation->request().valueForHTTPHeaderField("If-Range"), "\"v1\"");
    EXPECT_FALSE(outcome.done());

    operation->pause();  // already paused: nothing changes
    operation->resume();
    ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(operation->responseString(), body);
    EXPECT_EQ(server.requests().back().headers.value("Range"), range);
    // The resumed part counts on from the bytes before it, against the whole body.
    ASSERT_TRUE(spinUntil([&] { return lastTotal == static_cast<int64_t>(body.size()); }));
    EXPECT_EQ(lastExpected, static_cast<int64_t>(body.size()));

    operation->resume();  // finished: nothing changes
    operation->pause();
    EXPECT_TRUE(operation->isFinished());
}

TEST(HNURLConnectionOperation, ACopyOfAPausedDownloadAsksForTheWholeBody) {
    // The copy has none of the bytes received before the pause: the range of the rest would leave it
    // with only the tail, reported as the whole body.
    TestHTTPServer server;
    const std::string body = letters(3000);
    for (const bool resumedFirst : {false, true}) {
        SCOPED_TRACE(resumedFirst ? "copied once finished" : "copied while paused");
        auto gate = std::make_shared<base::testing::TestGate>();
        const std::string path = resumedFirst ? "/finished" : "/paused";
        server.route(path, TestRoute{.body = body, .dripSize = 500, .holdAfterFirstPiece = gate, .etag = "\"v1\"", .honourRange = true});
        base::URLRequest request(server.url(path));
        request.setValue("bytes=0-", "Range");  // the caller's own fields come back
        auto operation = base::make<HNHTTPRequestOperation>(request);
        Outcome outcome;
        outcome.attach(operation.get());
        if (resumedFirst) {
            ASSERT_TRUE(pauseThenResumeUntilDone(*operation, *gate, outcome));
            EXPECT_EQ(operation->responseString(), body);
        } else {
            ASSERT_TRUE(startAndPauseOnFirstBytes(*operation));
            HNURLConnectionOperation::networkRequestThread()->performBlock([] {}, true);
            gate->open();
        }
        ASSERT_NE(operation->request().valueForHTTPHeaderField("Range"), "bytes=0-");

        auto copy = base::dynamic_ref_cast<HNHTTPRequestOperation>(operation->copy());
        EXPECT_EQ(copy->request().valueForHTTPHeaderField("Range"), "bytes=0-");
        EXPECT_EQ(copy->request().valueForHTTPHeaderField("If-Range"), std::nullopt);
        Outcome copied;
        copied.attach(copy.get());
        copy->start();
        ASSERT_TRUE(spinUntil([&] { return copied.done(); }));
        EXPECT_TRUE(copied.succeeded) << copied.error.code() << " " << copied.error.localizedDescription();
        EXPECT_EQ(copy->responseString(), body);
        operation->cancel();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    }
}

// Reaches the connection callbacks that the networking thread makes.
class CallbackProbe : public HNURLConnectionOperation {
public:
    using HNURLConnectionOperation::HNURLConnectionOperation;
    using HNURLConnectionOperation::connectionDidReceiveData;
    using HNURLConnectionOperation::connectionDidReceiveResponse;
};

TEST(HNURLConnectionOperation, AResumedPartAnnouncedPastAnyLengthCountsAsUnknown) {
    // The server's length for the rest plus the bytes stored before it passes the largest 64-bit count.
    const base::URL url = *base::URL::fromString("http://h/big");
    auto operation = base::make<CallbackProbe>(base::URLRequest(url));
    auto stream = HNOutputStream::outputStreamToMemory();
    stream->open();
    const uint8_t before[] = {'a', 'b', 'c'};
    ASSERT_EQ(stream->write(before, sizeof before), 3);
    operation->setOutputStream(stream);
    bool reported = false;
    int64_t expected = 0;
    operation->setDownloadProgressBlock([&](uint64_t, int64_t, int64_t totalExpected) {
        reported = true;
        expected = totalExpected;
    });
    auto response = base::make<base::URLResponse>(url, "text/plain", std::numeric_limits<int64_t>::max(), std::nullopt);
    operation->connectionDidReceiveResponse(nullptr, response.get());
    operation->connectionDidReceiveData(nullptr, base::Data{'d'});
    ASSERT_TRUE(spinUntil([&] { return reported; }));
    EXPECT_EQ(expected, base::kURLResponseUnknownLength);
}

TEST(HNURLConnectionOperation, ResumeAnsweredWholeStartsTheBodyOver) {
    // The server answers the resumed request with the whole entity: it ignores ranges, or the
    // entity changed so that If-Range no longer matches.
    TestHTTPServer server;
    const std::string body = letters(3000);
    const base::testing::TemporaryDirectory directory;
    const std::string file = directory / "hn-resume-whole.bin";
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file" : "memory");
        const std::string path = toFile ? "/whole-file" : "/whole-memory";
        auto gate = std::make_shared<base::testing::TestGate>();
        server.route(path, TestRoute{.body = body, .dripSize = 500, .holdAfterFirstPiece = gate, .etag = "\"v1\""});
        auto operation = operationFor(server.url(path));
        if (toFile) operation->setOutputStream(HNOutputStream::outputStreamToFileAtPath(file, false));
        Outcome outcome;
        outcome.attach(operation.get());
        ASSERT_TRUE(startAndPauseOnFirstBytes(*operation));
        base::testing::spinFor(0.05);
        gate->open();
        operation->resume();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_EQ(server.requests().back().headers.value("Range").value_or("").substr(0, 6), "bytes=");
        EXPECT_EQ(receivedBody(*operation, toFile ? &file : nullptr), body);
    }
}

// A weak ETag names equivalent bodies, not the same bytes (here the server's second body differs, under the same weak
// tag): it cannot guard a range, so the resume asks for the body again, as the caller did, and that answer replaces
// what came, rather than a rest from a server matching the tag loosely being appended to other bytes.
TEST(HNURLConnectionOperation, ResumeAfterAWeakETagAsksForTheBodyAgain) {
    TestHTTPServer server;
    const std::string first = letters(3000);
    std::string second = first;
    std::reverse(second.begin(), second.end());
    const base::testing::TemporaryDirectory directory;
    const std::string file = directory / "hn-resume-weak.bin";
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file" : "memory");
        const std::string path = toFile ? "/weak-file" : "/weak-memory";
        auto gate = std::make_shared<base::testing::TestGate>();
        auto served = std::make_shared<std::atomic<int>>(0);
        server.route(path, TestRoute{.body = first, .dripSize = 500, .holdAfterFirstPiece = gate, .etag = "W/\"v1\"",
                                     .honourRange = true,
                                     .handler = [served, second](const base::testing::CapturedRequest&, TestRoute& route) {
                                         if (served->fetch_add(1) > 0) route.body = second;
                                     }});
        auto operation = operationFor(server.url(path));
        if (toFile) operation->setOutputStream(HNOutputStream::outputStreamToFileAtPath(file, false));
        Outcome outcome;
        outcome.attach(operation.get());
        ASSERT_TRUE(pauseThenResumeUntilDone(*operation, *gate, outcome));
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_EQ(server.requests().back().headers.value("Range"), std::nullopt);
        EXPECT_EQ(server.requests().back().headers.value("If-Range"), std::nullopt);
        EXPECT_EQ(receivedBody(*operation, toFile ? &file : nullptr), second);
    }
}

TEST(HNURLConnectionOperation, ResumeAnsweredWithAnotherPartFails) {
    // A partial answer that does not start where the operation's bytes end (here, the whole body
    // sent as a part from byte 0, or a part without a range) would be appended into a corrupt body.
    TestHTTPServer server;
    const std::string body(3000, 'b');
    for (const char* contentRange : {"bytes 0-2999/3000", ""}) {
        SCOPED_TRACE(contentRange);
        auto gate = std::make_shared<base::testing::TestGate>();
        const std::string range = contentRange;
        server.route("/part", TestRoute{.body = body,
                                        .dripSize = 500,
                                        .holdAfterFirstPiece = gate,
                                        .handler = [range](const base::testing::CapturedRequest& request, TestRoute& route) {
                                            if (!request.headers.value("Range")) return;
                                            route.status = 206;
                                            if (!range.empty()) route.headers.set("Content-Range", range);
                                        }});
        auto operation = operationFor(server.url("/part"));
        Outcome outcome;
        outcome.attach(operation.get());
        ASSERT_TRUE(pauseThenResumeUntilDone(*operation, *gate, outcome));
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.error.code(), base::NSURLErrorBadServerResponse);
    }
}

TEST(HNURLConnectionOperation, ResumeOfTheCallersOwnRangeAsksForTheRestOfThatRange) {
    // The request asks for bytes 1000-2999 of 4000 itself: a pause asks for what is left of that part, and
    // one before anything came asks for the part again.
    TestHTTPServer server;
    const std::string body = letters(4000);
    for (const bool anythingCame : {true, false}) {
        SCOPED_TRACE(anythingCame ? "paused at the first bytes" : "paused before the start");
        const std::string path = anythingCame ? "/part-begun" : "/part-unbegun";
        auto gate = std::make_shared<base::testing::TestGate>();
        server.route(path, TestRoute{.body = body, .dripSize = 500, .holdAfterFirstPiece = gate, .etag = "\"v1\"",
                                     .honourRange = true});
        base::URLRequest request(server.url(path));
        request.setValue("bytes=1000-2999", "Range");
        auto operation = base::make<HNHTTPRequestOperation>(request);
        Outcome outcome;
        outcome.attach(operation.get());
        if (anythingCame) {
            ASSERT_TRUE(pauseThenResumeUntilDone(*operation, *gate, outcome));
        } else {
            operation->pause();
            gate->open();
            operation->resume();
            ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        }
        EXPECT_TRUE(outcome.succeeded) << outcome.error.code();
        EXPECT_TRUE(operation->responseString() == body.substr(1000, 2000));
        EXPECT_EQ(server.requests().back().headers.value("Range"), anythingCame ? "bytes=1500-2999" : "bytes=1000-2999");
    }
}

// Reaches the data callback of an HTTP operation, which the networking thread makes.
class HTTPDataProbe : public HNHTTPRequestOperation {
public:
    using HNHTTPRequestOperation::HNHTTPRequestOperation;
    using HNHTTPRequestOperation::connectionDidReceiveData;
    using HNHTTPRequestOperation::connectionDidReceiveResponse;
};

TEST(HNURLConnectionOperation, APartEndingAtTheLargestCountResumesToItsEnd) {
    // The server's part runs from byte 0 to the largest 64-bit count: its length is one past any int64_t.
    const base::URL url = *base::URL::fromString("http://h/huge");
    auto operation = base::make<HTTPDataProbe>(base::URLRequest(url));
    base::HTTPHeaders headers;
    headers.set("Content-Range", "bytes 0-9223372036854775807/*");
    auto response = base::make<base::HTTPURLResponse>(url, 206, "HTTP/1.1", headers);
    operation->connectionDidReceiveResponse(nullptr, response.get());
    operation->pause();
    EXPECT_EQ(operation->request().valueForHTTPHeaderField("Range"), "bytes=0-9223372036854775807");
}

TEST(HNURLConnectionOperation, PauseAfterTheLastByteFinishesWithTheBodyOnResume) {
    // The pause stops the connection after the body's last byte but before its end was told. Asking from
    // there would ask past the end (the server answers 416): the resume finishes with the body instead,
    // without asking when the answer said how long the body is.
    TestHTTPServer server;
    const std::string body = letters(2000);
    const struct {
        const char* name;       // also the path
        bool chunked;           // no length: only the server can tell that nothing is left
        const char* range;      // the caller's own
        size_t whole;           // the body's length
        size_t requests;
    } cases[] = {
        {"announced-length", false, nullptr, 2000, 1},
        {"end-of-the-callers-part", true, "bytes=0-999", 1000, 1},
        {"no-length", true, nullptr, 2000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name;
        auto gate = std::make_shared<base::testing::TestGate>();
        // A chunked body comes as one piece and its end waits at the gate; the announced one stops after 500
        // bytes. Not text, which the server would compress and so hold back whole.
        server.route(path, TestRoute{.body = body, .contentType = "application/octet-stream", .chunked = c.chunked,
                                     .dripSize = c.chunked ? 0u : 500u, .holdAfterFirstPiece = gate, .etag = "\"v1\"",
                                     .honourRange = true});
        base::URLRequest request(server.url(path));
        if (c.range) request.setValue(c.range, "Range");
        auto operation = base::make<HTTPDataProbe>(request);
        Outcome outcome;
        outcome.attach(operation.get());
        std::atomic<int64_t> received = 0;
        operation->setDownloadProgressBlock([&](uint64_t, int64_t total, int64_t) { received = total; });
        operation->start();
        if (!c.chunked) {
            // The rest arrives as the networking thread would hand it on, with the end still to come.
            ASSERT_TRUE(spinUntil([&] { return received.load() == 500; }));
            HNURLConnectionOperation::networkRequestThread()->performBlock([&] {
                operation->connectionDidReceiveData(nullptr, base::Data(body.begin() + 500, body.end()));
            }, true);
        }
        ASSERT_TRUE(spinUntil([&] { return received.load() == static_cast<int64_t>(c.whole); }));
        operation->pause();
        HNURLConnectionOperation::networkRequestThread()->performBlock([] {}, true);
        gate->open();
        operation->resume();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        EXPECT_TRUE(outcome.succeeded) << outcome.error.code();
        EXPECT_TRUE(operation->responseString() == body.substr(0, c.whole));
        EXPECT_EQ(server.requestCount(path), c.requests);
    }
}

// An operation running against a 2000-byte body whose connection ends (dropped by the server
// after 1000 bytes, or complete) while the networking thread is held, so that the end waits
// there behind whatever the test does next; release() lets the thread go on.
struct HeldConnectionEnd {
    HeldConnectionEnd(TestHTTPServer& server, const std::string& path, bool dropped, const std::string* file) {
        body = letters(2000);
        auto gate = std::make_shared<base::testing::TestGate>();
        server.route(path, TestRoute{.body = body,
                                     .dripSize = 500,
                                     .holdAfterFirstPiece = gate,
                                     .etag = "\"v1\"",
                                     .honourRange = true,
                                     .handler = [dropped](const base::testing::CapturedRequest& request, TestRoute& route) {
                                         if (dropped && !request.headers.value("Range")) route.closeAfter = 1000;
                                     }});
        operation = operationFor(server.url(path));
        if (file) operation->setOutputStream(HNOutputStream::outputStreamToFileAtPath(*file, false));
        outcome.attach(operation.get());
        operation->setDownloadProgressBlock([this](uint64_t, int64_t, int64_t) { received = true; });
        operation->start();
        started = spinUntil([&] { return received.load(); });

        HNURLConnectionOperation::networkRequestThread()->performBlock([held = held] {
            while (!held->isOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        gate->open();
        base::testing::spinFor(0.3);
    }
    void release() { held->open(); }

    std::string body;
    Ref<HNHTTPRequestOperation> operation;
    Outcome outcome;
    std::atomic<bool> received = false;
    bool started = false;
    std::shared_ptr<base::testing::TestGate> held = std::make_shared<base::testing::TestGate>();
};

TEST(HNURLConnectionOperation, EndOfTheConnectionAPauseDroppedDoesNotDecideTheResumedTransfer) {
    // The connection ends (dropped by the server, or complete) on the networking thread after
    // pause() but before the pause has stopped it: the resumed transfer alone decides the outcome.
    TestHTTPServer server;
    const base::testing::TemporaryDirectory directory;
    const std::string file = directory / "hn-pause-race.bin";
    for (const bool toFile : {false, true})
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "dropped" : "complete");
        SCOPED_TRACE(toFile ? "file" : "memory");
        const std::string path = std::string(dropped ? "/dropped" : "/complete") + (toFile ? "-file" : "");
        HeldConnectionEnd race(server, path, dropped, toFile ? &file : nullptr);
        ASSERT_TRUE(race.started);
        auto& operation = race.operation;
        NotificationCounter notices(operation.get());
        operation->pause();
        race.release();
        HNURLConnectionOperation::networkRequestThread()->performBlock([] {}, true);
        ASSERT_TRUE(operation->isPaused());

        operation->resume();
        ASSERT_TRUE(spinUntil([&] { return race.outcome.done(); }));
        EXPECT_TRUE(race.outcome.succeeded) << race.outcome.error.code();
        EXPECT_EQ(receivedBody(*operation, toFile ? &file : nullptr), race.body);
        base::testing::spinFor(0.1);
        EXPECT_EQ(notices.finished, "++");  // the pause's and the resumed transfer's end, none for the dropped one
    }
}

TEST(HNURLConnectionOperation, ConnectionEndingBeforeAPauseStoppedItDoesNotDecideAResumeOrCancelMadeMeanwhile) {
    // The connection ends on the networking thread after pause() and after a resume() or cancel()
    // that followed it, but before the pause has stopped it: it belongs to the dropped attempt.
    TestHTTPServer server;
    const base::testing::TemporaryDirectory directory;
    const std::string file = directory / "hn-pause-resume-race.bin";
    for (const bool cancelled : {false, true})
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "resumed");
        SCOPED_TRACE(dropped ? "dropped" : "complete");
        const std::string path = std::string("/race-") + (cancelled ? "c" : "r") + (dropped ? "d" : "e");
        HeldConnectionEnd race(server, path, dropped, &file);
        ASSERT_TRUE(race.started);
        race.operation->pause();
        cancelled ? race.operation->cancel() : race.operation->resume();
        race.release();

        ASSERT_TRUE(spinUntil([&] { return race.outcome.done(); }));
        base::testing::spinFor(0.2);
        EXPECT_EQ(race.outcome.calls, 1);
        if (cancelled) {
            EXPECT_EQ(race.outcome.error.code(), base::NSURLErrorCancelled);
        } else {
            EXPECT_TRUE(race.outcome.succeeded) << race.outcome.error.code();
            EXPECT_TRUE(receivedBody(*race.operation, &file) == race.body);
            // A body that came whole is not asked for again.
            EXPECT_EQ(server.requestCount(path), dropped ? 2u : 1u);
        }
    }
}

TEST(HNURLConnectionOperation, CancelWhilePausedFinishesWithCancelledError) {
    TestHTTPServer server;
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/big", TestRoute{.body = std::string(2000, 'x'), .dripSize = 500, .holdAfterFirstPiece = gate});
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "paused while receiving" : "paused before start");
        auto operation = operationFor(server.url("/big"));
        Outcome outcome;
        outcome.attach(operation.get());
        auto queue = base::make<base::OperationQueue>();
        if (started) {
            bool paused = false;
            operation->setDownloadProgressBlock([&](uint64_t, int64_t, int64_t) {
                if (!std::exchange(paused, true)) operation->pause();
            });
            queue->addOperation(operation.get());
            ASSERT_TRUE(spinUntil([&] { return paused; }));
        } else {
            operation->pause();
        }
        ASSERT_TRUE(operation->isPaused());
        operation->cancel();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        EXPECT_TRUE(operation->isFinished());
        EXPECT_EQ(outcome.error.code(), base::NSURLErrorCancelled);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(spinUntil([&] { return queue->operationCount() == 0; }));
    }
    gate->open();
}

TEST(HNURLConnectionOperation, PauseBeforeTheTransferBeganSendsNothingUntilResumed) {
    TestHTTPServer server;
    server.route("/posted", TestRoute{.body = "stored"});
    base::URLRequest request(server.url("/posted"));
    request.setHTTPMethod("POST");
    request.setHTTPBody(base::Data{'o', 'n', 'c', 'e'});
    auto operation = base::make<HNHTTPRequestOperation>(request);
    Outcome outcome;
    outcome.attach(operation.get());
    // The networking thread is held, so that the pause comes before the start's work runs there,
    // and held again between that work and the pause's, so that whatever the start set going has
    // time to reach the server.
    auto holdNetworkingThread = [] {
        auto gate = std::make_shared<base::testing::TestGate>();
        HNURLConnectionOperation::networkRequestThread()->performBlock([gate] {
            while (!gate->isOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        return gate;
    };
    auto beforeStart = holdNetworkingThread();
    operation->start();
    auto beforePause = holdNetworkingThread();
    operation->pause();
    beforeStart->open();
    EXPECT_FALSE(server.waitForRequests(1, 0.5));
    beforePause->open();
    HNURLConnectionOperation::networkRequestThread()->performBlock([] {}, true);
    EXPECT_TRUE(operation->isPaused());
    EXPECT_EQ(server.requestCount("/posted"), 0u);

    operation->resume();
    ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.succeeded) << outcome.error.code();
    EXPECT_EQ(operation->responseString(), "stored");
    EXPECT_EQ(server.requestCount("/posted"), 1u);  // sent once, by the resume
}

TEST(HNURLConnectionOperation, ResponseStringUsesTheNamedCharset) {
    TestHTTPServer server;
    server.route("/latin", TestRoute{.body = "caf\xE9", .contentType = "text/plain; charset=ISO-8859-1"});
    server.route("/unknown", TestRoute{.body = "caf\xC3\xA9", .contentType = "text/plain; charset=x-nonsense"});
    for (auto [path, encoding] : {std::pair{"/latin", HNISOLatin1StringEncoding}, std::pair{"/unknown", HNUTF8StringEncoding}}) {
        auto operation = operationFor(server.url(path));
        Outcome outcome;
        outcome.attach(operation.get());
        operation->start();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        EXPECT_EQ(operation->responseStringEncoding(), encoding);
        EXPECT_EQ(operation->responseString(), "café");
    }
}

TEST(HNURLConnectionOperation, CredentialIsOfferedOnceThenNoLonger) {
    TestHTTPServer server;
    server.route("/private", TestRoute{.body = "in", .basicAuth = std::pair<std::string, std::string>{"u", "p"}});
    struct Case {
        const char* password;
        int status;
        size_t requests;
    };
    for (const Case& c : {Case{"p", 200, 2}, Case{"wrong", 401, 2}}) {
        server.clearRequests();
        auto operation = operationFor(server.url("/private"));
        operation->setShouldUseCredentialStorage(false);
        operation->setCredential(base::URLCredential::withUser("u", c.password, base::URLCredentialPersistence::None));
        Outcome outcome;
        outcome.attach(operation.get());
        operation->start();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        EXPECT_EQ(operation->HTTPResponse()->statusCode(), c.status) << c.password;
        EXPECT_EQ(server.requestCount("/private"), c.requests) << c.password;
    }
}

TEST(HNURLConnectionOperation, SecurityPolicyDecidesServerTrust) {
    base::ServerTrust::setSystemAnchors(std::vector<base::Certificate>{TestPKI::shared().root()});
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/tls", TestRoute{.body = "secret"});
    for (bool pinRight : {true, false}) {
        auto policy = HNSecurityPolicy::defaultPolicy();
        policy->setSSLPinningMode(HNSSLPinningModePublicKey);
        policy->setValidatesCertificateChain(false);
        const auto& pinned = pinRight ? TestPKI::shared().localhost().leaf() : TestPKI::shared().otherHost().leaf();
        policy->setPinnedCertificates(std::vector<base::Data>{pinned.DER()});
        auto operation = operationFor(server.url("/tls", "localhost"));
        operation->setSecurityPolicy(policy);
        // A copy (a retry) is held to the same pins: without them it trusted any certificate the system does.
        for (const Ref<HNHTTPRequestOperation>& attempt :
             {operation, base::dynamic_ref_cast<HNHTTPRequestOperation>(operation->copy())}) {
            Outcome outcome;
            outcome.attach(attempt.get());
            attempt->start();
            ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
            EXPECT_EQ(outcome.succeeded, pinRight) << (attempt == operation ? "original" : "copy");
            if (!pinRight) {
                EXPECT_EQ(outcome.error.domain(), base::NSURLErrorDomain);
            }
        }
    }
    EXPECT_EQ(server.requestCount("/tls"), 2u);
    base::ServerTrust::setSystemAnchors(std::nullopt);
}

TEST(HNURLConnectionOperation, OutputStreamFailureFailsTheOperation) {
    TestHTTPServer server;
    server.route("/body", TestRoute{.body = "some bytes"});
    // No byte is written here, so only the stream's state tells that the file was never made.
    server.route("/empty", TestRoute{.body = ""});
    for (const char* path : {"/body", "/empty"}) {
        SCOPED_TRACE(path);
        auto operation = operationFor(server.url(path));
        operation->setOutputStream(HNOutputStream::outputStreamToFileAtPath("/nonexistent-dir/x", false));
        Outcome outcome;
        outcome.attach(operation.get());
        operation->start();
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.error.domain(), base::POSIXErrorDomain);
    }
}

TEST(HNURLConnectionOperation, BatchReportsProgressThenCompletion) {
    TestHTTPServer server;
    server.route("/a", TestRoute{.body = "1"});
    std::vector<Ref<HNURLConnectionOperation>> operations;
    std::vector<std::string> events;
    for (int i = 0; i < 3; ++i) {
        auto operation = operationFor(server.url("/a"));
        operation->setCompletionBlock([&events] { events.push_back("done"); });
        operations.push_back(operation);
    }
    bool completed = false;
    auto batch = HNURLConnectionOperation::batchOfRequestOperations(
        operations, [&](size_t finished, size_t total) { events.push_back(std::to_string(finished) + "/" + std::to_string(total)); },
        [&](const std::vector<Ref<HNURLConnectionOperation>>& all) {
            completed = all.size() == 3;
            events.push_back("all");
        });
    ASSERT_EQ(batch.size(), 4u);
    auto queue = base::make<base::OperationQueue>();
    queue->addOperations(batch, false);
    ASSERT_TRUE(spinUntil([&] { return completed; }));
    EXPECT_EQ(events.back(), "all");
    EXPECT_EQ(std::count(events.begin(), events.end(), "done"), 3);
    EXPECT_NE(std::find(events.begin(), events.end(), "3/3"), events.end());
}

}  // namespace

namespace {

// Remembers on which thread it was asked.
class ThreadRecordingSerializer : public HNJSONResponseSerializer {
public:
    Value responseObjectForResponse(base::URLResponse* response, const base::Data* data, Error* error) override {
        calledOnMain = base::Thread::isMainThread();
        ++calls;
        return HNJSONResponseSerializer::responseObjectForResponse(response, data, error);
    }
    std::atomic<bool> calledOnMain{true};
    std::atomic<int> calls{0};
};

TEST(HNHTTPRequestOperation, ParsesOffTheMainThreadOnceAndReportsUploadProgressOnIt) {
    TestHTTPServer server;
    server.route("POST", "/up", TestRoute{.body = "[1]", .contentType = "application/json"});
    base::URLRequest request(server.url("/up"));
    request.setHTTPMethod("POST");
    request.setHTTPBody(base::Data(20000, 'u'));
    auto operation = base::make<HNHTTPRequestOperation>(request);
    auto serializer = base::make<ThreadRecordingSerializer>();
    operation->setResponseSerializer(serializer);
    int64_t lastTotal = 0, expected = 0;
    bool progressOnMain = true;
    operation->setUploadProgressBlock([&](uint64_t, int64_t total, int64_t totalExpected) {
        progressOnMain = progressOnMain && base::Thread::isMainThread();
        lastTotal = total;
        expected = totalExpected;
    });
    Outcome outcome;
    outcome.attach(operation.get());
    operation->start();
    ASSERT_TRUE(spinUntil([&] { return outcome.done() && lastTotal == 20000; }));
    EXPECT_EQ(outcome.object, Value::array({1}));
    EXPECT_FALSE(serializer->calledOnMain);
    EXPECT_EQ(operation->responseObject(), Value::array({1}));
    EXPECT_EQ(serializer->calls, 1);
    EXPECT_EQ(expected, 20000);
    EXPECT_TRUE(progressOnMain);
}

}  // namespace

namespace {

TEST(HNURLConnectionOperation, ResumedOrCopiedUploadSendsItsStreamedBodyWholeAgain) {
    // The first attempt read the body stream (to its end here, a small body); the resumed transfer,
    // a copy of the operation and a new operation for the same request must send it again from its start,
    // not the spent stream.
    TestHTTPServer server;
    const std::string reply(2000, 'r');
    for (const bool multipart : {false, true}) {
        SCOPED_TRACE(multipart ? "multipart" : "data stream");
        server.clearRequests();
        auto gate = std::make_shared<base::testing::TestGate>();
        server.route("POST", "/upload", TestRoute{.body = reply, .dripSize = 500, .holdAfterFirstPiece = gate});
        std::optional<base::URLRequest> request;
        if (multipart) {
            auto serializer = HNHTTPRequestSerializer::serializer();
            request = serializer->multipartFormRequestWithMethod(
                "POST", server.url("/upload").absoluteString(), Value::dictionary({{"field", "value"}}),
                [](HNMultipartFormData* form) { form->appendPartWithFileData(base::Data(3000, 'f'), "file", "f.bin", "application/octet-stream"); },
                nullptr);
        } else {
            request.emplace(server.url("/upload"));
            request->setHTTPMethod("POST");
            request->setHTTPBodyStream(base::InputStream::withData(base::Data(3000, 'd')));
        }
        ASSERT_TRUE(request);
        auto operation = base::make<HNHTTPRequestOperation>(*request);
        Outcome outcome;
        outcome.attach(operation.get());
        ASSERT_TRUE(pauseThenResumeUntilDone(*operation, *gate, outcome));
        EXPECT_TRUE(outcome.succeeded) << outcome.error.code() << " " << outcome.error.localizedDescription();
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].body.size(), requests[0].body.size());
        EXPECT_TRUE(requests[1].body == requests[0].body);
        EXPECT_EQ(operation->responseString(), reply);

        // A copy of the finished upload sends it once more, and so does an operation made anew from the
        // request, as a caller retrying it would make one.
        const Ref<HNHTTPRequestOperation> again[] = {base::dynamic_ref_cast<HNHTTPRequestOperation>(operation->copy()),
                                                     base::make<HNHTTPRequestOperation>(*request)};
        for (size_t i = 0; i < std::size(again); ++i) {
            Outcome outcomeAgain;
            outcomeAgain.attach(again[i].get());
            again[i]->start();
            ASSERT_TRUE(spinUntil([&] { return outcomeAgain.done(); }));
            EXPECT_TRUE(outcomeAgain.succeeded) << i << ": " << outcomeAgain.error.code() << " "
                                                << outcomeAgain.error.localizedDescription();
            ASSERT_EQ(server.requests().size(), 3u + i);
            EXPECT_TRUE(server.requests()[2 + i].body == requests[0].body);
        }
    }
}

TEST(HNURLConnectionOperation, OperationsStartedTogetherFromOneRequestEachSendTheWholeStreamedBody) {
    // Neither has opened the request's body stream when the other starts: each must still send all of it,
    // not share the one stream (one reading it spent, or both a part of it).
    TestHTTPServer server;
    server.route("POST", "/together", TestRoute{.body = "ok"});
    base::URLRequest request(server.url("/together"));
    request.setHTTPMethod("POST");
    base::Data body(200000);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>('a' + i % 26);
    request.setHTTPBodyStream(base::InputStream::withData(body));
    const Ref<HNHTTPRequestOperation> operations[] = {base::make<HNHTTPRequestOperation>(request),
                                                      base::make<HNHTTPRequestOperation>(request)};
    Outcome outcomes[2];
    for (size_t i = 0; i < 2; ++i) outcomes[i].attach(operations[i].get());
    for (const auto& operation : operations) operation->start();
    ASSERT_TRUE(spinUntil([&] { return outcomes[0].done() && outcomes[1].done(); }));
    for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.succeeded) << outcome.error.localizedDescription();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& sent : requests) EXPECT_TRUE(sent.body == std::string(body.begin(), body.end())) << sent.body.size();
}

}  // namespace
