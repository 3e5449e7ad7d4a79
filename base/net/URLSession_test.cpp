/*
 * Drives URL sessions against a test HTTP server and checks what the delegate is told, what the
 * tasks report and what the server received. A fixture builds each session from one configuration,
 * with a recording delegate that turns callbacks into words in a list and signals when a task
 * ends. The test thread waits for that signal before it compares the list, the task's state and
 * error, and the server's log. Signals add up over a recorder's life, so a test that runs several
 * tasks through one recorder waits for one end, then two, then three. Gates and delays on the
 * server's answers hold a transfer at a known point, so that a cancel or suspend lands in the
 * middle of it.
 */
#include "base/net/URLSession.h"

#include <gtest/gtest.h>

#include <cstring>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/fs/Directories.h"
#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/OperationQueue.h"

namespace base {
namespace {

using testing::TestHTTPServer;
using testing::TestPKI;
using testing::TestRoute;
namespace fs = std::filesystem;

// Waits on another thread's callbacks.
class Waiter {
public:
    // The count is kept, so a signal that comes before the wait is not lost. Notifying with the
    // mutex held matters for a Waiter on a test's stack: the waiting thread cannot return, and
    // destroy the condition variable, while notify_all still uses it.
    void signal() {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_count;
        _cv.notify_all();
    }
    // `count` is the total since the Waiter was made, not the number of further signals: after
    // wait(1) has returned, the next end is awaited with wait(2), and a second wait(1) would
    // return at once. Returns false when the time runs out, so a test can also use a short wait to
    // show that nothing more came.
    bool wait(int count = 1, double seconds = testing::kHangSeconds) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _count >= count; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    // Signals so far, guarded by _mutex. It is never reset or lowered, and callers rely on that
    // when they wait for a running total.
    int _count = 0;
};

// Records callbacks on the session's delegate queue while the test reads from its own thread,
// hence the mutex. It is an Object so that the session can retain it. The task-level challenge
// method is left as inherited, which is how a server-trust challenge reaches the session-level
// override here.
class SessionRecorder : public Object, public URLSessionDelegate {
public:
    std::mutex mutex;
    std::vector<std::string> events;  // Guarded by mutex.
    Data body;                        // Guarded by mutex.
    Error error;                      // Guarded by mutex.
    std::string movedTo;              // where a download was moved
    // Each is signalled as the last step of its callback, after the event (and for `completed` the
    // error) is stored, so a test that has waited sees them both.
    Waiter completed, invalid;
    // The answer given to each response. Read on the delegate queue without the mutex, so set it
    // before the task is resumed.
    URLSessionResponseDisposition disposition = URLSessionResponseDisposition::Allow;
    // Answers a server-trust challenge; when empty the platform's default handling is asked for.
    // Like `disposition`, it is read without the mutex and must be in place before the task that
    // needs it starts.
    std::function<void(URLAuthenticationChallenge*, ChallengeHandler)> onTrust;

    // How many pieces a body comes in depends on the network, so a run of equal "data", "wrote" or
    // "sent" events is stored as one: response, data, data, complete becomes "response data
    // complete". Other events are stored even when repeated, so a task told twice that it
    // completed would show.
    void add(std::string e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (events.empty() || events.back() != e || (e != "data" && e != "wrote" && e != "sent")) events.push_back(e);
    }
    // Joins the events with single spaces, and gives an empty string when nothing was recorded. It
    // takes the mutex, so it must not be called by a thread that already holds it.
    std::string joined() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
        return out;
    }

    // The event is added before the signal, so a test that waits for `invalid` finds the word at
    // the end of the list.
    void URLSessionDidBecomeInvalidWithError(URLSession*, const Error&) override {
        add("invalid");
        invalid.signal();
    }
    // Reached through the task-level method's default, which passes on server trust alone.
    void URLSessionDidReceiveChallengeCompletionHandler(URLSession*, URLAuthenticationChallenge* c,
                                                        ChallengeHandler handler) override {
        add("trust");
        if (onTrust)
            onTrust(c, handler);
        else
            handler(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
    }
    // Follows the redirect with the proposed request unchanged, as the inherited default does; the
    // override is here to record the step.
    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        URLSession*, URLSessionTask*, HTTPURLResponse*, const URLRequest& request,
        std::function<void(std::optional<URLRequest>)> handler) override {
        add("redirect");
        handler(request);
    }
    void URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(URLSession*, URLSessionTask*, int64_t,
                                                                            int64_t, int64_t) override {
        add("sent");
    }
    // The error's lock ends with the inner block because add() takes the same mutex, which is not
    // recursive. The signal comes last: a test reads the error and the events as soon as its wait
    // returns.
    void URLSessionTaskDidCompleteWithError(URLSession*, URLSessionTask*, const Error& e) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            error = e;
        }
        add(e ? "fail" : "complete");
        completed.signal();
    }
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(
        URLSession*, URLSessionDataTask*, URLResponse*, std::function<void(URLSessionResponseDisposition)> handler) override {
        add("response");
        handler(disposition);
    }
    void URLSessionDataTaskDidBecomeDownloadTask(URLSession*, URLSessionDataTask*, URLSessionDownloadTask*) override {
        add("becameDownload");
    }
    // add() runs before the lock is taken, as it locks the same mutex itself. Pieces from all of a
    // recorder's tasks are appended to one `body`, so a test that checks its size should let just
    // one task deliver data.
    void URLSessionDataTaskDidReceiveData(URLSession*, URLSessionDataTask*, const Data& data) override {
        add("data");
        std::lock_guard<std::mutex> lock(mutex);
        body.insert(body.end(), data.begin(), data.end());
    }
    void URLSessionDataTaskWillCacheResponseCompletionHandler(URLSession*, URLSessionDataTask*, CachedURLResponse* proposed,
                                                              std::function<void(Ref<CachedURLResponse>)> handler) override {
        add("willCache");
        handler(Ref<CachedURLResponse>(proposed));
    }
    // The rename has to happen inside the callback, since the file is removed when it returns.
    // `movedTo` is written without the mutex; the test reads it after waiting for `completed`,
    // which is signalled later on the same queue. The target name is the same for all recorders,
    // so tests remove the file once they have read it.
    void URLSessionDownloadTaskDidFinishDownloadingToURL(URLSession*, URLSessionDownloadTask*, const URL& location) override {
        add("finished");
        EXPECT_TRUE(fs::exists(location.path()));
        movedTo = (temporaryDirectory() / "moved-download").string();
        fs::rename(location.path(), movedTo);
    }
    void URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(URLSession*, URLSessionDownloadTask*,
                                                                                     int64_t, int64_t, int64_t) override {
        add("wrote");
    }
    // The offset becomes part of the event, so a resume after five kept bytes reads "resumed@5".
    // The total is stored apart, in a block that releases the mutex before add() takes it again.
    void URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(URLSession*, URLSessionDownloadTask*, int64_t offset,
                                                                   int64_t expectedTotal) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            resumedExpectedTotal = expectedTotal;
        }
        add("resumed@" + std::to_string(offset));
    }
    int64_t resumedExpectedTotal = 0;  // Guarded by mutex.
};

