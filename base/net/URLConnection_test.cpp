/*
 * Runs URLConnection against local test servers and checks what a client sees: the order of
 * callbacks, bodies, error codes, and the requests that did or did not reach the peer. Most tests
 * go through the fixture's load(), which drives one request on this thread's run loop while a
 * Recorder answers the connection's questions and notes each callback; those that need no
 * callbacks use the blocking sendSynchronousRequest. The server side keeps the captured requests,
 * so a count or a remote port shows whether the cache, a refusal or a kept connection did its
 * work. The shared cache and the system anchors are set anew for each test, while the shared
 * credential and cookie stores keep their content between tests and are emptied by the tests that
 * use them.
 */
#include "base/net/URLConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/net/HTTPCookieStorage.h"
#include "base/net/URLError.h"
#include "base/net/testing/RawPeer.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/Thread.h"
#include "base/thread/Timer.h"

namespace base {
namespace {

using testing::RawPeer;
using testing::spinFor;
using testing::spinUntil;
using testing::TestHTTPServer;
using testing::TestPKI;
using testing::TestRoute;

// Writes every callback down as a short word, in order.
class Recorder : public Object, public URLConnectionDelegate {
public:
    // Runs of "sent" and of "data" are folded into one word, so the sequence does not depend on
    // how many pieces the bytes were split into.
    std::vector<std::string> events;
    Data body;
    Ref<URLResponse> response;
    Error error;
    // Set by finish and by fail alone. A cancelled connection calls neither, so a test that
    // cancels must not wait for this flag.
    bool done = false;

    // Answers to the questions the connection asks.
    std::function<void(URLAuthenticationChallenge*)> onChallenge;
    // The request it returns is followed in place of the proposed one; nullopt refuses, and the
    // redirect itself then becomes the answer. Left unset, the proposal is followed as it is.
    std::function<std::optional<URLRequest>(const URLRequest&, HTTPURLResponse*)> onRedirect;
    // Runs after the piece was added to body, so a handler that cancels still leaves that piece
    // there to be checked.
    std::function<void(URLConnection*)> onData;
    bool cacheIt = true;

    // A handler that is set takes over the answer completely: it must reply to the challenge, at
    // once or later, or the load stays waiting. Without one the default handling decides, which
    // for a server's certificate means the anchors the fixture installed.
    void connectionWillSendRequestForAuthenticationChallenge(URLConnection*, URLAuthenticationChallenge* c) override {
        events.push_back(c->protectionSpace().authenticationMethod == URLAuthenticationMethodServerTrust ? "trust" : "auth");
        if (onChallenge)
            onChallenge(c);
        else
            c->performDefaultHandling();
    }
    std::optional<URLRequest> connectionWillSendRequestRedirectResponse(URLConnection*, const URLRequest& request,
                                                                       HTTPURLResponse* redirect) override {
        events.push_back("redirect");
        return onRedirect ? onRedirect(request, redirect) : std::optional<URLRequest>(request);
    }
    // Keeps the totals of the latest call, so after the upload they hold the final count and not
    // the size of one piece.
    void connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(URLConnection*, int64_t, int64_t total,
                                                                             int64_t expected) override {
        if (events.empty() || events.back() != "sent") events.push_back("sent");
        sentTotal = total;
        sentExpected = expected;
    }
    void connectionDidReceiveResponse(URLConnection*, URLResponse* r) override {
        events.push_back("response");
        response = Ref<URLResponse>(r);
    }
    void connectionDidReceiveData(URLConnection* c, const Data& data) override {
        if (events.empty() || events.back() != "data") events.push_back("data");
        body.insert(body.end(), data.begin(), data.end());
        if (onData) onData(c);
    }
    Ref<CachedURLResponse> connectionWillCacheResponse(URLConnection*, CachedURLResponse* proposed) override {
        events.push_back("willCache");
        return cacheIt ? Ref<CachedURLResponse>(proposed) : nullptr;
    }
    void connectionDidFinishLoading(URLConnection*) override {
        events.push_back("finish");
        done = true;
    }
    void connectionDidFailWithError(URLConnection*, const Error& e) override {
        events.push_back("fail");
        error = e;
        done = true;
    }

    std::string bodyText() const { return std::string(body.begin(), body.end()); }
    // Gives 0 both when no response arrived and when the response is not an HTTP one, since the
    // cast yields null in either case. A failed load therefore never looks like a real status.
    int status() const {
        auto* http = dynamic_cast<HTTPURLResponse*>(response.get());
        return http ? http->statusCode() : 0;
    }
    int64_t sentTotal = 0, sentExpected = 0;
};

// Gives each test its own cache and trust anchors. Both are process-wide, so without the reset an
// answer stored by one test could satisfy a request of the next, and the request counts would be
// wrong.
class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A private memory cache and the test root as the system's: nothing
        // touches the real home folder or depends on the machine's roots.
        URLCache::setSharedURLCache(make<URLCache>(1u << 20, 0, std::nullopt));
        // With the test root as an anchor, the default handling accepts the localhost identity, so
        // TLS tests need no challenge handler of their own.
        ServerTrust::setSystemAnchors(std::vector<Certificate>{TestPKI::shared().root()});
    }
    void TearDown() override {
        // nullopt takes the override away. An empty list is something else: it leaves no anchor at
        // all, as the pinning test needs.
        ServerTrust::setSystemAnchors(std::nullopt);
        URLCache::setSharedURLCache(nullptr);
    }

    // Runs one request on this thread's run loop to its end.
    Ref<Recorder> load(const URLRequest& request, Ref<Recorder> recorder = make<Recorder>()) {
        // The false holds the connection back until start(), so that it can be put on this run
        // loop first. The cancel test passes true and makes neither call.
        auto connection = URLConnection::create(request, recorder.get(), false);
        connection->scheduleInRunLoop(RunLoop::current());
        connection->start();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. When the wait
        // runs out, the recorder is still returned and the caller's checks show how far the load
        // came.
        EXPECT_TRUE(spinUntil([&] { return recorder->done; })) << "no end for " << request.description();
        return recorder;
    }
};

// Puts a space between words but none at the ends: {"trust", "fail"} gives "trust fail" and an
// empty list gives "". Comparing one string checks order, number and the absence of other
// callbacks at once.
std::string joined(const std::vector<std::string>& events) {
    std::string out;
    for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
    return out;
}

