/*
 * Sends report files and tells the delegate how each upload ended. A start claims the file in
 * _uploads, takes its folder lock, then sends it as a session task or, for an immediate start
 * without background support, in a blocking upload. A session task carries just a label, the path
 * relative to the root, from which the completion callback finds the file again to restart or
 * report it. letGo drops claim, lock and restart count together; a claim left behind would make
 * later starts of that file do nothing. _mutex is not held while the delegate or the background
 * handler is called.
 */
#include "platform/census/TRMNetworkClient.h"

#include <unistd.h>

#include <condition_variable>

#include "base/net/URLSessionConfiguration.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "platform/LOMCertificatePinner.h"
#include "platform/LOMDebug.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/TRMURLSession.h"

namespace fs = std::filesystem;

namespace {
// A readable directory passes access too; the second test turns it away.
bool isReadable(const fs::path& path) { return ::access(path.c_str(), R_OK) == 0 && fs::is_regular_file(path); }
constexpr const char* kSkipping = "[Tremor:Crash:Client] A task currently exists for this upload, skipping";
constexpr const char* kSentElsewhere = "[Tremor:Crash:Client] Another process is sending this upload, skipping";
}  // namespace

base::Ref<LOMCertificatePinner> TRMNetworkClient::pinner() {
    return base::make<LOMCertificatePinner>(LOMPinnedCertificates());
}

// The delegate is asked about background sessions once, while this object is still under
// construction: _certPinner, _mutex and the members after them do not exist yet, so it must answer
// without using the client. The dynamic_cast gives null for a delegate that is no Object, which
// report() takes to mean a borrowed one.
TRMNetworkClient::TRMNetworkClient(base::Ref<base::OperationQueue> queue, fs::path rootPath,
                                   TRMNetworkClientDelegate* delegate)
    : _operationQueue(std::move(queue)), _rootPath(std::move(rootPath)), _delegate(delegate),
      _delegateObject(dynamic_cast<base::Object*>(delegate)),
      _canUseBackgroundSession(delegate && delegate->networkClientCanUseBackgroundSessions(this)), _certPinner(pinner()) {
    if (supportsBackgroundRequests())
        LOMDebugLog("[Tremor:Crash:Client] Background session uploading supported");
    else
        LOMDebugLog("[Tremor:Crash:Client] Background session uploading not supported, asynchronous uploading will be used");
}

TRMNetworkClient::~TRMNetworkClient() { invalidate(); }

bool TRMNetworkClient::supportsBackgroundRequests() const {
    return TRMURLSession::NSURLSessionShouldBeUsed() && _canUseBackgroundSession;
}

base::URLSession* TRMNetworkClient::session() {
    // Held while the session is made, so two threads asking at once get the same one. A failure is
    // not remembered: the next call tries again.
    std::lock_guard lock(_mutex);
    // After invalidate() this returns null, since _session was moved out.
    if (_session || _invalidated) return _session.get();
    base::Ref<base::URLSessionConfiguration> configuration;
    if (supportsBackgroundRequests())
        configuration = TRMURLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(kBackgroundSessionIdentifier);
    // Also the fallback when no background configuration could be had.
    if (!configuration) configuration = TRMURLSessionConfiguration::defaultSessionConfiguration();
    if (configuration) _session = TRMURLSession::sessionWithConfiguration(configuration, this, _operationQueue.get());
    if (!_session) base::checkedLog("[Tremor:Crash:Client] Failed to initialize");
    return _session.get();
}

void TRMNetworkClient::invalidate() {
    base::Ref<base::URLSession> session;
    {
        std::lock_guard lock(_mutex);
        _invalidated = true;
        // Moved out under the lock and cancelled outside it, because the callbacks of cancelled
        // tasks take _mutex themselves in letGo. A second call finds null here and cancels
        // nothing.
        session = std::move(_session);
    }
    if (session) session->invalidateAndCancel();
}