// The test framework makes a new fixture for each test, so server routes, logged requests and
// configuration changes do not carry over. The trust anchors are set for the whole process and
// have to be put back by hand.
class URLSessionTest : public ::testing::Test {
protected:
    // Makes the test root the one system anchor, so that certificates issued under it are accepted
    // while a self-signed one still is not. The ephemeral configuration is what each test adjusts
    // before it makes its session.
    void SetUp() override {
        ServerTrust::setSystemAnchors(std::vector<Certificate>{TestPKI::shared().root()});
        configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
    }
    // Without this the replaced anchors would stay in force for whatever runs next in the process.
    void TearDown() override { ServerTrust::setSystemAnchors(std::nullopt); }

    // Adjust `configuration` before calling this. The session retains the recorder until it is
    // invalid, which is why a test may pass a temporary one and why tests invalidate their
    // sessions at the end.
    Ref<URLSession> session(Ref<SessionRecorder> recorder) {
        return URLSession::sessionWithConfiguration(configuration, recorder.get());
    }
    // Resume data for a download of `path` (validator "v1") whose first bytes, `kept`, wait in a file of the
    // download folder, as an earlier cancel left them.
    // `validator` is what the first answer was known by: its ETag, or its Last-Modified when it had none.
    Data resumeDataKeeping(std::string_view path, std::string_view kept, std::string_view validator = "\"v1\"") {
        // substr(1) drops the leading slash, so "/huge" gives download-kept-huge.tmp. The path
        // must have no further slash, or the file would be looked for in a folder that was not
        // created.
        const fs::path file = temporaryDirectory() / ("download-kept-" + std::string(path.substr(1)) + ".tmp");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before any task can open it.
        std::ofstream(file, std::ios::binary) << kept;
        // Five pieces of text in a fixed order: a format line, the URL, the validator as it was
        // received (with its quotes, if it had any) and the path of the kept file, each ended by a
        // newline. This has to stay in step with the form the session decodes, or the resume tests
        // fail before they send a request.
        const std::string text = "base.net.resume 1\n" + server.url(path).absoluteString() + "\n" + std::string(validator) +
                                 "\n" + file.string() + "\n";
        return Data(text.begin(), text.end());
    }

    Ref<URLSessionConfiguration> configuration;
    TestHTTPServer server;
};

// Follows one task through a 302 and checks the order of its callbacks, its byte counts and which
// request each accessor gives afterwards.
TEST_F(URLSessionTest, DataTaskTellsTheDelegateInOrder) {
    server.route("/a", {.status = 302, .location = "/b"});
    server.route("/b", {.body = std::string(3000, 'b'), .headers = {{"Cache-Control", "max-age=60"}}});
    auto r = make<SessionRecorder>();
    auto s = session(r);
    auto task = s->dataTaskWithRequest(URLRequest(server.url("/a")));
    // Never resumed: it is made to show that identifiers are given out in order when tasks are
    // created, not when they start.
    auto second = s->dataTaskWithURL(server.url("/b"));
    EXPECT_EQ(task->taskIdentifier() + 1, second->taskIdentifier());
    EXPECT_EQ(task->state(), URLSessionTaskState::Suspended);
    task->setTaskDescription("first");
    task->resume();
    ASSERT_TRUE(r->completed.wait());
    // The 302 itself appears as "redirect" and not as a response. The 3000 bytes may come in
    // several pieces, which the recorder folds into one "data".
    EXPECT_EQ(r->joined(), "redirect response data willCache complete");
    EXPECT_EQ(task->state(), URLSessionTaskState::Completed);
    EXPECT_EQ(task->countOfBytesReceived(), 3000);
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), 3000);
    EXPECT_EQ(task->taskDescription(), "first");
    // After the redirect the response and the current request name "/b", while the original
    // request keeps "/a".
    EXPECT_EQ(task->response()->url(), server.url("/b"));
    EXPECT_EQ(task->currentRequest()->url(), server.url("/b"));
    EXPECT_EQ(task->originalRequest()->url(), server.url("/a"));
    // Also ends the second task, which is still suspended.
    s->invalidateAndCancel();
}

// A task made with a completion handler gives its body, response and error to that handler, and
// the delegate's list stays empty.
TEST_F(URLSessionTest, CompletionHandlersTakeTheBodyInsteadOfTheDelegate) {
    server.route("/x", {.body = "payload"});
    auto r = make<SessionRecorder>();
    auto s = session(r);
    // The handler writes these locals by reference from another thread, so they may be read only
    // after `done` has been waited for.
    Waiter done;
    std::string got;
    int status = 0;
    s->dataTaskWithRequest(URLRequest(server.url("/x")), [&](std::optional<Data> data, Ref<URLResponse> response, Error error) {
         EXPECT_FALSE(error);
         got.assign(data->begin(), data->end());
         status = dynamic_cast<HTTPURLResponse*>(response.get())->statusCode();
         done.signal();
     })->resume();
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(got, "payload");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(r->joined(), "");
    s->invalidateAndCancel();
}

// A bounded handler's task ends with an error once the body passes the bound, however it comes, whether the
// body is collected in memory or in a download's file.
TEST_F(URLSessionTest, CompletionHandlersGetAnErrorPastTheirBound) {
    // Each route is tried twice, once as a data task and once as a download, so both ways of
    // collecting a body meet the same bound.
    const auto routes = base::testing::oversizedBodyRoutes();
    for (const auto& [path, route] : routes) server.route(path, route);
    auto s = session(make<SessionRecorder>());
    for (bool download : {false, true}) {
        for (const auto& [path, route] : routes) {
            SCOPED_TRACE(std::string(download ? "download " : "data ") + path);
            // Fresh for each round, as the handler captures them by reference. `got` stays empty
            // unless a body or file was handed over, which tells a refused body apart from an
            // empty one.
            Waiter done;
            std::optional<std::string> got;
            Error failure;
            Ref<URLSessionTask> task;
            if (download) {
                task = s->downloadTaskWithRequest(URLRequest(server.url(path)),
                                                  [&](std::optional<URL> file, Ref<URLResponse>, Error error) {
                                                      failure = error;
                                                      // The file is read inside the handler because it is
                                                      // removed once the handler returns.
                                                      if (file) {
                                                          std::ifstream in(file->path(), std::ios::binary);
                                                          got = std::string((std::istreambuf_iterator<char>(in)), {});
                                                      }
                                                      done.signal();
                                                  });
            } else {
                task = s->dataTaskWithRequest(URLRequest(server.url(path)),
                                              [&](std::optional<Data> data, Ref<URLResponse>, Error error) {
                                                  if (data) got = std::string(data->begin(), data->end());
                                                  failure = error;
                                                  done.signal();
                                              });
            }
            // 65536 bytes, set before resume() so that the bound already holds when the first byte
            // arrives.
            task->setMaximumCollectedBytes(64 * 1024);
            task->resume();
            ASSERT_TRUE(done.wait());
            // The route that stays within the bound must come through unharmed; it shows that the
            // bound itself does not break a normal transfer.
            if (route.body == "fits") {
                ASSERT_TRUE(got) << failure.description();
                EXPECT_EQ(*got, "fits");
                continue;
            }
            EXPECT_FALSE(got);
            EXPECT_EQ(failure.code(), NSURLErrorDataLengthExceedsMaximum);
            EXPECT_EQ(task->state(), URLSessionTaskState::Completed);
            // The count may pass 65536, as the piece that crosses the bound has already been
            // received, but it has to stay below 1048576.
            EXPECT_LT(task->countOfBytesReceived(), 1 << 20) << "stopped before the whole body";
        }
    }
    s->invalidateAndCancel();
}