TEST_F(URLConnectionTest, CallsBackInThePlatformsOrder) {
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/start", {.status = 302, .location = "/final"});
    server.route("/final", {.body = "hello", .headers = {{"Cache-Control", "max-age=60"}}});
    auto r = load(URLRequest(server.url("/start")));
    // Two requests are made but "trust" stands there once: following the redirect to the same
    // server raises no second question about its certificate.
    EXPECT_EQ(joined(r->events), "trust redirect response data willCache finish");
    EXPECT_EQ(r->bodyText(), "hello");
    // The response names the address that was finally reached, not the one first asked for.
    EXPECT_EQ(r->response->url(), server.url("/final"));

    TestHTTPServer plain;
    plain.route("/upload", {.body = "ok"});
    URLRequest post(plain.url("/upload"));
    post.setHTTPMethod("POST");
    // A body of this size may be written in several steps, each with its own progress call; the
    // recorder folds them into one "sent", and the totals below must still add up to the full
    // 100000.
    post.setHTTPBody(Data(100000, 'x'));
    auto up = load(post);
    EXPECT_EQ(joined(up->events), "sent response data finish");  // a POST is never cached
    EXPECT_EQ(up->status(), 200) << up->bodyText();
    EXPECT_EQ(up->sentTotal, 100000);
    EXPECT_EQ(up->sentExpected, 100000);
    // An ASSERT, since the next line indexes the list and would read past its end if nothing had
    // been captured.
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].body.size(), 100000u);

    // The peer decodes what analytics-style clients send.
    URLRequest form(plain.url("/upload?lib=a%20b&v=1"));
    form.setHTTPMethod("POST");
    // The plus sign has to be escaped: a form decoder reads a bare + as a space, so "x+y/z=" would
    // come back as "x y/z=". Escaping & and = likewise keeps a value from being split into further
    // fields.
    std::string body = "ip=1&data=" + percentEscape("x+y/z=", "!*'();:@&=+$,/?%#[]");
    form.setHTTPBody(Data(body.begin(), body.end()));
    load(form);
    // The first upload is still in the list, so the form is the last entry and not the first.
    auto captured = plain.requests().back();
    EXPECT_EQ(captured.queryItems(), (std::map<std::string, std::string>{{"lib", "a b"}, {"v", "1"}}));
    EXPECT_EQ(captured.formFields(), (std::map<std::string, std::string>{{"ip", "1"}, {"data", "x+y/z="}}));
    EXPECT_EQ(captured.headers.value("Content-Type"), "application/x-www-form-urlencoded");  // as the platform sends
    // These two check the test helpers themselves. Other tests build their compressed bodies with
    // gzip(), and a mistake there would look like one of the connection.
    EXPECT_EQ(TestHTTPServer::gunzip(TestHTTPServer::gzip("round trip")), "round trip");
    EXPECT_FALSE(TestHTTPServer::gunzip("plain"));
}

// The delegate's return value decides what follows a 302: another request is sent in place of the
// proposed one, and nullopt ends the chain with the redirect as the answer.
TEST_F(URLConnectionTest, DelegateReplacesOrRefusesRedirects) {
    TestHTTPServer server;
    server.route("/start", {.status = 302, .body = "moved", .location = "/final"});
    server.route("/final", {.body = "final"});
    server.route("/other", {.body = "other"});

    auto replaced = make<Recorder>();
    replaced->onRedirect = [&](const URLRequest& proposed, HTTPURLResponse* redirect) {
        // The route gives the bare path "/final", while the proposal already holds the full
        // address resolved against the first one.
        EXPECT_EQ(proposed.url(), server.url("/final"));
        EXPECT_EQ(redirect->statusCode(), 302);
        // A changed copy of the proposal, so whatever the connection had already filled in is
        // carried along with the new address and the extra field.
        URLRequest other = proposed;
        other.setURL(server.url("/other"));
        other.setValue("yes", "X-Replaced");
        return std::optional<URLRequest>(other);
    };
    load(URLRequest(server.url("/start")), replaced);
    EXPECT_EQ(replaced->bodyText(), "other");
    EXPECT_EQ(server.requestCount("/final"), 0u);
    ASSERT_EQ(server.requestCount("/other"), 1u);
    // Set as "X-Replaced" and looked up in lower case: header names are compared without regard to
    // case.
    EXPECT_EQ(server.requests().back().headers.value("x-replaced"), "yes");

    auto refused = make<Recorder>();
    refused->onRedirect = [](const URLRequest&, HTTPURLResponse*) { return std::nullopt; };
    load(URLRequest(server.url("/start")), refused);
    EXPECT_EQ(refused->status(), 302);
    EXPECT_EQ(refused->bodyText(), "moved");
    // The refused redirect arrives like an ordinary answer, with its own body "moved", and the
    // load finishes instead of failing.
    EXPECT_EQ(joined(refused->events), "redirect response data finish");
}

// A 303 tells the client to fetch the result with GET, so method and body are dropped. A 307 asks
// for the same request again at the new address, so both have to be repeated.
TEST_F(URLConnectionTest, PostTurnsIntoGetOnSeeOtherAndKeepsItsBodyOn307) {
    TestHTTPServer server;
    server.route("/303", {.status = 303, .location = "/landing"});
    server.route("/307", {.status = 307, .location = "/landing"});
    server.route("/landing", {.body = "ok"});
    for (const char* path : {"/303", "/307"}) {
        // Emptied for each path, so that entry 0 is the first request of this round and entry 1
        // the one that followed its redirect.
        server.clearRequests();
        URLRequest post(server.url(path));
        post.setHTTPMethod("POST");
        post.setHTTPBody(Data{'a', 'b'});
        load(post);
        auto requests = server.requests();
        // Checked before entry 1 is read: a redirect that was not followed would leave a single
        // request.
        ASSERT_EQ(requests.size(), 2u) << path;
        bool keeps = std::string(path) == "/307";
        EXPECT_EQ(requests[1].method, keeps ? "POST" : "GET") << path;
        EXPECT_EQ(requests[1].body, keeps ? "ab" : "") << path;
    }
}

TEST_F(URLConnectionTest, CancelInTheMiddleOfTheBodyStopsEveryCallback) {
    TestHTTPServer server;
    auto gate = std::make_shared<base::testing::TestGate>();
    // The server sends 100 of the 4000 bytes and then waits at the gate, so the cancellation falls
    // in the middle of the body however fast the machine is.
    server.route("/slow", {.body = std::string(4000, 'z'), .dripSize = 100, .holdAfterFirstPiece = gate});
    auto r = make<Recorder>();
    // Cancels from inside a callback of the same connection, the point where an event already on
    // its way would be easiest to deliver by mistake.
    r->onData = [](URLConnection* c) { c->cancel(); };
    auto connection = URLConnection::create(URLRequest(server.url("/slow")), r.get(), true);
    ASSERT_TRUE(spinUntil([&] { return !r->body.empty(); }));
    gate->open();  // the rest is sent to a connection that was cancelled
    // Nothing more is expected, so there is no condition to wait for. The run loop is kept going
    // for a while to give a late callback the chance to show itself.
    spinFor(0.5);
    EXPECT_EQ(joined(r->events), "response data");
    // Exactly the first piece: none of the remaining 3900 bytes reaches the delegate after
    // cancel().
    EXPECT_EQ(r->body.size(), 100u);
    EXPECT_FALSE(r->done);
}