// A completion is run in both cases: later on the main queue with background support, otherwise on
// the caller's thread before this returns.
void TRMNetworkClient::attemptToReconnectBackgroundSession(std::function<void()> completion) {
    if (!completion) return;
    if (supportsBackgroundRequests())
        base::OperationQueue::mainQueue()->addOperationWithBlock(std::move(completion));
    else
        completion();
}

std::string TRMNetworkClient::relativeTaskPathForAbsolutePath(const fs::path& path) const {
    // The added slash keeps a sibling out: with root "/d/root", "/d/root/v3/x.gz" gives "v3/x.gz",
    // while "/d/rootless/x" is refused. The comparison is plain text, so the path must spell the
    // root the same way.
    const std::string root = _rootPath.string() + "/";
    const std::string full = path.string();
    if (!full.starts_with(root)) {
        base::log("%s: Error: path '%s' is not at the root '%s'", __func__, full.c_str(), _rootPath.c_str());
        return {};
    }
    return full.substr(root.size());
}

fs::path TRMNetworkClient::absolutePathForRelativeTaskPath(const std::string& label) const {
    // A label comes back from the session (possibly another launch's): it must name a file under the root.
    const fs::path relative(label);
    // An empty label would name the root itself, and joining an absolute path with / would replace
    // the root altogether.
    if (label.empty() || relative.is_absolute()) return {};
    // Compared part by part: "v3/../../x" is refused, but a file called "a..b" is fine.
    for (const auto& part : relative)
        if (part == "..") return {};
    return _rootPath / relative;
}

void TRMNetworkClient::startUploadRequest(const base::URLRequest& request, const fs::path& filePath, bool immediately) {
    // Claimed before anything is queued: the session lists no task until the check below has run,
    // so of two starts in a row only this mark stops the second.
    if (!claimUpload(filePath)) {
        LOMDebugLog("%s", kSkipping);
        return;
    }
    if (immediately) {
        startImmediateUploadRequest(request, filePath);
        return;
    }
    // Keeps the client alive until the session has answered.
    base::Ref<TRMNetworkClient> self(this);
    checkForExistingTaskMatchingDescription(relativeTaskPathForAbsolutePath(filePath), [self, request, filePath](bool exists) {
        if (exists) {
            LOMDebugLog("%s", kSkipping);
            // Gives up the claim made by this start; the task already in the session reports its
            // own end through the completion callback.
            self->letGo(filePath);
        } else if (!self->holdWhileSending(filePath)) {
            LOMDebugLog("%s", kSentElsewhere);
            self->letGo(filePath);
        } else {
            self->startNewUploadRequest(request, filePath);
        }
    });
}

bool TRMNetworkClient::claimUpload(const fs::path& path) {
    std::lock_guard lock(_mutex);
    // try_emplace inserts nothing when the key exists, and its second value is then false. The key
    // is normalized as text, so "a/./b" and "a/b" are one upload; the same form is used wherever
    // _uploads is read.
    return _uploads.try_emplace(path.lexically_normal()).second;
}

bool TRMNetworkClient::holdWhileSending(const fs::path& path) {
    // True lets the start go on to the step that finds the file unreadable and ends the upload.
    if (!isReadable(path)) return true;
    const fs::path key = path.lexically_normal();
    // Wait::Never gives up at once, so the work queue is not blocked for as long as another
    // process is sending. _mutex is taken only afterwards, to store the lock.
    base::FolderLock sending(key, base::FolderLock::Wait::Never);
    if (!sending.held()) return false;
    std::lock_guard lock(_mutex);
    // Moved into the upload's entry, the lock lives on past this call, through any restarts, until
    // letGo erases the entry.
    _uploads[key].lock = std::move(sending);
    return true;
}

void TRMNetworkClient::letGo(const fs::path& path) {
    std::lock_guard lock(_mutex);
    // Erasing destroys the entry's FolderLock with it, which frees the file for other processes. A
    // path without an entry is no error.
    _uploads.erase(path.lexically_normal());
}