// Covers both ways to take a download: the delegate moves the file in its callback, and a
// completion handler sees it just while it runs.
TEST_F(URLSessionTest, DownloadsMustBeMovedBeforeTheCallbackReturns) {
    std::string text(20000, 'd');
    server.route("/file", {.body = text});
    auto r = make<SessionRecorder>();
    auto s = session(r);
    auto task = s->downloadTaskWithURL(server.url("/file"));
    task->resume();
    ASSERT_TRUE(r->completed.wait());
    // A plain download tells the delegate of no response and no caching, just of bytes written,
    // the finished file and the end.
    EXPECT_EQ(r->joined(), "wrote finished complete");
    std::ifstream in(r->movedTo, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
    fs::remove(r->movedTo);

    // With a handler, the file is there while the handler runs and gone after.
    Waiter done;
    // Keeps the path beyond the handler, so that the test can check that the file is gone.
    std::string seen;
    s->downloadTaskWithURL(server.url("/file"), [&](std::optional<URL> location, Ref<URLResponse>, Error error) {
         ASSERT_TRUE(location) << error.description();
         seen = location->path();
         EXPECT_TRUE(fs::exists(seen));
         done.signal();
     })->resume();
    ASSERT_TRUE(done.wait());
    // `done` is signalled inside the handler, but the file is removed after it returns, so the
    // test polls for up to 100 times 10 ms, about a second.
    for (int i = 0; i < 100 && fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(seen));
    s->invalidateAndCancel();
}

// Uploads from a file, from memory and from a file that does not exist, all through one recorder,
// so the waits count 1, 2 and 3.
TEST_F(URLSessionTest, UploadsCountWhatTheySend) {
    server.route("/up", {.body = "thanks"});
    std::string path = (temporaryDirectory() / "upload-source.bin").string();
    {
        // The block closes the stream, so all 50000 bytes are on disk before the upload task looks
        // at the file's size.
        std::ofstream out(path, std::ios::binary);
        out << std::string(50000, 'u');
    }
    auto r = make<SessionRecorder>();
    auto s = session(r);
    URLRequest request(server.url("/up"));
    request.setHTTPMethod("PUT");
    auto fromFile = s->uploadTaskWithRequestFromFile(request, URL::fileURLWithPath(path));
    // Checked before resume(): the length of a file body is known as soon as the task is made.
    EXPECT_EQ(fromFile->countOfBytesExpectedToSend(), 50000);
    fromFile->resume();
    ASSERT_TRUE(r->completed.wait());
    EXPECT_EQ(fromFile->countOfBytesSent(), 50000);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "PUT");
    EXPECT_EQ(server.requests()[0].body.size(), 50000u);

    // No method is set on this request, and the server still sees a POST: an upload does not go
    // out as a GET.
    auto fromData = s->uploadTaskWithRequestFromData(URLRequest(server.url("/up")), Data{'h', 'i'});
    fromData->resume();
    ASSERT_TRUE(r->completed.wait(2));
    EXPECT_EQ(server.requests().back().method, "POST");
    EXPECT_EQ(server.requests().back().body, "hi");

    // A missing file does not stop the task from being made. The failure is told as the task's
    // error at its end, like any other.
    auto missing = s->uploadTaskWithRequestFromFile(request, URL::fileURLWithPath(path + ".missing"));
    missing->resume();
    ASSERT_TRUE(r->completed.wait(3));
    EXPECT_EQ(missing->error().code(), NSURLErrorFileDoesNotExist);
    fs::remove(path);
    s->invalidateAndCancel();
}

// A body stream is read once: tasks that send one request's stream together, or after another has sent it,
// each send all of it (from a fresh copy once another transfer has opened it).
TEST_F(URLSessionTest, StreamedUploadsOfOneRequestEachSendTheWholeBody) {
    server.route("/up", {.body = "thanks"});
    auto r = make<SessionRecorder>();
    auto s = session(r);
    std::string body(200000, 's');
    // A repeating alphabet instead of one letter: a piece that was lost, sent twice or split
    // between two tasks would shift the letters and show in the comparison.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    URLRequest request(server.url("/up"));
    request.setHTTPMethod("POST");
    request.setHTTPBodyStream(InputStream::withData(Data(body.begin(), body.end())));
    // Both tasks are made from the same request and so name the same stream; were they to read it
    // together, each would send a part of the body.
    auto first = s->uploadTaskWithStreamedRequest(request);
    auto second = s->uploadTaskWithStreamedRequest(request);
    first->resume();
    second->resume();
    ASSERT_TRUE(r->completed.wait(2));
    // Made after the first two have ended, so the stream has been used by then and this task still
    // has to send all 200000 bytes.
    s->uploadTaskWithStreamedRequest(request)->resume();
    ASSERT_TRUE(r->completed.wait(3));
    EXPECT_EQ(r->joined().find("fail"), std::string::npos) << r->joined();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Compared inside EXPECT_TRUE so that a failure prints the size received and not two bodies of
    // 200000 characters.
    for (const auto& sent : requests) EXPECT_TRUE(sent.body == body) << sent.body.size();
    s->invalidateAndCancel();
}

// Reads its bytes once: it cannot be copied. Tells its length unless made not to.
class OnceStream final : public InputStream {
public:
    explicit OnceStream(std::string bytes, bool tellsLength = true) : _bytes(std::move(bytes)), _tellsLength(tellsLength) {}
    // Opens just once: a stream at its end or closed keeps that status, so opening it again cannot
    // rewind it.
    void open() override {
        if (_status == Status::NotOpen) _status = Status::Open;
    }
    // Gives 0 at the end and -1 when the stream is not open or was closed. The end is marked by
    // the call that hands out the last byte: with "body" and a 16-byte buffer the first read
    // returns 4 and the second 0. `_offset` never passes the size, so the subtraction cannot wrap.
    ssize_t read(uint8_t* buffer, size_t length) override {
        if (_status != Status::Open) return _status == Status::AtEnd ? 0 : -1;
        const size_t n = std::min(length, _bytes.size() - _offset);
        std::memcpy(buffer, _bytes.data() + _offset, n);
        _offset += n;
        if (_offset == _bytes.size()) _status = Status::AtEnd;
        return static_cast<ssize_t>(n);
    }
    void close() override { _status = Status::Closed; }
    bool hasBytesAvailable() const override { return _status == Status::Open; }
    Status status() const override { return _status; }
    // The length of the whole body, whatever has been read already; -1 stands for unknown.
    int64_t length() const override { return _tellsLength ? static_cast<int64_t>(_bytes.size()) : -1; }

private:
    std::string _bytes;
    bool _tellsLength;
    size_t _offset = 0;
    Status _status = Status::NotOpen;
};