// Loads a slow answer on a thread of its own whose delegate, at the first data, calls atFirstData and stops the
// thread's run loop, so that the thread ends; the server then finishes the answer. Whether the delegate and the
// connection are then let go. With holdsItsConnection the delegate keeps its connection, as a download operation
// does, until the connection lets go of it.
bool letGoAfterTheirThreadEnded(const std::function<void(URLConnection*)>& atFirstData, bool holdsItsConnection) {
    TestHTTPServer server;
    auto gate = std::make_shared<base::testing::TestGate>();
    server.route("/slow", {.body = std::string(4000, 'z'), .dripSize = 100, .holdAfterFirstPiece = gate});
    // Weak references watch the two objects without keeping them alive; once both have expired,
    // nothing holds the delegate or the connection any longer.
    Weak<Recorder> weak;
    Weak<URLConnection> weakConnection;
    // Written on the other thread and read here. It is set last, so once it reads true the
    // assignment to weakConnection has happened too.
    std::atomic<bool> ended = false;
    {
        // This scope ends before the checks below. The recorder and thread references held here
        // would otherwise keep the delegate alive by themselves, and the test could never succeed.
        auto r = make<Recorder>();
        weak = r;
        const URLRequest request(server.url("/slow"));
        // The lambda is mutable so that it can clear its own copy of r before the run loop starts.
        // Its other captures by reference are results the calling function reads.
        auto thread = make<Thread>([r, request, atFirstData, holdsItsConnection, &ended, &weakConnection]() mutable {
            auto connection = URLConnection::create(request, r.get(), false);
            weakConnection = connection;
            // With held set there is a ring: recorder, its onData, the connection, and back to the
            // recorder as delegate. It can come apart only when the connection drops its delegate.
            r->onData = [atFirstData, held = holdsItsConnection ? connection : nullptr](URLConnection* c) {
                atFirstData(c);
                // Makes run() below return after this callback, so the thread ends while most of
                // the answer is still held back at the gate.
                RunLoop::current()->stop();
            };
            connection->scheduleInRunLoop(RunLoop::current());
            connection->start();
            // Both references are dropped before the loop runs. From here the objects live on what
            // the connection, its load and the optional capture hold, which are the links under
            // test.
            r = nullptr;
            connection = nullptr;
            RunLoop::current()->run();
            ended = true;
        });
        thread->start();
    }
    if (!spinUntil([&] { return ended.load(); })) return false;
    gate->open();  // the server finishes the answer, which nobody runs the callbacks of any more
    // Both objects have to go. A delegate that was released while its connection stayed behind
    // would still be a leak.
    return spinUntil([&] { return weak.expired(); }) && spinUntil([&] { return weakConnection.expired(); });
}

// A thread that ends at once leaves blocks its run loop never runs: the connection, its load and the delegate
// must still let go of each other, whether the delegate cancelled (as a download operation does, which holds
// its connection) or the load ended after the thread did.
TEST_F(URLConnectionTest, ALoadWhoseThreadEndedLetsGoOfTheDelegate) {
    EXPECT_TRUE(letGoAfterTheirThreadEnded([](URLConnection* c) { c->cancel(); }, true))
        << "the cancelled connection still holds its delegate, or its load it";
    EXPECT_TRUE(letGoAfterTheirThreadEnded([](URLConnection*) {}, false))
        << "the ended connection still holds its delegate, or its load it";
}

TEST_F(URLConnectionTest, SilenceLongerThanTheTimeoutFailsAsTimedOut) {
    TestHTTPServer server;
    // The answer would come after 5 seconds, far beyond the 0.3 the request allows, so the timeout
    // is what ends the load.
    server.route("/never", {.body = "late", .delay = 5});
    URLRequest request(server.url("/never"));
    request.setTimeoutInterval(0.3);
    auto r = load(request);
    // No response was delivered before the failure: silence from the start yields a single
    // callback.
    EXPECT_EQ(joined(r->events), "fail");
    EXPECT_EQ(r->error.domain(), NSURLErrorDomain);
    EXPECT_EQ(r->error.code(), NSURLErrorTimedOut);
    EXPECT_EQ(r->error.userInfo()[NSURLErrorFailingURLErrorKey].asString(), server.url("/never").absoluteString());
}

// Each way a transfer can break has its own error code, and each error names the address that
// failed. The cases range from a connection cut during the body to a scheme that cannot be loaded
// at all.
TEST_F(URLConnectionTest, TransportFailuresCarryTheirCodes) {
    TestHTTPServer server;
    server.route("/cut", {.body = std::string(1000, 'c'), .closeAfter = 10});
    // The server lives just long enough to be given a port. Once it is gone nothing listens there,
    // so connecting to that port is refused.
    int closedPort;
    {
        TestHTTPServer gone;
        closedPort = gone.port();
    }
    // Answers that are no HTTP: no status line at all, and a status line without a status.
    RawPeer noStatusLine("garbage\r\n\r\n"), noStatus("HTTP/1.1 garbage\r\n\r\n");
    const std::pair<std::string, int64_t> cases[] = {
        {server.url("/cut").absoluteString(), NSURLErrorNetworkConnectionLost},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", NSURLErrorCannotConnectToHost},
        {"ftp://127.0.0.1/file", NSURLErrorUnsupportedURL},
        {noStatusLine.url().absoluteString(), NSURLErrorBadServerResponse},
        {noStatus.url().absoluteString(), NSURLErrorBadServerResponse},
    };
    for (const auto& [text, code] : cases) {
        Error error;
        Ref<URLResponse> response;
        auto data = URLConnection::sendSynchronousRequest(URLRequest(URL::fromString(text)), &response, &error);
        EXPECT_FALSE(data) << text;
        EXPECT_EQ(error.code(), code) << text;
        // The address in the error has to be the very text the request was made from, so a caller
        // can tell which load failed.
        EXPECT_EQ(error.userInfo()[NSURLErrorFailingURLErrorKey].asString(), text);
    }
    Error error;
    // A request without an address fails at once. There is no address to report, so this case
    // stands apart from the loop that checks for one.
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(URLRequest(std::nullopt), nullptr, &error));
    EXPECT_EQ(error.code(), NSURLErrorBadURL);
    EXPECT_EQ(error.localizedDescription(), "bad URL");
}

// A bounded request ends with an error once the body passes the bound, however the server sends it
// (announced, chunked without end, a small gzip body that inflates to much), and reads one within it.
TEST_F(URLConnectionTest, BoundedRequestsRefuseLargerBodies) {
    TestHTTPServer server;
    const auto routes = base::testing::oversizedBodyRoutes();
    for (const auto& [path, route] : routes) server.route(path, route);
    for (const auto& [path, route] : routes) {
        Error error;
        Ref<URLResponse> response;
        // The bound is 64 * 1024 = 65536 bytes, counted on the decoded body: a gzip body that is
        // small on the wire still exceeds it when it inflates.
        auto data = URLConnection::sendSynchronousRequest(URLRequest(server.url(path)), &response, &error, 64 * 1024);
        // The route with the body "fits" is the counter-example: it shows that the bound lets a
        // smaller body through whole instead of refusing everything.
        if (route.body == "fits") {
            ASSERT_TRUE(data) << error.description();
            EXPECT_EQ(std::string(data->begin(), data->end()), "fits");
            continue;
        }
        EXPECT_FALSE(data) << path;
        EXPECT_EQ(error.domain(), NSURLErrorDomain) << path;
        EXPECT_EQ(error.code(), NSURLErrorDataLengthExceedsMaximum) << path;
        EXPECT_EQ(error.userInfo()[NSURLErrorFailingURLErrorKey].asString(), server.url(path).absoluteString());
    }
}