// Called with the file already claimed. With background support it hands over to a session task
// and returns; without it, the calling thread blocks until the server has answered and the
// delegate has been told.
void TRMNetworkClient::startImmediateUploadRequest(const base::URLRequest& request, const fs::path& filePath) {
    if (!holdWhileSending(filePath)) {
        LOMDebugLog("%s", kSentElsewhere);
        letGo(filePath);
        return;
    }
    if (supportsBackgroundRequests()) {
        startNewUploadRequest(request, filePath);
        return;
    }
    if (!isReadable(filePath)) {
        base::log("%s: Error: file unreadable\n", __func__);
        letGo(filePath);
        return;
    }
    base::Ref<base::URLResponse> response;
    base::Error error;
    // If no session or task could be made, both stay empty, and the missing reply is then judged
    // like any other.
    sendAndWait(request, filePath, &response, &error);
    auto type = LOMNetworkResponseHandler::clientResponseType(response.get());
    // As on the session path: a reply the collector would not give (a proxy's or portal's page) is no proof that
    // the report arrived, and success here deletes it.
    if (type == LOMNetworkClientResponseType::Success &&
        !LOMNetworkResponseHandler::contentTypeForResponseMatchesRequest(response.get(), request)) {
        type = LOMNetworkClientResponseType::Invalid;
    }
    if (!error && type == LOMNetworkClientResponseType::Success) {
        report(filePath, base::Error());
        return;
    }
    // A failure is reported too, so the caller keeps the report instead of waiting for an answer that never comes.
    auto* http = dynamic_cast<base::HTTPURLResponse*>(response.get());
    // A transport error wins. Without one the error is built from the reply and its type, with
    // status 0 when there is no reply or it is not HTTP.
    report(filePath, error ? error : LOMNetworkResponseHandler::errorForResponse(response.get(), type,
                                                                                 http ? http->statusCode() : 0));
}

namespace {

// The blocking upload's session delegate: the server's trust is answered as on the client's own session.
class ChallengeForwarder : public base::Object, public base::URLSessionDelegate {
public:
    // Passes on just the challenge: the upload's end comes through the completion block in
    // sendAndWait, so the client's own completion callback, with its restarts, plays no part in a
    // blocking upload.
    explicit ChallengeForwarder(base::Ref<TRMNetworkClient> client) : _client(std::move(client)) {}
    void URLSessionDidReceiveChallengeCompletionHandler(base::URLSession* session,
                                                        base::URLAuthenticationChallenge* challenge,
                                                        ChallengeHandler handler) override {
        _client->URLSessionDidReceiveChallengeCompletionHandler(session, challenge, std::move(handler));
    }

private:
    // A strong reference, so the client is there to answer a challenge for as long as this
    // forwarder lives.
    const base::Ref<TRMNetworkClient> _client;
};

}  // namespace

void TRMNetworkClient::sendAndWait(const base::URLRequest& request, const fs::path& filePath,
                                   base::Ref<base::URLResponse>* response, base::Error* error) {
    // A session, not a blocking connection, which would trust any authority the system does; one of its own, on a
    // queue of its own, so that no caller of the client is ever what its answer waits for.
    auto forwarder = base::make<ChallengeForwarder>(base::Ref<TRMNetworkClient>(this));
    base::Ref<base::URLSession> session =
        TRMURLSession::sessionWithConfiguration(TRMURLSessionConfiguration::defaultSessionConfiguration(), forwarder.get(),
                                                nullptr);
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
        base::Ref<base::URLResponse> response;
        base::Error error;
    };
    // Shared with the completion block, which may still be releasing the mutex when the waiting
    // thread has woken and returned.
    auto answer = std::make_shared<Answer>();
    base::Ref<base::URLSessionUploadTask> task;
    if (session) {
        task = session->uploadTaskWithRequestFromFile(
            request, base::URL::fileURLWithPath(filePath.string()),
            [answer](std::optional<base::Data>, base::Ref<base::URLResponse> reply, base::Error failure) {
                std::lock_guard lock(answer->mutex);
                answer->response = std::move(reply);
                answer->error = std::move(failure);
                answer->done = true;
                answer->arrived.notify_all();
            });
    }
    if (!task) {
        base::checkedLog("[Tremor:Crash:Client] Failed to initialize");  // no answer: reported as an invalid one
        if (session) session->invalidateAndCancel();
        return;
    }
    // The reply's body is not kept: a large or endless one fails the upload instead of filling memory.
    task->setMaximumCollectedBytes(size_t(1) << 20);
    task->resume();
    std::unique_lock lock(answer->mutex);
    // The flag covers an answer that came before the wait began, as well as spurious wakeups.
    answer->arrived.wait(lock, [&] { return answer->done; });
    *response = answer->response;
    *error = answer->error;
    // The session was made for this one upload, so it ends with it.
    session->finishTasksAndInvalidate();
}