// A stream read to its end that cannot be copied fails the task before anything is sent, rather than sending
// the request without its body.
TEST_F(URLSessionTest, AStreamedUploadWhoseStreamWasReadAndCannotBeCopiedFails) {
    server.route("/up", {.body = "thanks"});
    auto r = make<SessionRecorder>();
    auto s = session(r);
    // Two ways a used stream can look: read to its end but still open, and closed after that. Both
    // must fail in the same way.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "at its end");
        auto stream = make<OnceStream>("body");
        stream->open();
        uint8_t buffer[16];
        // Reads "body" in the first call and gets 0 in the second, which leaves the stream at its
        // end.
        while (stream->read(buffer, sizeof buffer) > 0) {
        }
        if (closed) stream->close();
        URLRequest request(server.url("/up"));
        request.setHTTPMethod("POST");
        request.setHTTPBodyStream(stream);
        auto task = s->uploadTaskWithStreamedRequest(request);
        task->resume();
        // The rounds share one recorder, so the second round has to wait for the second end.
        ASSERT_TRUE(r->completed.wait(closed ? 2 : 1));
        EXPECT_EQ(task->error().code(), NSURLErrorRequestBodyStreamExhausted);
    }
    EXPECT_EQ(server.requestCount("/up"), 0u);
    s->invalidateAndCancel();
}

// Answers a server's Basic challenge with ann's credential.
class CredentialRecorder : public SessionRecorder {
public:
    // Server trust keeps its inherited path to the session-level method. Any other challenge is
    // answered at once with a credential, which makes the session send the request again; that
    // second sending is what the test is after.
    void URLSessionTaskDidReceiveChallengeCompletionHandler(URLSession* session, URLSessionTask* task,
                                                            URLAuthenticationChallenge* c,
                                                            ChallengeHandler handler) override {
        if (c->protectionSpace().authenticationMethod == URLAuthenticationMethodServerTrust)
            return SessionRecorder::URLSessionTaskDidReceiveChallengeCompletionHandler(session, task, c, handler);
        handler(URLSessionAuthChallengeDisposition::UseCredential,
                URLCredential::withUser("ann", "pw", URLCredentialPersistence::None));
    }
};

// A 307 or a 401 answered with a credential sends the request again: a streamed body that cannot be sent again
// fails the task there, instead of the request going out again without its body and its answer told as success.
TEST_F(URLSessionTest, ARedirectOrAnAuthenticatedRetryOfABodyThatCannotBeSentAgainFails) {
    server.route("/moved", {.status = 307, .location = "/up"});
    server.route("/up", {.body = "thanks"});
    server.route("/private", {.body = "secret", .basicAuth = std::make_pair("ann", "pw")});
    auto r = make<CredentialRecorder>();
    auto s = session(r);
    // Ends seen so far on the shared recorder, raised before each wait.
    int ended = 0;
    for (const char* path : {"/moved", "/private"}) {
        SCOPED_TRACE(path);
        URLRequest request(server.url(path));
        request.setHTTPMethod("POST");
        // A new stream for each path, since the first sending uses it up. That sending succeeds;
        // the failure comes when the 307 or the 401 calls for the same body again.
        request.setHTTPBodyStream(make<OnceStream>("body"));
        auto task = s->uploadTaskWithStreamedRequest(request);
        task->resume();
        ASSERT_TRUE(r->completed.wait(++ended));
        EXPECT_EQ(task->error().code(), NSURLErrorRequestBodyStreamExhausted);
    }
    // "/up" is where the 307 points, so a count of zero shows that the redirected request was not
    // sent with its body missing.
    EXPECT_EQ(server.requestCount("/up"), 0u);
    EXPECT_EQ(server.requestCount("/private"), 1u);  // the first, answered 401
    s->invalidateAndCancel();
}

// A streamed body of no known length goes out under its sender's Content-Length, else chunked; never framed both
// ways at once, which servers refuse as a request whose end cannot be told.
TEST_F(URLSessionTest, AStreamedBodyOfUnknownLengthIsFramedOnce) {
    server.route("/up", {.body = "thanks"});
    auto r = make<SessionRecorder>();
    auto s = session(r);
    int ended = 0;
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "with Content-Length" : "without");
        URLRequest request(server.url("/up"));
        request.setHTTPMethod("POST");
        if (declared) request.setValue("4", "Content-Length");
        // The stream keeps its length to itself here, so the session has the request's own
        // Content-Length of 4, the size of "body", or nothing to go by.
        request.setHTTPBodyStream(make<OnceStream>("body", false));
        auto task = s->uploadTaskWithStreamedRequest(request);
        task->resume();
        ASSERT_TRUE(r->completed.wait(++ended));
        EXPECT_FALSE(task->error());
        const auto sent = server.requests().back();
        EXPECT_EQ(sent.body, "body");
        // With these two checks exactly one of the headers is present in each round:
        // Content-Length when the sender gave it, Transfer-Encoding when not.
        EXPECT_EQ(sent.headers.value("Content-Length").has_value(), declared);
        EXPECT_EQ(sent.headers.value("Transfer-Encoding").has_value(), !declared);
    }
    s->invalidateAndCancel();
}

TEST_F(URLSessionTest, CancelSuspendAndResume) {
    // 2000 bytes in pieces of 200 make ten pieces, 0.05 s apart, so the transfer lasts long enough
    // to be suspended while it runs.
    server.route("/slow", {.body = std::string(2000, 's'), .dripSize = 200, .dripInterval = 0.05});
    auto r = make<SessionRecorder>();
    auto s = session(r);

    // Cancelled without ever being resumed: its end is still told through the delegate, while the
    // server sees no request.
    auto never = s->dataTaskWithURL(server.url("/slow"));
    never->cancel();
    ASSERT_TRUE(r->completed.wait());
    EXPECT_EQ(never->error().code(), NSURLErrorCancelled);
    EXPECT_EQ(never->state(), URLSessionTaskState::Completed);
    EXPECT_TRUE(server.requests().empty());

    std::vector<std::pair<bool, URLSessionTaskState>> hooks;
    // The observer is one for the whole process and runs on the thread that calls resume() or
    // suspend(), here the test's own, so `hooks` needs no lock.
    URLSessionTask::setResumeSuspendObserver([&](URLSessionTask*, bool resumed, URLSessionTaskState before) {
        hooks.emplace_back(resumed, before);
    });
    auto task = s->dataTaskWithURL(server.url("/slow"));
    task->resume();
    task->resume();  // already running
    ASSERT_TRUE(server.waitForRequests(1));
    task->suspend();
    EXPECT_EQ(task->state(), URLSessionTaskState::Suspended);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The task cancelled above was recorded as "fail", so the word "complete" could come from this
    // task alone.
    EXPECT_EQ(r->joined().find("complete"), std::string::npos);  // held back while suspended
    task->resume();
    ASSERT_TRUE(r->completed.wait(2));
    EXPECT_FALSE(task->error());
    EXPECT_EQ(r->body.size(), 2000u);
    // Cleared before `hooks` goes out of scope, as the observer holds a reference to it and would
    // otherwise be called by later tests.
    URLSessionTask::setResumeSuspendObserver(nullptr);
    using S = URLSessionTaskState;
    // One entry for each call, with the state before it: the first resume from Suspended, the
    // second from Running, which changes nothing but is still told, then the suspend, then the
    // last resume. Cancelling a task adds no entry.
    EXPECT_EQ(hooks, (std::vector<std::pair<bool, S>>{{true, S::Suspended}, {true, S::Running}, {false, S::Running},
                                                       {true, S::Suspended}}));
    s->invalidateAndCancel();
}