// A response head beyond 256 KiB or 1000 lines fails the load instead of growing without end.
TEST_F(URLConnectionTest, OversizedResponseHeadsFailTheLoad) {
    TestHTTPServer server;
    // Each failing case crosses one limit and stays within the other. "/long" has 300 lines but
    // 300 * 1024 = 307200 bytes of values, above 262144. "/many" has 1100 lines of at most 21
    // bytes, about 23 KB in all. "/usual" has 100 lines and about 100 KB, so it passes both.
    struct Case {
        const char* path;
        int fields;
        size_t valueLength;
        bool loads;
    } cases[] = {{"/long", 300, 1024, false}, {"/many", 1100, 4, false}, {"/usual", 100, 1024, true}};
    for (const Case& c : cases) {
        TestRoute route{.body = "x"};
        // The running number gives each field a name of its own, so it adds a line to the head and
        // does not share a name with the one before.
        for (int i = 0; i < c.fields; ++i) route.headers.set("X-Filler-" + std::to_string(i), std::string(c.valueLength, 'v'));
        server.route(c.path, route);
    }
    for (const Case& c : cases) {
        Error error;
        auto data = URLConnection::sendSynchronousRequest(URLRequest(server.url(c.path)), nullptr, &error);
        EXPECT_EQ(data.has_value(), c.loads) << c.path;
        if (!c.loads) {
            EXPECT_EQ(error.code(), NSURLErrorBadServerResponse) << c.path << " " << error.description();
        }
    }
}

// A gzip body is handed over as plain text both when the connection offers gzip on its own and
// when the caller set Accept-Encoding by hand.
TEST_F(URLConnectionTest, GzipBodiesArriveDecoded) {
    TestHTTPServer server;
    std::string text(5000, 'g');
    server.route("/z", {.body = text, .gzip = true});
    for (bool askedByHand : {false, true}) {
        URLRequest request(server.url("/z"));
        if (askedByHand) request.setValue("gzip", "Accept-Encoding");
        Ref<URLResponse> response;
        Error error;
        auto data = URLConnection::sendSynchronousRequest(request, &response, &error);
        ASSERT_TRUE(data) << error.description();
        EXPECT_EQ(std::string(data->begin(), data->end()), text);
        // value_or("") turns a missing field into a text without "gzip", so an absent offer fails
        // the check in the same way as a wrong one.
        EXPECT_TRUE(server.requests().back().headers.value("Accept-Encoding").value_or("").find("gzip") != std::string::npos);
    }
}

// A compressed body has to be complete to count as a success, and the decoder must be the one
// named by Content-Encoding. Names are matched without regard to case, "x-gzip" means gzip, and an
// unknown coding is passed on untouched.
TEST_F(URLConnectionTest, CompressedBodiesMustBeWholeAndTheirOwnCoding) {
    TestHTTPServer server;
    const std::string text(20000, 'z'), more = "and a second member";
    // The gzip format allows several members in a row, whose texts are joined. Each ends with 8
    // bytes of checksum and length, so cutting 6 bytes off leaves all the text readable but the
    // trailer incomplete; that must fail, or a truncated body would pass as whole.
    const std::string gzipped = TestHTTPServer::gzip(text), twoMembers = gzipped + TestHTTPServer::gzip(more);
    // After a complete member, what follows decides. The two bytes 1f 8b begin another member,
    // which must then be valid. A lone 1f or a few zero bytes begin none and are dropped, so the
    // text before them still arrives.
    const struct {
        const char* name;
        std::string coding, body;
        std::optional<int> failure;  // else `expected` arrives
        std::string expected{};
        // With a size of 1 the border between two members, and the two bytes that open the second,
        // fall into separate reads. Twenty thousand equal letters compress to very little, so
        // sending byte by byte stays quick.
        size_t dripSize = 0;
    } cases[] = {
        {"gzip", "gzip", gzipped, std::nullopt, text},
        {"gzip cut short", "gzip", gzipped.substr(0, gzipped.size() - 6), NSURLErrorCannotDecodeContentData},
        {"gzip of nothing", "gzip", "", std::nullopt, ""},
        {"not gzip at all", "gzip", "plain words", NSURLErrorCannotDecodeContentData},
        {"gzip members one after another", "gzip", twoMembers, std::nullopt, text + more},
        {"gzip members in pieces of a byte", "x-gzip", twoMembers, std::nullopt, text + more, 1},
        {"the second member cut short", "gzip", twoMembers.substr(0, twoMembers.size() - 6),
         NSURLErrorCannotDecodeContentData},
        {"the second member's magic bytes alone", "gzip", gzipped + "\x1f\x8b", NSURLErrorCannotDecodeContentData},
        {"a bad second member", "gzip", gzipped + "\x1f\x8b" + std::string(30, '!'), NSURLErrorCannotDecodeContentData},
        {"bytes after a member that begin none are ignored", "gzip", gzipped + std::string(4, '\0'), std::nullopt, text},
        {"a last byte that could begin a member", "gzip", gzipped + "\x1f", std::nullopt, text},
        {"deflate with its zlib header", "deflate", TestHTTPServer::compressed(text, 15), std::nullopt, text},
        {"deflate without it", "Deflate", TestHTTPServer::compressed(text, -15), std::nullopt, text},
        {"an unknown coding passes as sent", "compress", "as sent", std::nullopt, "as sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the same in each round; the route is registered again with this case's body
        // and coding. The pause between pieces applies only where a piece size is given.
        TestRoute route{.body = c.body, .dripSize = c.dripSize, .dripInterval = c.dripSize ? 0.001 : 0};
        route.headers.set("Content-Encoding", c.coding);
        server.route("/c", route);
        Error error;
        auto data = URLConnection::sendSynchronousRequest(URLRequest(server.url("/c")), nullptr, &error);
        if (c.failure) {
            EXPECT_FALSE(data);
            EXPECT_EQ(error.code(), *c.failure);
        } else {
            ASSERT_TRUE(data) << error.description();
            EXPECT_EQ(std::string(data->begin(), data->end()), c.expected);
        }
    }
}

// The peer adds its own "Content-Length: 5" after the route's field.
TEST_F(URLConnectionTest, ContentLengthsThatDifferMakeABadResponse) {
    TestHTTPServer server;
    // Together with the peer's 5, the field "5" or "5, 5" repeats one value and is accepted. "3"
    // contradicts the peer's 5, and "5, 6" contradicts itself. With two lengths the end of the
    // body is ambiguous, so the response is refused instead of one of them being picked.
    for (const auto& [lengths, good] : std::vector<std::pair<std::string, bool>>{{"5", true}, {"5, 5", true}, {"3", false}, {"5, 6", false}}) {
        TestRoute route{.body = "hello"};
        route.headers.set("Content-Length", lengths);
        server.route("/l", route);
        Error error;
        auto data = URLConnection::sendSynchronousRequest(URLRequest(server.url("/l")), nullptr, &error);
        EXPECT_EQ(bool(data), good) << lengths;
        if (!good) {
            EXPECT_EQ(error.code(), NSURLErrorBadServerResponse) << lengths;
        }
    }
}

TEST_F(URLConnectionTest, ResponsesCarryTypeEncodingAndLength) {
    TestHTTPServer server;
    // In ISO-8859-1 the accented letter is the single byte e9, so the body is 4 bytes long, which
    // is the length expected below.
    server.route("/latin", {.body = "caf\xe9", .contentType = "Text/HTML; charset=ISO-8859-1"});
    Ref<URLResponse> response;
    Error error;
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(URLRequest(server.url("/latin")), &response, &error));
    auto* http = dynamic_cast<HTTPURLResponse*>(response.get());
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 200);
    // The type is given in lower case and without its parameter, while the encoding name and the
    // raw header field keep the spelling the server used.
    EXPECT_EQ(http->MIMEType(), "text/html");
    EXPECT_EQ(http->textEncodingName(), "ISO-8859-1");
    EXPECT_EQ(http->expectedContentLength(), 4);
    EXPECT_EQ(http->valueForHTTPHeaderField("content-type"), "Text/HTML; charset=ISO-8859-1");
    // The name comes from the last part of the path, and no extension is added for the type.
    EXPECT_EQ(http->suggestedFilename(), "latin");

    // A chunked body has no length ahead and arrives whole.
    server.route("/chunks", {.body = std::string(3000, 'c'), .contentType = "application/octet-stream",
                             .chunked = true, .dripSize = 700});
    auto data = URLConnection::sendSynchronousRequest(URLRequest(server.url("/chunks")), &response, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 3000u);
    // The length is known only once the last chunk is in, so the response, which is made from the
    // head, reports it as unknown. The variable still held the previous answer, so this also shows
    // that it was replaced.
    EXPECT_EQ(response->expectedContentLength(), kURLResponseUnknownLength);
}