void TRMNetworkClient::startNewUploadRequest(const base::URLRequest& request, const fs::path& filePath) {
    if (!isReadable(filePath)) {
        base::Ref<TRMNetworkClient> self(this);
        // Queued, not reported from here: an immediate start may come from any thread, and the
        // delegate is to hear of session uploads on the work queue.
        _operationQueue->addOperationWithBlock([self, filePath] {
            self->report(filePath, base::Error(TRMNetworkErrorDomain, -2,
                                               base::Value::dictionary({{"path", filePath.string()}})));
        });
        return;
    }
    base::URLSession* session = this->session();
    base::Ref<base::URLSessionUploadTask> task;
    if (session) task = session->uploadTaskWithRequestFromFile(request, base::URL::fileURLWithPath(filePath.string()));
    if (!task) {
        letGo(filePath);  // no upload, so no end to wait for
        return;
    }
    // Set before resume, because the label is all that leads the completion callback back to the
    // file. A task ending without one would be neither reported nor let go.
    task->setTaskDescription(relativeTaskPathForAbsolutePath(filePath));
    task->resume();
}

// Looks for the label among the session's tasks on the work queue. The answer comes later, through
// completion, so callers must not count on it when this returns.
void TRMNetworkClient::checkForExistingTaskMatchingDescription(const std::string& label,
                                                               std::function<void(bool)> completion) {
    base::Ref<TRMNetworkClient> self(this);
    _operationQueue->addOperationWithBlock([self, label, completion = std::move(completion)] {
        base::URLSession* session = self->session();
        if (!session) {
            // No session, no task: the start goes on, and startNewUploadRequest lets go of the
            // file if it gets no session either.
            completion(false);
            return;
        }
        session->getTasksWithCompletionHandler([label, completion](auto data, auto uploads, auto downloads) {
            const auto has = [&](const auto& tasks) {
                for (const auto& task : tasks)
                    if (task->taskDescription() == label) return true;
                return false;
            };
            completion(has(uploads) || has(data) || has(downloads));
        });
    });
}

// Sends the same file again after the delay taken from the server's reply. The entry in _uploads
// stays, and with it the folder lock and the restart count.
void TRMNetworkClient::restartTask(base::URLSessionTask* task) {
    const double delay = LOMNetworkResponseHandler::retryValueForResponse(task->response().get());
    const auto original = task->originalRequest();
    const fs::path path = absolutePathForRelativeTaskPath(task->taskDescription());
    if (!original || path.empty()) {
        letGo(path);
        return;
    }
    // The upload stays under way while the restart waits, so a start meanwhile sends nothing.
    base::Weak<TRMNetworkClient> weak(this);
    // Only a weak reference waits out the delay, so a pending restart does not keep the client
    // alive; if the client has gone, nothing is sent. The request is copied, since the task may
    // not last that long. If the file goes meanwhile, startNewUploadRequest reports it as
    // unreadable.
    base::DispatchQueue::globalQueue()->after(delay, [weak, request = *original, path] {
        auto self = weak.lock();
        if (!self) return;
        self->_operationQueue->addOperationWithBlock([self, request, path] { self->startNewUploadRequest(request, path); });
    });
}