// A cancelled task is let go of, with its load, whatever its delivery held back when it was cancelled: a
// response its delegate never answered (what follows waits for the answer) or the task suspended.
TEST_F(URLSessionTest, ACancelledTaskIsLetGoOfThoughItsDeliveryWasHeld) {
    // Drops the response handler without calling it, so the task's delivery stays held until the
    // cancel.
    struct Unanswering : SessionRecorder {
        Waiter responded;
        void URLSessionDataTaskDidReceiveResponseCompletionHandler(
            URLSession*, URLSessionDataTask*, URLResponse*, std::function<void(URLSessionResponseDisposition)>) override {
            add("response");
            responded.signal();
        }
    };
    server.route("/drip", {.body = std::string(2000, 'd'), .dripSize = 200, .dripInterval = 0.05});
    for (const bool suspended : {false, true}) {
        SCOPED_TRACE(suspended ? "suspended" : "response unanswered");
        auto r = make<Unanswering>();
        auto s = session(r);
        auto task = s->dataTaskWithURL(server.url("/drip"));
        task->resume();
        if (suspended) {
            // Waits until the server has the request, so that the suspend meets a transfer that
            // has begun and not one that is yet to start.
            ASSERT_TRUE(server.waitForRequests(1));
            task->suspend();
        } else {
            ASSERT_TRUE(r->responded.wait());
        }
        task->cancel();
        ASSERT_TRUE(r->completed.wait());
        EXPECT_EQ(task->error().code(), NSURLErrorCancelled);
        // With the test's own reference dropped, the weak one expires when the session and the
        // load have let go too. That happens on other threads after the end is told, hence the
        // spin and not a single check.
        const Weak<URLSessionDataTask> weak(task);
        task = nullptr;
        EXPECT_TRUE(testing::spinUntil([&] { return weak.expired(); }));
        s->invalidateAndCancel();
        // The server is shared by both rounds. Without this the second round's waitForRequests(1)
        // would be met by the first round's request.
        server.clearRequests();
    }
}

TEST_F(URLSessionTest, TaskSuspendedWhileWaitingForItsHostSendsNothingUntilResumed) {
    // The first answer stops after 500 of its 1000 bytes until the gate opens, which keeps the
    // host's one allowed connection busy for as long as the test needs.
    auto gate = std::make_shared<testing::TestGate>();
    server.route("/first", {.body = std::string(1000, 'f'), .dripSize = 500, .holdAfterFirstPiece = gate});
    server.route("/second", {.body = "second"});
    configuration->setHTTPMaximumConnectionsPerHost(1);
    auto r = make<SessionRecorder>();
    auto s = session(r);
    auto first = s->dataTaskWithURL(server.url("/first"));
    auto second = s->dataTaskWithURL(server.url("/second"));
    first->resume();
    ASSERT_TRUE(server.waitForRequests(1));
    second->resume();  // waits: the host's one connection is busy
    second->suspend();
    gate->open();
    ASSERT_TRUE(r->completed.wait(1));
    // The first task's end frees the connection; the pause gives a second task started by mistake
    // the time to reach the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requestCount("/second"), 0u);
    EXPECT_EQ(second->state(), URLSessionTaskState::Suspended);

    // resume() finds the task paused before its turn came and asks the session to start waiting
    // tasks. Nothing else would do so here, as the first task has already ended.
    second->resume();
    ASSERT_TRUE(r->completed.wait(2));
    EXPECT_FALSE(second->error());
    EXPECT_EQ(server.requestCount("/second"), 1u);
    s->invalidateAndCancel();
}

// A task cancelled while it waits for its host's one connection never begins, also when the end of the task
// ahead of it comes first and gives it its turn before its own end is told.
TEST_F(URLSessionTest, ATaskCancelledWhileWaitingForItsHostNeverBegins) {
    // Both routes wait on the same gate, so the second task, if it did begin, would hang in its
    // load and be noticed below.
    auto gate = std::make_shared<testing::TestGate>();
    server.route("/first", {.body = std::string(1000, 'f'), .dripSize = 500, .holdAfterFirstPiece = gate});
    server.route("/second", {.body = std::string(1000, 's'), .dripSize = 500, .holdAfterFirstPiece = gate});
    configuration->setHTTPMaximumConnectionsPerHost(1);
    auto r = make<SessionRecorder>();
    // A queue of the test's own, running one operation at a time, so that callbacks can be held
    // back and then run in the order they were posted.
    auto queue = make<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto s = URLSession::sessionWithConfiguration(configuration, r.get(), queue.get());
    auto first = s->dataTaskWithURL(server.url("/first"));
    auto second = s->dataTaskWithURL(server.url("/second"));
    first->resume();
    ASSERT_TRUE(server.waitForRequests(1));
    second->resume();  // waits: the host's one connection is busy
    // Both ends wait on the held queue, the first task's ahead: it lets the second one begin before that
    // one's end has run.
    queue->setSuspended(true);
    // cancel() posts each task's end on the delegate queue. With the queue suspended both ends
    // line up, the first task's in front, before either runs.
    first->cancel();
    second->cancel();
    queue->setSuspended(false);
    ASSERT_TRUE(r->completed.wait(2));
    EXPECT_EQ(second->error().code(), NSURLErrorCancelled);
    // A load begun for it would hold it (and a connection) until the server answered, which it does not.
    const Weak<URLSessionDataTask> weak(second);
    second = nullptr;
    EXPECT_TRUE(testing::spinUntil([&] { return weak.expired(); }));
    EXPECT_EQ(server.requestCount("/second"), 0u);
    gate->open();
    s->invalidateAndCancel();
}

// The maker of a session may let go of it before the tasks it made run: they keep it until they end.
TEST_F(URLSessionTest, TasksKeepTheirSessionWhenItsMakerLetsGoFirst) {
    server.route("/", {.body = "kept"});
    Waiter done;
    std::optional<Data> body;
    Ref<URLSessionDataTask> task;
    // Never resumed, just cancelled, so it checks that a task which has not started holds its
    // session as well.
    Ref<URLSessionDataTask> cancelled;
    {
        // Held by this block alone: when it closes, the two tasks are what keeps the session
        // alive.
        auto s = URLSession::sessionWithConfiguration(configuration);
        task = s->dataTaskWithURL(server.url("/"), [&](std::optional<Data> data, Ref<URLResponse>, Error) {
            body = std::move(data);
            done.signal();
        });
        cancelled = s->dataTaskWithURL(server.url("/"), [&](std::optional<Data>, Ref<URLResponse>, Error) {
            done.signal();
        });
    }
    task->resume();
    cancelled->cancel();
    // Both handlers signal the same Waiter, one for the body and one for the cancel.
    ASSERT_TRUE(done.wait(2));
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->begin(), body->end()), "kept");
    EXPECT_EQ(cancelled->error().code(), NSURLErrorCancelled);
}

TEST_F(URLSessionTest, ResourceTimeoutEndsAStalledTransferOnce) {
    auto gate = std::make_shared<testing::TestGate>();
    // 1000 of the 4000 bytes arrive and then nothing more, so the transfer has started well and
    // can be ended just by the limit of 0.3 s on the whole of it.
    server.route("/stalls", {.body = std::string(4000, 's'), .dripSize = 1000, .holdAfterFirstPiece = gate});
    configuration->setTimeoutIntervalForResource(0.3);
    auto r = make<SessionRecorder>();
    auto s = session(r);
    auto task = s->dataTaskWithURL(server.url("/stalls"));
    task->resume();
    ASSERT_TRUE(r->completed.wait());
    gate->open();  // the rest comes too late for anyone
    // Waits 0.3 s for a second end and expects none: the time-out has ended the task, and the late
    // bytes must not end it again.
    EXPECT_FALSE(r->completed.wait(2, 0.3));
    EXPECT_EQ(task->error().code(), NSURLErrorTimedOut);
    EXPECT_EQ(task->state(), URLSessionTaskState::Completed);
    const std::string events = r->joined();
    // What comes before "fail" depends on how much was delivered in time, so just the last word is
    // checked.
    EXPECT_TRUE(events.ends_with("fail")) << events;
    EXPECT_EQ(events.find("complete"), std::string::npos) << events;
    s->invalidateAndCancel();
}