TEST_F(URLConnectionTest, BasicChallengesCountFailuresAndTakeCredentials) {
    TestHTTPServer server;
    server.route("/private", {.body = "secret", .basicAuth = std::make_pair("ann", "pw")});
    // A credential left over from another test could be proposed or used here and change the
    // number of challenges.
    URLCredentialStorage::shared().removeAll();

    auto r = make<Recorder>();
    std::vector<int> failures;
    r->onChallenge = [&](URLAuthenticationChallenge* c) {
        // Recorded before answering, so the size of the list tells which challenge this is. The
        // first comes with 0 failures and gets the wrong password, the second with 1 and gets the
        // right one. A third would be left unanswered, and load() would report that no end came.
        failures.push_back(c->previousFailureCount());
        EXPECT_EQ(c->protectionSpace().realm, "test");
        if (failures.size() == 1)
            c->useCredential(URLCredential::withUser("ann", "wrong", URLCredentialPersistence::None));
        else if (failures.size() == 2)
            c->useCredential(URLCredential::withUser("ann", "pw", URLCredentialPersistence::None));
    };
    load(URLRequest(server.url("/private")), r);
    EXPECT_EQ(failures, (std::vector<int>{0, 1}));
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->bodyText(), "secret");

    auto without = make<Recorder>();
    // Going on without a credential is not an error: the 401 itself becomes the answer.
    // Cancelling, as below, fails the load.
    without->onChallenge = [](URLAuthenticationChallenge* c) { c->continueWithoutCredential(); };
    load(URLRequest(server.url("/private")), without);
    EXPECT_EQ(without->status(), 401);

    auto cancelled = make<Recorder>();
    cancelled->onChallenge = [](URLAuthenticationChallenge* c) { c->cancel(); };
    load(URLRequest(server.url("/private")), cancelled);
    EXPECT_EQ(cancelled->error.code(), NSURLErrorUserCancelledAuthentication);
}

// A credential becomes its realm's default only once the server takes it: a wrong one neither becomes the
// default nor replaces the right one.
TEST_F(URLConnectionTest, OnlyAnAcceptedCredentialBecomesTheRealmsDefault) {
    TestHTTPServer server;
    server.route("/private", {.body = "secret", .basicAuth = std::make_pair("ann", "pw")});
    URLCredentialStorage::shared().removeAll();
    // Answers the first challenge with `password` and any later one with none; gives the proposal and the status.
    const auto attempt = [&](const char* password) {
        auto r = make<Recorder>();
        std::string proposed;
        r->onChallenge = [&](URLAuthenticationChallenge* c) {
            // The second challenge means the password was refused. Giving up here lets the load
            // end with 401 instead of being asked again and again.
            if (c->previousFailureCount() > 0) return c->continueWithoutCredential();
            // Notes what storage offered before this attempt's own password is given. An empty
            // text means that nothing was offered.
            if (c->proposedCredential()) proposed = c->proposedCredential()->password();
            c->useCredential(URLCredential::withUser("ann", password, URLCredentialPersistence::ForSession));
        };
        load(URLRequest(server.url("/private")), r);
        return std::make_pair(proposed, r->status());
    };
    // The four attempts build on each other. After "wrong" the second still has no proposal, so
    // the refused password was not kept. It is accepted with "pw", which the third is offered.
    // That one fails with "wrong", and the fourth is offered "pw" again, so the default was not
    // replaced.
    EXPECT_EQ(attempt("wrong"), std::make_pair(std::string(), 401));
    EXPECT_EQ(attempt("pw"), std::make_pair(std::string(), 200));
    EXPECT_EQ(attempt("wrong"), std::make_pair(std::string("pw"), 401));
    EXPECT_EQ(attempt("pw"), std::make_pair(std::string("pw"), 200));
    URLCredentialStorage::shared().removeAll();
}

// A Basic challenge is one whose field offers the Basic scheme, alone or among others; "basic" in another
// scheme's parameters offers none, and such a 401 is the answer.
TEST_F(URLConnectionTest, OnlyAnOfferedBasicSchemeMakesABasicChallenge) {
    TestHTTPServer server;
    // The second value is the realm the delegate should be asked about. nullopt means it is not
    // asked at all, and "" means a Basic challenge that names no realm.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Bearer realm=\"basic\", error=\"invalid_token\"", std::nullopt},
        {"Digest realm=\"x\", nonce=\"a, basic b\"", std::nullopt},
        {"Bearer realm=\"api\", Basic realm=\"simple\"", "simple"},
        {"basic realm=plain", "plain"},
        // The realm is a parameter of Basic's own: none of a later scheme's, nor a parameter named otherwise.
        {"Basic, Bearer realm=\"x\"", ""},
        {"Basic charset=\"UTF-8\", Bearer realm=\"x\"", ""},
        {"Basic xrealm=\"y\", realm = \"a, \\\"b\\\"\"", "a, \"b\""},
        // A quoted parameter left open runs to the end of the field: nothing follows it.
        {"Basic charset=\"UTF-8", ""},
        {"Basic charset=\"UTF-8\\", ""},
    };
    for (const auto& [field, realm] : cases) {
        server.route("/auth", {.status = 401, .body = "denied", .headers = {{"WWW-Authenticate", field}}});
        auto r = make<Recorder>();
        // Reset for each case. Being optional, it keeps "never asked" apart from "asked with an
        // empty realm", which a plain string could not.
        std::optional<std::string> asked;
        r->onChallenge = [&asked](URLAuthenticationChallenge* c) {
            asked = c->protectionSpace().realm;
            c->continueWithoutCredential();
        };
        load(URLRequest(server.url("/auth")), r);
        EXPECT_EQ(asked, realm) << field;
        // Status and body are the same in each case: whether the delegate was asked and declined
        // or was never asked, the 401 is delivered as the answer.
        EXPECT_EQ(r->status(), 401) << field;
        EXPECT_EQ(r->bodyText(), "denied") << field;
    }
}