bool TRMNetworkClient::takeRestart(const fs::path& path) {
    std::lock_guard lock(_mutex);
    // operator[] makes an entry starting at 0 when there is none, as for a task the session
    // brought from another launch.
    unsigned& used = _uploads[path.lexically_normal()].restarts;
    // Tested before counting: with a limit of 10, a file is sent at most 11 times, and the
    // eleventh request for a retry is refused.
    if (used >= kMaximumRestarts) return false;
    ++used;
    return true;
}

void TRMNetworkClient::report(const fs::path& path, const base::Error& error) {
    // Kept alive while it is told; one that has gone (its last reference dropped) is not told.
    const base::Ref<base::Object> keptAlive = _delegateObject.lock();
    // A weak reference that was null from the start means a borrowed delegate, which is called
    // directly. One that was set but no longer locks means the delegate has gone, and _delegate
    // must not be touched.
    if (_delegate && (keptAlive || !_delegateObject.unsafeGet())) {
        _delegate->networkClientDidFinishUploadWithPath(this, path, error);
    }
    letGo(path);  // after the delegate has removed a file that was sent
}

// The end of a session task: handleCompletedResponse judges the reply and says whether to try
// again, and the file then either starts over or is reported.
void TRMNetworkClient::URLSessionTaskDidCompleteWithError(base::URLSession*, base::URLSessionTask* task,
                                                          const base::Error& error) {
    const base::URLRequest original = task->originalRequest().value_or(base::URLRequest());
    base::Ref<base::URLSessionTask> keep(task);
    LOMNetworkResponseHandler::handleCompletedResponse(
        task->response().get(), original, error, [this, keep](bool retry, base::Error result) {
            const fs::path path = absolutePathForRelativeTaskPath(keep->taskDescription());
            if (path.empty()) return;  // no file of ours, so no upload to end
            // The restart is counted only when a retry was asked for. Once none is left, control
            // falls through to report, so the delegate still hears of the failure.
            if (retry && takeRestart(path)) {
                restartTask(keep.get());
                return;
            }
            report(path, result);
        });
}

void TRMNetworkClient::URLSessionDidReceiveChallengeCompletionHandler(base::URLSession*,
                                                                      base::URLAuthenticationChallenge* challenge,
                                                                      ChallengeHandler handler) {
    // Debug mode takes the system's trust in place of the pinned roots. It is looked up at each
    // challenge and covers blocking uploads too, as their forwarder calls this method.
    if (LOMIsDebugEnabled()) {
        handler(base::URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
        return;
    }
    _certPinner->handleChallenge(challenge, handler);
}

void TRMNetworkClient::URLSessionDidBecomeInvalidWithError(base::URLSession*, const base::Error& error) {
    LOMDebugLog("[Tremor:Crash:Client] session became invalid: %s", error ? error.description().c_str() : "(null)");
}

void TRMNetworkClient::setBackgroundCompletionHandler(std::function<void()> handler) {
    std::lock_guard lock(_mutex);
    _backgroundCompletionHandler = std::move(handler);
}

void TRMNetworkClient::URLSessionDidFinishEventsForBackgroundURLSession(base::URLSession*) {
    std::function<void()> handler;
    {
        std::lock_guard lock(_mutex);
        // Copied, not moved: the stored handler stays until it has run and is then cleared on the
        // work queue.
        handler = _backgroundCompletionHandler;
    }
    if (!handler) {
        base::checkedLog("[Tremor:Crash:Client] background callback is nil?");
        return;
    }
    // Holds the client through both hops, to the main queue and back to the work queue.
    base::Ref<TRMNetworkClient> self(this);
    base::DispatchQueue::main()->async([self, handler] {
        handler();
        self->_operationQueue->addOperationWithBlock([self] { self->setBackgroundCompletionHandler(nullptr); });
    });
}