TEST_F(URLSessionTest, InvalidationWaitsForRunningTasksOrCancelsThem) {
    // The delay keeps the task running while it is listed and while the session is invalidated;
    // without it the task could be over before either.
    server.route("/wait", {.body = "done", .delay = 0.3});
    for (bool cancel : {false, true}) {
        auto r = make<SessionRecorder>();
        auto s = session(r);
        auto task = s->dataTaskWithURL(server.url("/wait"));
        task->resume();
        Waiter listed;
        size_t count = 0;
        // The running tasks come in three lists by kind, and their sizes are added because the
        // test wants to know just that one task is there.
        s->getTasksWithCompletionHandler([&](auto data, auto uploads, auto downloads) {
            count = data.size() + uploads.size() + downloads.size();
            listed.signal();
        });
        ASSERT_TRUE(listed.wait());
        EXPECT_EQ(count, 1u);
        if (cancel)
            s->invalidateAndCancel();
        else
            s->finishTasksAndInvalidate();
        // Both kinds of invalidation refuse new work at once, also while the running task is still
        // being waited for: the call gives null.
        EXPECT_FALSE(s->dataTaskWithURL(server.url("/wait")));  // no new tasks
        ASSERT_TRUE(r->invalid.wait());
        // "invalid" is last in both cases. A cancelled task shows no "response", as the server was
        // still waiting out its 0.3 s.
        EXPECT_EQ(r->joined(), cancel ? "fail invalid" : "response data willCache complete invalid");
    }
}

TEST_F(URLSessionTest, ConfigurationShapesEveryRequest) {
    // Each answer waits 0.2 s from its request's arrival: a second request sent only once the first
    // was answered arrives at least that much later.
    struct Arrivals {
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::time_point> times;  // Guarded by mutex.
    };
    // Shared with the route's handler, which the server keeps after this test's body has returned,
    // since the server belongs to the fixture.
    auto arrivals = std::make_shared<Arrivals>();
    server.route("/one", {.body = "1", .delay = 0.2, .handler = [arrivals](const auto&, auto&) {
                              std::lock_guard lock(arrivals->mutex);
                              arrivals->times.push_back(std::chrono::steady_clock::now());
                          }});
    configuration->setHTTPAdditionalHeaders({{"X-App", "darir"}, {"Accept", "text/plain"}});
    // One connection to the host forces the two requests into a row, which the arrival times below
    // make visible.
    configuration->setHTTPMaximumConnectionsPerHost(1);
    auto r = make<SessionRecorder>();
    auto s = session(r);
    URLRequest own(server.url("/one"));
    own.setValue("application/json", "Accept");
    auto first = s->dataTaskWithRequest(own);
    auto second = s->dataTaskWithURL(server.url("/one"));
    first->resume();
    second->resume();
    ASSERT_TRUE(r->completed.wait(2));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    {
        std::lock_guard lock(arrivals->mutex);
        ASSERT_EQ(arrivals->times.size(), 2u);
        // If the first request arrives at 0 s it is answered at 0.2 s at the earliest, so a second
        // one that waited its turn arrives no sooner than 200 ms after it.
        EXPECT_GE(arrivals->times[1] - arrivals->times[0], std::chrono::milliseconds(200))
            << "the second request waits for the first's answer";
    }
    EXPECT_EQ(requests[0].headers.value("X-App"), "darir");
    EXPECT_EQ(requests[0].headers.value("Accept"), "application/json");  // the request's own field wins
    EXPECT_EQ(requests[1].headers.value("Accept"), "text/plain");

    server.route("/late", {.body = "late", .delay = 3});
    // Much shorter than the route's delay of 3 s, so the time-out is certain to come before the
    // answer. A new session is made to take up the changed value.
    configuration->setTimeoutIntervalForRequest(0.3);
    auto timed = URLSession::sessionWithConfiguration(configuration, r.get());
    auto t = timed->dataTaskWithURL(server.url("/late"));
    t->resume();
    ASSERT_TRUE(r->completed.wait(3));
    EXPECT_EQ(t->error().code(), NSURLErrorTimedOut);
    s->invalidateAndCancel();
    timed->invalidateAndCancel();
}

TEST_F(URLSessionTest, ResponseDispositionCancelsOrTurnsIntoADownload) {
    server.route("/r", {.body = std::string(500, 'r')});
    auto cancelled = make<SessionRecorder>();
    cancelled->disposition = URLSessionResponseDisposition::Cancel;
    auto s1 = session(cancelled);
    auto t1 = s1->dataTaskWithURL(server.url("/r"));
    t1->resume();
    ASSERT_TRUE(cancelled->completed.wait());
    // Cancelling at the response stops the task before any body is delivered, and it ends with the
    // same error as a call to cancel().
    EXPECT_EQ(cancelled->joined(), "response fail");
    EXPECT_EQ(t1->error().code(), NSURLErrorCancelled);

    auto becomes = make<SessionRecorder>();
    becomes->disposition = URLSessionResponseDisposition::BecomeDownload;
    auto s2 = session(becomes);
    s2->dataTaskWithURL(server.url("/r"))->resume();
    ASSERT_TRUE(becomes->completed.wait());
    // From "becameDownload" on, the events are those of a download: the body is told as "wrote"
    // and not as "data", and the file is handed over before the end.
    EXPECT_EQ(becomes->joined(), "response becameDownload wrote finished complete");
    EXPECT_EQ(fs::file_size(becomes->movedTo), 500u);
    fs::remove(becomes->movedTo);
    s1->invalidateAndCancel();
    s2->invalidateAndCancel();
}

TEST_F(URLSessionTest, ADataTaskTurnedDownloadCanBeCancelledWhenNoOneHoldsTheDataTask) {
    auto gate = std::make_shared<testing::TestGate>();
    // 1000 bytes are sent and the other 49000 wait for the gate, so the new download cannot finish
    // before it is cancelled.
    server.route("/held", {.body = std::string(50000, 'h'), .dripSize = 1000, .holdAfterFirstPiece = gate});
    // Records the change as usual, then keeps the download task. The reference is stored before
    // the signal, so the test may read it as soon as its wait returns.
    struct Keeper : SessionRecorder {
        Ref<URLSessionDownloadTask> download;
        Waiter became;
        void URLSessionDataTaskDidBecomeDownloadTask(URLSession* s, URLSessionDataTask* d, URLSessionDownloadTask* t) override {
            SessionRecorder::URLSessionDataTaskDidBecomeDownloadTask(s, d, t);
            download = Ref<URLSessionDownloadTask>(t);
            became.signal();
        }
    };
    auto r = make<Keeper>();
    r->disposition = URLSessionResponseDisposition::BecomeDownload;
    auto s = session(r);
    s->dataTaskWithURL(server.url("/held"))->resume();  // the data task is held by nobody here
    ASSERT_TRUE(r->became.wait());
    // With nobody holding the data task it started as, the download still has to reach the running
    // load and stop it.
    r->download->cancel();
    ASSERT_TRUE(r->completed.wait());
    EXPECT_EQ(r->download->error().code(), NSURLErrorCancelled);
    EXPECT_EQ(r->download->state(), URLSessionTaskState::Completed);
    gate->open();
    s->invalidateAndCancel();
    ASSERT_TRUE(r->invalid.wait());
}