// A redirect or a 401 that becomes the answer comes with its whole body; one larger than what is held while it
// may still be followed fails the load, instead of arriving as a success with a part of its body missing.
TEST_F(URLConnectionTest, AnAnswerWhoseBodyWasNotHeldWholeFails) {
    TestHTTPServer server;
    // 3 << 20 is 3145728 bytes, more than the connection holds back while it may still have to
    // follow the answer.
    const std::string large(3 << 20, 'x');
    // The address has a scheme the connection cannot load, so the redirect is not followed and
    // becomes the answer. Its body, which had been held back until then, has to be delivered after
    // all.
    server.route("/app", {.status = 302, .body = "small", .location = "darir-app://open"});
    server.route("/large-app", {.status = 302, .body = large, .location = "darir-app://open"});
    server.route("/large-bearer", {.status = 401, .body = large, .headers = {{"WWW-Authenticate", "Bearer"}}});

    auto small = load(URLRequest(server.url("/app")));
    EXPECT_EQ(small->status(), 302);
    EXPECT_EQ(small->bodyText(), "small");
    for (const char* path : {"/large-app", "/large-bearer"}) {
        auto r = load(URLRequest(server.url(path)));
        // The failure comes alone: no response was announced first, so a client never starts on an
        // answer whose body it cannot get.
        EXPECT_EQ(joined(r->events), "fail") << path;
        EXPECT_EQ(r->error.code(), NSURLErrorDataLengthExceedsMaximum) << path;
    }
}