TEST_F(URLSessionTest, CancelledDownloadsResumeFromTheirBytes) {
    std::string text(3000, 'a');
    // The letters run in a cycle of 26, so the byte at offset 1000 is 'm' (1000 is 38 times 26
    // plus 12). A rest joined at a wrong place would give a different text.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    // The rest waits until the first try is cancelled: a busy machine must not let it finish first.
    auto gate = std::make_shared<testing::TestGate>();
    server.route("/big", {.body = text, .dripSize = 1000, .dripInterval = 0.05, .holdAfterFirstPiece = gate,
                          .etag = "\"v1\"", .honourRange = true});
    auto r = make<SessionRecorder>();
    auto s = session(r);
    auto task = s->downloadTaskWithURL(server.url("/big"));
    task->resume();
    // Polls for up to ten seconds. The gate holds the server after its first piece, so the count
    // comes to rest at exactly 1000.
    for (int i = 0; i < 1000 && task->countOfBytesReceived() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(task->countOfBytesReceived(), 1000);
    Waiter produced;
    std::optional<Data> resumeData;
    // The work runs on the delegate queue, where the file is written: it encodes the URL, the ETag
    // and the file's path, marks the file to be kept, cancels the task and then calls the handler.
    task->cancelByProducingResumeData([&](std::optional<Data> data) {
        resumeData = std::move(data);
        produced.signal();
    });
    ASSERT_TRUE(produced.wait());
    ASSERT_TRUE(resumeData);
    ASSERT_TRUE(r->completed.wait());
    // Opened before the resume, because the second request goes to the same route and would be
    // held by the same gate.
    gate->open();

    auto resumed = s->downloadTaskWithResumeData(*resumeData);
    resumed->resume();
    ASSERT_TRUE(r->completed.wait(2));
    EXPECT_NE(r->joined().find("resumed@"), std::string::npos);
    // The tag goes back with its quotes, just as the server sent it.
    EXPECT_EQ(server.requests().back().headers.value("If-Range"), "\"v1\"");
    std::ifstream in(r->movedTo, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
    fs::remove(r->movedTo);

    // Data that cannot be decoded still gives a task; the fault is told as its error once it is
    // resumed.
    auto bad = s->downloadTaskWithResumeData(Data{'x'});
    bad->resume();
    ASSERT_TRUE(r->completed.wait(3));
    EXPECT_EQ(bad->error().code(), NSURLErrorCannotDecodeRawData);
    s->invalidateAndCancel();
}

// Bytes kept from an earlier try; the server answers each route with a part of the file, or with a 416 for the
// byte after them. Only the part that follows the kept bytes continues the download, and only a 416 that puts the
// end where they end (for the entity asked for, by the validator the resume sent) ends it with them; a 416's own
// text never becomes the file.
TEST_F(URLSessionTest, ResumedDownloadsTakeOnlyThePartThatFollowsTheirBytes) {
    // Ten bytes. The kept part is either the first five or all ten, so resumes ask from byte 5 or
    // from byte 10, which is already past the end.
    const std::string whole = "0123456789";
    constexpr const char* kDate = "Tue, 15 Nov 1994 08:12:31 GMT";
    constexpr const char* kLaterDate = "Wed, 16 Nov 1994 08:12:31 GMT";
    const struct {
        const char* path;
        const char* kept;
        int status;
        const char* range;
        const char* etag;
        const char* body;
        bool whole;  // the download ends as the whole file
        const char* lastModified = nullptr;
        const char* validator = "\"v1\"";  // sent as If-Range
    } cases[] = {
        {"/follows", "01234", 206, "bytes 5-9/10", nullptr, "56789", true},
        {"/fromTheStart", "01234", 206, "bytes 0-9/10", nullptr, "0123456789", false},
        {"/elsewhere", "01234", 206, "bytes 3-9/10", nullptr, "3456789", false},
        {"/unnamed", "01234", 206, nullptr, nullptr, "56789", false},
        {"/keptWhole", "0123456789", 416, "bytes */10", "\"v1\"", "unsatisfiable", true},
        {"/keptWholeWithoutETag", "0123456789", 416, "bytes */10", nullptr, "unsatisfiable", true},
        {"/endsElsewhere", "0123456789", 416, "bytes */12", "\"v1\"", "unsatisfiable", false},
        {"/otherEntity", "0123456789", 416, "bytes */10", "\"v2\"", "unsatisfiable", false},
        {"/endUnnamed", "0123456789", 416, nullptr, nullptr, "unsatisfiable", false},
        // A range whose last byte lies past the length it names is invalid: that length tells nothing.
        {"/lengthBeforeThePartEnds", "0123456789", 416, "bytes 0-99/10", "\"v1\"", "unsatisfiable", false},
        // Known by its date, the kept file is checked against the 416's Last-Modified, not its ETag.
        {"/keptWholeByDate", "0123456789", 416, "bytes */10", "\"v1\"", "unsatisfiable", true, nullptr, kDate},
        {"/sameDate", "0123456789", 416, "bytes */10", "\"v2\"", "unsatisfiable", true, kDate, kDate},
        {"/changedSinceTheDate", "0123456789", 416, "bytes */10", nullptr, "unsatisfiable", false, kLaterDate, kDate},
        // A tag its server sent without quotes is no date: the 416's ETag must be that tag.
        {"/unquotedTagOfAnotherEntity", "0123456789", 416, "bytes */10", "v2", "unsatisfiable", false, nullptr, "v1"},
        {"/unquotedTagNotGiven", "0123456789", 416, "bytes */10", nullptr, "unsatisfiable", false, nullptr, "v1"},
        {"/unquotedTagGivenBack", "0123456789", 416, "bytes */10", "v1", "unsatisfiable", true, nullptr, "v1"},
    };
    // Each case has its own recorder and session, so the events checked at the end belong to one
    // download.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Headers are set just where the case names them; a null means that the server leaves the
        // header out, which is itself what some cases test.
        TestRoute route{.status = c.status, .body = c.body};
        if (c.range) route.headers.set("Content-Range", c.range);
        if (c.etag) route.headers.set("ETag", c.etag);
        if (c.lastModified) route.headers.set("Last-Modified", c.lastModified);
        server.route(c.path, route);
        auto r = make<SessionRecorder>();
        auto s = session(r);
        auto task = s->downloadTaskWithResumeData(resumeDataKeeping(c.path, c.kept, c.validator));
        task->resume();
        ASSERT_TRUE(r->completed.wait());
        // For "/follows" the file is the kept "01234" with "56789" added. For the 416 cases that
        // succeed it is the kept file as it was, with nothing of the answer's body in it.
        if (c.whole) {
            EXPECT_FALSE(task->error());
            std::ifstream in(r->movedTo, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), whole);
            fs::remove(r->movedTo);
        } else {
            // A refused part fails the task, and the missing "finished" shows that no file was
            // handed to the delegate on the way.
            EXPECT_EQ(task->error().code(), NSURLErrorBadServerResponse);
            EXPECT_EQ(r->joined().find("finished"), std::string::npos);
        }
        // The first byte wanted is the number of bytes kept: "01234" gives "bytes=5-" and the
        // whole ten give "bytes=10-".
        const std::string asked = "bytes=" + std::to_string(std::strlen(c.kept)) + "-";
        EXPECT_EQ(server.requests().back().headers.value("Range"), asked);
        EXPECT_EQ(server.requests().back().headers.value("If-Range"), c.validator);
        s->invalidateAndCancel();
    }
}