// The certificate is judged during the handshake, before the request is written. A refused server
// thus learns neither the path nor the headers.
TEST_F(URLConnectionTest, DefaultTrustAcceptsAGoodChainAndRefusesTheRestBeforeSendingARequest) {
    struct Case {
        const TestPKI::Identity* identity;
        // The code that default handling should fail with. Expired certificates have a code of
        // their own, apart from the one for certificates that are not trusted.
        int64_t expected;  // 0: loads
    };
    const TestPKI& pki = TestPKI::shared();
    const Case cases[] = {
        {&pki.localhost(), 0},
        {&pki.otherHost(), NSURLErrorServerCertificateUntrusted},
        {&pki.selfSigned(), NSURLErrorServerCertificateUntrusted},
        {&pki.expired(), NSURLErrorServerCertificateHasBadDate},
    };
    for (const auto& c : cases) {
        TestHTTPServer server(*c.identity);
        server.route("/", {.body = "tls"});
        auto r = load(URLRequest(server.url("/")));
        if (c.expected == 0) {
            EXPECT_EQ(r->bodyText(), "tls");
        } else {
            // The delegate is asked even about a bad certificate. It is the default handling it
            // chooses that refuses, and the load fails as a result.
            EXPECT_EQ(joined(r->events), "trust fail") << c.identity->leaf().subjectSummary();
            EXPECT_EQ(r->error.code(), c.expected);
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

TEST_F(URLConnectionTest, TrustWaitsForTheDelegateWhateverTheRequestTimeout) {
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/", {.body = "tls"});
    // Very large intervals are an edge case for deadline arithmetic: 1e12 seconds are 1e21
    // nanoseconds, while a signed 64-bit integer ends near 9.2e18, so a deadline worked out that
    // way would overflow.
    for (double timeout : {kForever, 1e12}) {
        // Ignoring the local cache makes the second round connect again. Answered from the cache,
        // it would raise no trust question and the test would show nothing.
        URLRequest request(server.url("/"), URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
        auto r = make<Recorder>();
        // The answer comes a moment after the question, as a person's would.
        r->onChallenge = [](URLAuthenticationChallenge* c) {
            // The challenge is answered after this callback has returned, so the timer's block
            // holds a reference that keeps it alive until then.
            Ref<URLAuthenticationChallenge> challenge(c);
            RunLoop::current()->addTimer(Timer::timerWithTimeInterval(0.2, false, [challenge](Timer*) {
                challenge->performDefaultHandling();
            }));
        };
        load(request, r);
        EXPECT_EQ(joined(r->events), "trust response data willCache finish") << timeout;
        EXPECT_EQ(r->bodyText(), "tls");
    }
}

TEST_F(URLConnectionTest, PinnedAnchorsDecideTrustWhenTheDelegateSaysSo) {
    ServerTrust::setSystemAnchors(std::vector<Certificate>{});  // nothing is trusted by default
    const TestPKI& pki = TestPKI::shared();
    TestHTTPServer server(pki.selfSigned());
    server.route("/", {.body = "pinned"});

    // Builds a recorder that trusts the given certificates in place of the system's. It takes the
    // list by value, and the handler keeps a copy, because the challenge comes long after this
    // function has returned.
    auto pinning = [](std::vector<Certificate> anchors) {
        auto r = make<Recorder>();
        r->onChallenge = [anchors](URLAuthenticationChallenge* c) {
            Ref<ServerTrust> trust = c->protectionSpace().serverTrust;
            // The anchors have to be set before isTrusted() is asked; the verdict would otherwise
            // rest on the system's list, which is empty here.
            trust->setAnchorCertificates(anchors);
            if (trust->isTrusted())
                c->useCredential(URLCredential::forTrust(trust));
            else
                c->cancel();
        };
        return r;
    };
    // A self-signed certificate is its own issuer, so pinning the certificate itself completes the
    // chain. The test root did not sign it, so pinning that root instead refuses the same server.
    auto accepted = load(URLRequest(server.url("/")), pinning({pki.selfSigned().leaf()}));
    EXPECT_EQ(accepted->bodyText(), "pinned");
    auto refused = load(URLRequest(server.url("/")), pinning({pki.root()}));
    EXPECT_EQ(refused->error.code(), NSURLErrorUserCancelledAuthentication);
    // Two loads but one request: the refused one ended before anything was sent.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(URLConnectionTest, PlainConnectionsAreKeptForEveryRequestAndTLSOnesForTheirOwnDelegate) {
    TestHTTPServer plain(60);
    plain.route("/p", {.body = "p"});
    load(URLRequest(plain.url("/p")));
    load(URLRequest(plain.url("/p")));
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(URLRequest(plain.url("/p")), nullptr, nullptr));
    auto requests = plain.requests();
    ASSERT_EQ(requests.size(), 3u);
    // A client uses a new local port for each connection, so equal ports mean the same connection
    // was used again. The third request shows that blocking and delegate-driven loads share it.
    EXPECT_EQ(requests[1].remotePort, requests[0].remotePort) << "one connection for several requests";
    EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);

    // Each delegate judges the peer of every connection its requests go over.
    TestHTTPServer tls(TestPKI::shared().localhost());
    tls.route("/t", {.body = "t"});
    // Two loads mean two recorders, hence two delegates. Reusing the first one's connection would
    // let the second load go over a peer its own delegate had never accepted.
    auto first = load(URLRequest(tls.url("/t")));
    auto second = load(URLRequest(tls.url("/t")));
    for (const auto& r : {first, second}) {
        EXPECT_EQ(r->bodyText(), "t");
        EXPECT_EQ(joined(r->events).substr(0, 5), "trust");
    }
    ASSERT_EQ(tls.requests().size(), 2u);
    EXPECT_NE(tls.requests()[0].remotePort, tls.requests()[1].remotePort);
}

// The three routes stand for three rules: max-age allows use without asking, no-cache allows
// storing but asks the server before each use, and no-store forbids keeping the answer at all.
TEST_F(URLConnectionTest, FreshAnswersComeFromTheCacheWithoutAskingAgain) {
    TestHTTPServer server;
    server.route("/fresh", {.body = "v1", .headers = {{"Cache-Control", "max-age=300"}}});
    server.route("/tagged", {.body = "tagged", .headers = {{"Cache-Control", "no-cache"}}, .etag = "\"t1\""});
    server.route("/nostore", {.body = "x", .headers = {{"Cache-Control", "no-store"}}});

    auto first = load(URLRequest(server.url("/fresh")));
    auto second = load(URLRequest(server.url("/fresh")));
    EXPECT_EQ(second->bodyText(), "v1");
    EXPECT_EQ(joined(second->events), "response data finish");  // no will-cache: nothing new was loaded
    EXPECT_EQ(server.requestCount("/fresh"), 1u);

    // Reloading ignores the stored answer.
    load(URLRequest(server.url("/fresh"), URLRequestCachePolicy::ReloadIgnoringLocalCacheData));
    EXPECT_EQ(server.requestCount("/fresh"), 2u);

    // A stale answer with an ETag is revalidated; the 304 becomes the stored answer.
    load(URLRequest(server.url("/tagged")));
    auto revalidated = load(URLRequest(server.url("/tagged")));
    EXPECT_EQ(server.requestCount("/tagged"), 2u);
    EXPECT_EQ(server.requests().back().headers.value("If-None-Match"), "\"t1\"");
    // The server replied 304, but the client sees the stored answer with its original status and
    // body; the revalidation stays hidden from it.
    EXPECT_EQ(revalidated->status(), 200);
    EXPECT_EQ(revalidated->bodyText(), "tagged");

    auto nostore = load(URLRequest(server.url("/nostore")));
    // Without "willCache": an answer marked no-store is not even offered to the delegate for
    // storing.
    EXPECT_EQ(joined(nostore->events), "response data finish");

    Error error;
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(
        URLRequest(server.url("/missing"), URLRequestCachePolicy::ReturnCacheDataDontLoad), nullptr, &error));
    EXPECT_EQ(error.code(), NSURLErrorResourceUnavailable);
}

// The 304 that answers a revalidation makes the stored answer current: its fields (a new freshness here) replace
// the stored ones, so the next load is answered from the cache without asking again.
TEST_F(URLConnectionTest, ARevalidatedAnswerIsStoredAnew) {
    TestHTTPServer server;
    // An age of 0 makes the answer stale as soon as it is stored, so the second load must ask the
    // server. The ETag gives it something to ask with.
    TestRoute route{.body = "tagged", .headers = {{"Cache-Control", "max-age=0"}, {"X-Version", "1"}}, .etag = "\"t1\""};
    // The first request carries no If-None-Match and gets version 1. The second does and gets
    // version 2 with a freshness of 300, so the version seen later tells which set of fields was
    // kept.
    route.handler = [](const testing::CapturedRequest& request, TestRoute& answer) {
        if (request.headers.contains("If-None-Match")) answer.headers = {{"Cache-Control", "max-age=300"}, {"X-Version", "2"}};
    };
    server.route("/tagged", route);

    load(URLRequest(server.url("/tagged")));
    auto revalidated = load(URLRequest(server.url("/tagged")));
    ASSERT_EQ(server.requestCount("/tagged"), 2u);
    EXPECT_EQ(revalidated->status(), 200);
    EXPECT_EQ(revalidated->bodyText(), "tagged");
    auto* http = dynamic_cast<HTTPURLResponse*>(revalidated->response.get());
    ASSERT_TRUE(http);
    EXPECT_EQ(http->valueForHTTPHeaderField("X-Version"), "2");
    // The content type is still reported after the stored answer was refreshed with the fields of
    // the 304.
    EXPECT_EQ(http->MIMEType(), "text/plain");

    auto stored = load(URLRequest(server.url("/tagged")));
    EXPECT_EQ(stored->bodyText(), "tagged");
    EXPECT_EQ(server.requestCount("/tagged"), 2u) << "the refreshed answer is fresh for another 300 s";
}

// The answer a redirect led to is kept under the address it came from, not under the first one: a later load
// of the first address asks its server again (its redirect may have changed, or it names another resource),
// and is led to the stored answer, which is taken from the cache.
TEST_F(URLConnectionTest, ARedirectedAnswerIsStoredUnderItsOwnAddress) {
    TestHTTPServer server;
    // The same address answers POST and GET differently, so the body shows whether a later GET was
    // really sent.
    server.route("POST", "/login", {.status = 303, .location = "/home"});
    server.route("GET", "/login", {.body = "login page"});
    server.route("/home", {.body = "home", .headers = {{"Cache-Control", "max-age=300"}}});
    URLRequest post(server.url("/login"));
    post.setHTTPMethod("POST");
    post.setHTTPBody(Data{'a'});
    EXPECT_EQ(load(post)->bodyText(), "home");
    // Had the result of the POST been stored under "/login", this would read "home".
    EXPECT_EQ(load(URLRequest(server.url("/login")))->bodyText(), "login page");

    server.route("/moved", {.status = 302, .location = "/home"});
    auto led = load(URLRequest(server.url("/moved")));
    EXPECT_EQ(joined(led->events), "redirect response data finish");  // the stored answer: no will-cache
    EXPECT_EQ(led->bodyText(), "home");
    EXPECT_EQ(led->response->url(), server.url("/home"));
    EXPECT_EQ(load(URLRequest(server.url("/moved")))->bodyText(), "home");
    EXPECT_EQ(server.requestCount("/moved"), 2u);
    // The first visit came through the POST. The two later redirects ended at the same address and
    // took the stored answer, so the server was asked once, while "/moved" had to be asked both
    // times.
    EXPECT_EQ(server.requestCount("/home"), 1u);
}

// A request that may change a resource, answered without an error, leaves the answers stored for it stale: the
// next load of its address, and of the same origin's Location and Content-Location the answer names, asks the
// server again. A failed change, a safe method and another origin's address keep theirs.
TEST_F(URLConnectionTest, AChangeToAResourceDropsItsStoredAnswers) {
    TestHTTPServer server;
    // The same server reached by another host name is another origin, yet its requests still show
    // up in the same list. The text is kept in a variable because a case below holds a pointer
    // into it.
    const std::string other = server.url("/other", "localhost").absoluteString();
    // Null means the answer does not carry that field. The PATCH case gives "doc" without a slash,
    // which is resolved against "/item" and so names "/doc".
    const struct {
        const char* method;
        int status;
        const char* location;
        const char* contentLocation;
        const char* askedAgain;  // of "/item", "/list", "/doc" and the other origin's "/other"
    } cases[] = {
        {"POST", 201, "/list", "/doc", "/item /list /doc"},
        {"PUT", 204, nullptr, nullptr, "/item"},
        {"DELETE", 200, nullptr, nullptr, "/item"},
        {"PATCH", 200, nullptr, "doc", "/item /doc"},
        {"POST", 201, other.c_str(), nullptr, "/item"},
        {"POST", 500, "/list", nullptr, ""},
        {"HEAD", 200, "/list", nullptr, ""},
    };
    // Loaded in this order in each round, which is why the expected texts in the table list the
    // paths in the same order.
    const std::vector<URL> stored = {server.url("/item"), server.url("/list"), server.url("/doc"),
                                     server.url("/other", "localhost")};
    for (const URL& url : stored) server.route("GET", url.path(), {.body = "v1", .headers = {{"Cache-Control", "max-age=300"}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
        // Each case starts from an empty cache, so what an earlier one dropped or kept has no
        // influence.
        URLCache::setSharedURLCache(make<URLCache>(1u << 20, 0, std::nullopt));
        for (const URL& url : stored) EXPECT_EQ(load(URLRequest(url))->bodyText(), "v1");
        TestRoute change{.status = c.status};
        if (c.location) change.headers.set("Location", c.location);
        if (c.contentLocation) change.headers.set("Content-Location", c.contentLocation);
        server.route(c.method, "/item", change);
        URLRequest request(server.url("/item"));
        request.setHTTPMethod(c.method);
        EXPECT_EQ(load(request)->status(), c.status);

        // Forgets the requests that filled the cache and the change itself. What is captured from
        // here on are the addresses whose stored answer was no longer used.
        server.clearRequests();
        // An answer that is still fresh is served from the cache and leaves no trace at the
        // server, so the paths collected below are exactly those that were asked again.
        for (const URL& url : stored) load(URLRequest(url));
        std::string asked;
        for (const auto& r : server.requests()) asked += (asked.empty() ? "" : " ") + r.path;
        EXPECT_EQ(asked, c.askedAgain);
        server.clearRequests();
    }
}

TEST_F(URLConnectionTest, CookiesAreStoredAndSentBack) {
    TestHTTPServer server;
    server.route("/set", {.headers = {{"Set-Cookie", "sid=abc; Path=/"}}});
    server.route("/check", {});
    // The cookie store is shared by the whole process, and cookies are not separated by port, so
    // one left by another test could be sent to this server too.
    HTTPCookieStorage::sharedHTTPCookieStorage()->removeAll();
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(URLRequest(server.url("/set")), nullptr, nullptr));
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(URLRequest(server.url("/check")), nullptr, nullptr));
    EXPECT_EQ(server.requests().back().headers.value("Cookie"), "sid=abc");

    URLRequest without(server.url("/check"));
    // Turns off cookies for this one request. The cookie is still stored, so its absence below is
    // due to the flag and not to an empty store.
    without.setHTTPShouldHandleCookies(false);
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(without, nullptr, nullptr));
    EXPECT_FALSE(server.requests().back().headers.contains("Cookie"));
    HTTPCookieStorage::sharedHTTPCookieStorage()->removeAll();
}