// A weak tag cannot guard a range (If-Range compares tags strongly, and may carry a date only where the server gave no
// tag): a download known by one gives no resume data, and resume data naming one asks for the whole file again, which
// replaces the bytes kept, rather than a rest that a server matching the tag loosely would splice onto other bytes.
TEST_F(URLSessionTest, AWeakTagResumesNothing) {
    const std::string text(3000, 'w');
    auto gate = std::make_shared<testing::TestGate>();
    TestRoute route{.body = text, .dripSize = 1000, .holdAfterFirstPiece = gate, .etag = "W/\"v1\"", .honourRange = true};
    // A date is offered beside the weak tag to show that it is not used in the tag's place.
    route.headers.set("Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT");
    server.route("/weak", route);
    auto r = make<SessionRecorder>();
    auto s = session(r);
    auto task = s->downloadTaskWithURL(server.url("/weak"));
    task->resume();
    for (int i = 0; i < 1000 && task->countOfBytesReceived() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(task->countOfBytesReceived(), 1000);
    Waiter produced;
    // Starts with a value, so that finding it empty later shows that the handler was called with
    // nothing.
    std::optional<Data> resumeData = Data{};
    task->cancelByProducingResumeData([&](std::optional<Data> data) {
        resumeData = std::move(data);
        produced.signal();
    });
    ASSERT_TRUE(produced.wait());
    EXPECT_FALSE(resumeData);
    ASSERT_TRUE(r->completed.wait());
    gate->open();

    // The kept digits differ from the text of 'w' letters, so any of them left in the final file
    // would fail the comparison.
    auto resumed = s->downloadTaskWithResumeData(resumeDataKeeping("/weak", "0123456789", "W/\"v1\""));
    resumed->resume();
    ASSERT_TRUE(r->completed.wait(2));
    EXPECT_FALSE(resumed->error());
    // Offset 0 tells the delegate that the kept bytes were dropped and that the count starts
    // again.
    EXPECT_NE(r->joined().find("resumed@0"), std::string::npos) << r->joined();
    EXPECT_EQ(server.requests().back().headers.value("Range"), std::nullopt);
    EXPECT_EQ(server.requests().back().headers.value("If-Range"), std::nullopt);
    std::ifstream in(r->movedTo, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
    fs::remove(r->movedTo);
    s->invalidateAndCancel();
}

TEST_F(URLSessionTest, AResumedPartAnnouncedPastAnyLengthCountsAsUnknown) {
    // The server's length for the rest, with the five bytes kept before it, passes the largest 64-bit count.
    TestRoute route{.status = 206, .body = "56789", .closeDelimited = true};
    route.headers.set("Content-Range", "bytes 5-9/10");
    // 9223372036854775807, to which the five kept bytes cannot be added in 64 bits. The total must
    // then be told as -1, unknown, and not as a wrapped negative number.
    route.headers.set("Content-Length", std::to_string(std::numeric_limits<int64_t>::max()));
    server.route("/huge", route);
    auto r = make<SessionRecorder>();
    auto s = session(r);
    auto task = s->downloadTaskWithResumeData(resumeDataKeeping("/huge", "01234"));
    task->resume();
    ASSERT_TRUE(r->completed.wait());
    // joined() takes the recorder's mutex, so this check has to come before the lock below.
    ASSERT_NE(r->joined().find("resumed@5"), std::string::npos) << r->joined();
    std::lock_guard<std::mutex> lock(r->mutex);
    EXPECT_EQ(r->resumedExpectedTotal, NSURLSessionTransferSizeUnknown);
    s->invalidateAndCancel();
}

TEST_F(URLSessionTest, ServerTrustGoesToTheSessionLevelChallenge) {
    const TestPKI& pki = TestPKI::shared();
    // A second server with a self-signed certificate, which does not chain to the root that
    // SetUp() installed, so the default check cannot accept it.
    TestHTTPServer tls(pki.selfSigned());
    tls.route("/", {.body = "ok"});
    auto r = make<SessionRecorder>();
    r->onTrust = [&](URLAuthenticationChallenge* c, URLSessionDelegate::ChallengeHandler handler) {
        Ref<ServerTrust> trust = c->protectionSpace().serverTrust;
        ASSERT_EQ(trust->certificateCount(), 1u);
        EXPECT_EQ(trust->certificateAtIndex(0), pki.selfSigned().leaf());
        // Makes the server's own certificate the anchor for this evaluation alone. isTrusted()
        // then passes, and the credential made from the same trust object lets the connection go
        // on.
        trust->setAnchorCertificates({pki.selfSigned().leaf()});
        if (trust->isTrusted())
            handler(URLSessionAuthChallengeDisposition::UseCredential, URLCredential::forTrust(trust));
        else
            handler(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
    };
    auto s = session(r);
    s->dataTaskWithURL(tls.url("/"))->resume();
    ASSERT_TRUE(r->completed.wait());
    EXPECT_EQ(r->joined(), "trust response data willCache complete");

    // The same server without the pin: the default refuses it; a cancel gives -999.
    auto plain = make<SessionRecorder>();
    auto s2 = session(plain);
    // The recorder has no onTrust here, so it asks for default handling, and that refuses the
    // certificate.
    auto refused = s2->dataTaskWithURL(tls.url("/"));
    refused->resume();
    ASSERT_TRUE(plain->completed.wait());
    EXPECT_EQ(refused->error().code(), NSURLErrorServerCertificateUntrusted);
    // Set between two tasks, when no challenge is under way. The refusal is now the delegate's
    // own, so the error is a cancel and not an untrusted certificate.
    plain->onTrust = [](URLAuthenticationChallenge*, URLSessionDelegate::ChallengeHandler handler) {
        handler(URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
    };
    auto s3 = session(plain);
    auto cancelled = s3->dataTaskWithURL(tls.url("/"));
    cancelled->resume();
    ASSERT_TRUE(plain->completed.wait(2));
    EXPECT_EQ(cancelled->error().code(), NSURLErrorCancelled);
    for (auto& x : {s, s2, s3}) x->invalidateAndCancel();
}

// Needs no server: it checks values of the configuration alone.
TEST(URLSessionConfiguration, BackgroundSessionsKeepTheirIdentifierButNotOutliveTheProcess) {
    auto c = URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier("com.example.upload");
    EXPECT_EQ(c->identifier(), "com.example.upload");
    EXPECT_EQ(c->copy()->identifier(), "com.example.upload");
    EXPECT_FALSE(URLSessionConfiguration::backgroundTransfersOutliveProcess());
    // The setter is accepted but changes nothing: the value reads false even after it was set to
    // true.
    c->setSessionSendsLaunchEvents(true);
    EXPECT_FALSE(c->sessionSendsLaunchEvents());
    EXPECT_FALSE(URLSessionConfiguration::defaultSessionConfiguration()->identifier());
}

}  // namespace
}  // namespace base