// A line break in a header field would let its text add fields of its own to the request (or end its head
// early), and a NUL would cut the field short: such a request fails before anything is sent, whichever part of
// the field holds it.
TEST_F(URLConnectionTest, HeaderFieldsWithLineBreaksAreRefusedUnsent) {
    TestHTTPServer server;
    server.route("/h", {});
    // Makes the control characters visible, so the trace of a failed case stays on one line and is
    // not cut at the NUL.
    const auto visible = [](std::string text) {
        for (char& c : text)
            if (c == '\r' || c == '\n' || c == '\0') c = '~';
        return text;
    };
    using namespace std::string_literals;
    // Covers CR LF, a lone LF, a lone CR and a NUL, in the value as well as in the name. Written
    // out unchanged, the first would become two header lines, "X-Value: a" and "X-Injected: 1".
    // The s suffix keeps the text behind the NUL, where a plain literal would end.
    const std::pair<std::string, std::string> fields[] = {
        {"X-Value", "a\r\nX-Injected: 1"},
        {"X-Value", "a\nX-Injected: 1"},
        {"X-Value", "a\rX-Injected: 1"},
        {"X-Injected: 1\r\nX-Name", "a"},
        {"X-Value", "ios4.5.0\0-edited"s},
        {"X-Name\0-edited"s, "a"},
    };
    for (const auto& [name, value] : fields) {
        SCOPED_TRACE(visible(name + ": " + value));
        URLRequest request(server.url("/h"));
        request.setValue(value, name);
        Error error;
        EXPECT_FALSE(URLConnection::sendSynchronousRequest(request, nullptr, &error));
        EXPECT_EQ(error.domain(), NSURLErrorDomain);
        // The NUL cases are refused with the same message, so one check serves for the whole
        // table.
        EXPECT_NE(error.localizedDescription().find("line break"), std::string::npos) << error.description();
    }
    EXPECT_EQ(server.requests().size(), 0u);

    // A cookie whose value holds a line break is refused in the same way.
    HTTPCookieStorage::sharedHTTPCookieStorage()->removeAll();
    HTTPCookie cookie;
    cookie.name = "sid";
    cookie.value = "a\rX-Injected: 1";
    cookie.domain = "127.0.0.1";
    // Put into the store directly, so the connection meets the bad value when it builds the Cookie
    // field for a request that is itself unobjectionable.
    HTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie);
    Error error;
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(URLRequest(server.url("/h")), nullptr, &error));
    // Has to come before the last request, which would otherwise be refused for this cookie as
    // well.
    HTTPCookieStorage::sharedHTTPCookieStorage()->removeAll();
    EXPECT_EQ(server.requests().size(), 0u);

    URLRequest clean(server.url("/h"));
    // Space and tab are allowed within a value and must arrive unchanged, which shows that the
    // check does not refuse all white space.
    clean.setValue(std::string("a b\tc"), "X-Value");
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(clean, nullptr, nullptr));
    EXPECT_EQ(server.requests().back().headers.value("X-Value"), "a b\tc");
}

// A blocking request ended from another thread (a client's queue at the process's exit) fails as cancelled,
// and so does every later one of the same cancellation, at once and without reaching the server.
TEST_F(URLConnectionTest, ACancelledBlockingRequestEndsAtOnce) {
    TestHTTPServer server;
    auto gate = std::make_shared<base::testing::TestGate>();
    // After the first 100 of 400 bytes the server waits at the gate, so the request cannot finish
    // by itself before it is cancelled.
    server.route("/held", {.body = std::string(400, 'h'), .dripSize = 100, .holdAfterFirstPiece = gate});
    RequestCancellation cancellation;
    Error error;
    std::optional<Data> data;
    // The call blocks, so it needs a thread of its own while this one cancels it. It writes data
    // and error, which may be read here only after join().
    std::thread sender([&] {
        data = URLConnection::sendSynchronousRequest(URLRequest(server.url("/held")), nullptr, &error, SIZE_MAX,
                                                     cancellation);
    });
    // Makes sure that the request is under way. Cancelled earlier, it might never have been sent,
    // which is the case tested further down.
    EXPECT_TRUE(server.waitForRequests(1));
    cancellation.cancel();
    sender.join();
    // Opened after join(), so the blocking call has returned while the server was still holding
    // back the rest: the cancellation ended it, not the end of the answer.
    gate->open();
    EXPECT_FALSE(data);
    EXPECT_EQ(error.code(), NSURLErrorCancelled);
    EXPECT_EQ(error.userInfo()[NSURLErrorFailingURLErrorKey].asString(), server.url("/held").absoluteString());

    // The cancellation object stays cancelled once cancel() was called. Using it again fails the
    // new request before it is sent, and the count below stays at 1.
    Error later;
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(URLRequest(server.url("/held")), nullptr, &later, SIZE_MAX,
                                                       cancellation));
    EXPECT_EQ(later.code(), NSURLErrorCancelled);
    EXPECT_EQ(server.requestCount("/held"), 1u);
}

}  // namespace
}  // namespace base
