/*
 * Makes tasks, lines them up by host, starts them while the host has room and retires them as they
 * end. makeTask records each new task in _tasks; requestStart queues its core, startWaitingTasks
 * picks from that queue, and taskEnded gives the turn back and looks for the next task. Once
 * invalidation has begun and _tasks is empty, becomeInvalidIfDone tells the delegate. The maps and
 * flags are shared between threads under _mutex. startWaitingTasks locks a task's mutex while
 * holding _mutex, so code that holds a task's mutex must not wait for _mutex.
 */
#include "base/net/URLSession.h"

#include <filesystem>

#include "base/net/EntityTag.h"
#include "base/net/detail/TaskCore.h"

namespace base {

using netdetail::TaskCore;

// A server trust challenge is passed to the session-level method, which takes over the handler.
// Other kinds, such as a request for a password, are answered at once with default handling and no
// credential.
void URLSessionDelegate::URLSessionTaskDidReceiveChallengeCompletionHandler(URLSession* session, URLSessionTask*,
                                                                            URLAuthenticationChallenge* challenge,
                                                                            ChallengeHandler handler) {
    if (challenge->protectionSpace().authenticationMethod == URLAuthenticationMethodServerTrust)
        URLSessionDidReceiveChallengeCompletionHandler(session, challenge, std::move(handler));
    else
        handler(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
}

void URLSessionDelegate::URLSessionTaskNeedNewBodyStream(URLSession*, URLSessionTask* task,
                                                         std::function<void(Ref<InputStream>)> handler) {
    // The handler is called in either case, with null when the task has no original request or
    // that request has no body stream.
    auto original = task->originalRequest();
    handler(original && original->HTTPBodyStream() ? original->HTTPBodyStream()->copy() : nullptr);
}

URLSession* URLSession::sharedSession() {
    // Made on first use and never deleted. Both invalidating methods compare `this` with this
    // pointer, so a call to them on another session may be what creates it.
    static URLSession* shared = new URLSession(URLSessionConfiguration::defaultSessionConfiguration(), nullptr, nullptr);
    return shared;
}

Ref<URLSession> URLSession::sessionWithConfiguration(Ref<URLSessionConfiguration> configuration,
                                                     URLSessionDelegate* delegate, OperationQueue* delegateQueue) {
    if (!configuration) configuration = URLSessionConfiguration::defaultSessionConfiguration();
    return Ref<URLSession>::adopt(new URLSession(configuration, delegate, delegateQueue));
}

// When the delegate is not an Object the cast gives null and nothing holds it. Its owner must then
// keep it alive until it has heard that the session is invalid, as _delegate is a plain pointer.
URLSession::URLSession(Ref<URLSessionConfiguration> configuration, URLSessionDelegate* delegate, OperationQueue* queue)
    : _configuration(configuration->copy()),
      _delegate(delegate),
      _queue(queue),
      _pool(std::make_shared<netdetail::ConnectionPool>()),
      _delegateHold(dynamic_cast<Object*>(delegate)) {
    // One operation at a time keeps the callbacks from overlapping. A queue passed in by the
    // caller keeps whatever limit it has.
    if (!_queue) {
        _queue = make<OperationQueue>();
        _queue->setMaxConcurrentOperationCount(1);
        _queue->setName("base.net.URLSession delegate queue");
    }
}

URLSession::~URLSession() = default;

std::string URLSession::description() const {
    return "<URLSession: " + std::to_string(reinterpret_cast<uintptr_t>(this)) +
           (_configuration->identifier() ? ", " + *_configuration->identifier() : std::string()) + ">";
}

// setUp runs after the session's defaults are merged, so what it sets on core.request wins, and
// before the task enters _tasks, while no other thread can reach the core.
Ref<URLSessionTask> URLSession::makeTask(Kind kind, const URLRequest& request,
                                         std::function<void(netdetail::TaskCore&)> setUp) {
    Ref<URLSessionTask> task;
    switch (kind) {
    case Kind::Data: task = Ref<URLSessionTask>::adopt(new URLSessionDataTask()); break;
    case Kind::Upload: task = Ref<URLSessionTask>::adopt(new URLSessionUploadTask()); break;
    case Kind::Download: task = Ref<URLSessionTask>::adopt(new URLSessionDownloadTask()); break;
    }
    auto core = std::make_shared<TaskCore>();
    core->session = this;
    // The session lives until the task has told its end, also when whoever made it lets go of it first. Held
    // before any other thread can see the core, so no later write brings the hold back after the end let it go.
    core->sessionHold = Ref<URLSession>(this);
    // A plain pointer, since the task itself holds the core and a Ref back would keep both alive
    // for good.
    core->task = task.get();
    core->kind = kind == Kind::Data ? TaskCore::Kind::Data : kind == Kind::Upload ? TaskCore::Kind::Upload
                                                                                  : TaskCore::Kind::Download;
    core->queueDelivery = netdetail::Delivery::onQueue(_queue);
    core->delivery = std::make_shared<netdetail::PausableDelivery>(core->queueDelivery);

    // The request as the session sends it.
    URLRequest sent = request;
    // A field the request already has wins over the session's field of the same name.
    for (const auto& [name, value] : _configuration->HTTPAdditionalHeaders().fields())
        if (!sent.allHTTPHeaderFields().contains(name)) sent.setValue(value, name);
    // A request set to 60 s on purpose looks the same as an untouched one. With a session value of
    // 20 s, a request at 60 s gets 20 s and one at 30 s keeps 30 s.
    if (sent.timeoutInterval() == URLRequest::kDefaultTimeoutInterval)
        sent.setTimeoutInterval(_configuration->timeoutIntervalForRequest());
    if (sent.cachePolicy() == URLRequestCachePolicy::UseProtocolCachePolicy)
        sent.setCachePolicy(_configuration->requestCachePolicy());
    core->request = sent;
    // The scheme is part of the key, so http and https tasks to one host are counted apart. A
    // request without a URL, as bad resume data gives, leaves the key unset, and such tasks share
    // one waiting list.
    if (sent.url()) {
        const URL& u = *sent.url();
        core->hostKey = u.scheme() + "://" + u.host() + ":" + std::to_string(u.effectivePort());
    }
    // Kept as the caller gave it; the session's fields and defaults are only in core->request.
    task->_original = request;
    task->_core = core;
    if (request.HTTPBody()) task->_expectedToSend = static_cast<int64_t>(request.HTTPBody()->size());
    if (setUp) setUp(*core);

    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Tested under the lock that guards the setting of the flag, so no task can slip in after
        // invalidation has found _tasks empty.
        if (_invalidating) return nullptr;
        task->_identifier = _nextIdentifier++;
        // The session now holds the task, the task its core and the core the session. The ring is
        // broken when the task ends, by taskEnded and by the release of sessionHold.
        _tasks[task->_identifier] = task;
    }
    return task;
}

Ref<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request, DataCompletion completion) {
    // Capturing by reference is fine here because makeTask runs the lambda before it returns.
    auto task = makeTask(Kind::Data, request, [&](TaskCore& core) { core.dataCompletion = std::move(completion); });
    return dynamic_ref_cast<URLSessionDataTask>(task);
}

Ref<URLSessionDataTask> URLSession::dataTaskWithURL(const URL& url, DataCompletion completion) {
    return dataTaskWithRequest(URLRequest(url), std::move(completion));
}

Ref<URLSessionUploadTask> URLSession::uploadTaskWithRequestFromFile(const URLRequest& request, const URL& fileURL,
                                                                    DataCompletion completion) {
    auto task = makeTask(Kind::Upload, request, [&](TaskCore& core) {
        core.dataCompletion = std::move(completion);
        core.uploadFile = fileURL.path();
        // Only the request to be sent changes: a GET becomes a POST, a PUT stays a PUT, and the
        // task's original request still says GET.
        if (core.request.HTTPMethod() == "GET") core.request.setHTTPMethod("POST");
    });
    if (task) {
        std::error_code ec;
        auto size = std::filesystem::file_size(fileURL.path(), ec);
        // This size is only the expected count. When it cannot be read the task is still made,
        // with the count unknown.
        task->_expectedToSend = ec ? NSURLSessionTransferSizeUnknown : static_cast<int64_t>(size);
    }
    return dynamic_ref_cast<URLSessionUploadTask>(task);
}

Ref<URLSessionUploadTask> URLSession::uploadTaskWithRequestFromData(const URLRequest& request, Data body,
                                                                    DataCompletion completion) {
    // Read before the lambda moves the body away. makeTask counts only a body already in the
    // caller's request, so the count is set again below.
    int64_t size = static_cast<int64_t>(body.size());
    auto task = makeTask(Kind::Upload, request, [&](TaskCore& core) {
        core.dataCompletion = std::move(completion);
        core.request.setHTTPBody(std::move(body));
        if (core.request.HTTPMethod() == "GET") core.request.setHTTPMethod("POST");
    });
    if (task) task->_expectedToSend = size;
    return dynamic_ref_cast<URLSessionUploadTask>(task);
}

Ref<URLSessionUploadTask> URLSession::uploadTaskWithStreamedRequest(const URLRequest& request) {
    auto task = makeTask(Kind::Upload, request, nullptr);
    if (task) {
        int64_t expected = request.HTTPBodyStream() ? request.HTTPBodyStream()->length() : NSURLSessionTransferSizeUnknown;
        // A missing stream and a stream that reports a negative length both count as unknown.
        task->_expectedToSend = expected >= 0 ? expected : NSURLSessionTransferSizeUnknown;
    }
    return dynamic_ref_cast<URLSessionUploadTask>(task);
}

Ref<URLSessionDownloadTask> URLSession::downloadTaskWithRequest(const URLRequest& request, DownloadCompletion completion) {
    auto task = makeTask(Kind::Download, request, [&](TaskCore& core) { core.downloadCompletion = std::move(completion); });
    return dynamic_ref_cast<URLSessionDownloadTask>(task);
}

Ref<URLSessionDownloadTask> URLSession::downloadTaskWithURL(const URL& url, DownloadCompletion completion) {
    return downloadTaskWithRequest(URLRequest(url), std::move(completion));
}

Ref<URLSessionDownloadTask> URLSession::downloadTaskWithResumeData(const Data& resumeData, DownloadCompletion completion) {
    // Data that does not decode still gives a task, without a URL and with a preset failure, so
    // the caller learns of it as a task error.
    auto resume = netdetail::ResumeData::decode(resumeData);
    URLRequest request(resume ? std::optional<URL>(resume->url) : std::nullopt);
    auto task = makeTask(Kind::Download, request, [&](TaskCore& core) {
        core.downloadCompletion = std::move(completion);
        if (!resume) {
            core.presetFailure = makeURLError(NSURLErrorCannotDecodeRawData, std::nullopt, "The resume data is not valid.");
            return;
        }
        std::error_code ec;
        core.resumeOffset = static_cast<int64_t>(std::filesystem::file_size(resume->filePath, ec));
        core.filePath = resume->filePath;
        // Data that names a weak tag cannot guard a range: the whole file is asked for again,
        // and its answer replaces the bytes kept.
        if (!isWeakEntityTag(resume->validator)) {
            // With 1000 bytes kept this asks for "bytes=1000-", the first missing byte counted
            // from zero. If-Range has the server send that rest only while the validator still
            // matches, and the whole body otherwise, so bytes of two versions are not joined.
            core.request.setValue("bytes=" + std::to_string(core.resumeOffset) + "-", "Range");
            core.request.setValue(resume->validator, "If-Range");
        }
        // Set after the session's own policy was merged, so that policy cannot replace it.
        core.request.setCachePolicy(URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    });
    return dynamic_ref_cast<URLSessionDownloadTask>(task);
}

// New arrivals go to the back of the host's list. The lock is dropped before the next call, which
// takes the same non-recursive mutex.
void URLSession::requestStart(const std::shared_ptr<TaskCore>& core) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _waiting[core->hostKey].push_back(core);
    }
    startWaitingTasks(core->hostKey);
}

// Chooses under the lock and begins afterwards. With a limit of 6, 5 running and A (suspended), B
// and C waiting, A is passed over and keeps its place, B takes the sixth turn and C waits.
void URLSession::startWaitingTasks(const std::string& hostKey) {
    std::vector<std::shared_ptr<TaskCore>> starting;
    // Each task chosen is held until it has begun: a cancel on another thread may end it meanwhile, and
    // its end lets go of the session's reference (and perhaps the last one).
    std::vector<Ref<URLSessionTask>> held;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        int& running = _runningPerHost[hostKey];
        auto& waiting = _waiting[hostKey];
        for (auto it = waiting.begin(); it != waiting.end() && running < _configuration->HTTPMaximumConnectionsPerHost();) {
            const std::shared_ptr<TaskCore>& candidate = *it;
            {
                // Decided under the task's lock, so that a suspend() either keeps it waiting or
                // comes after it began (and then holds back only its callbacks), and a cancel either finds
                // it counted (its end gives the turn back) or keeps it from taking a turn.
                std::lock_guard<std::mutex> taskLock(candidate->mutex);
                // A task cancelled while suspended is not kept; it falls through to the erase
                // without taking a turn.
                if (candidate->userPaused && !candidate->loadCancelled) {
                    ++it;
                    continue;
                }
                if (!candidate->loadCancelled && !candidate->completed.load()) {
                    candidate->counted = true;
                    ++running;
                    starting.push_back(candidate);
                    // Not completed, so its end has not yet taken it out of _tasks (that waits for our lock).
                    held.emplace_back(candidate->task);
                }
            }
            // The task's lock is already released here, as the erase may free the core and the
            // mutex inside it.
            it = waiting.erase(it);
        }
    }
    // _mutex is free by now, so a task that ends during begin() can go through taskEnded without a
    // deadlock.
    for (const auto& core : starting) core->begin();
}

void URLSession::taskEnded(URLSessionTask* task, const std::string& hostKey, bool counted) {
    // Declared outside the locked block, so the task is let go only when the method returns. That
    // frees it with _mutex unlocked and keeps it, and a hostKey that lives in its core, valid for
    // the calls below.
    Ref<URLSessionTask> keep;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The pointer is compared too, because replaceTask can put another task under the same
        // identifier, and the end of the old one must not remove the new one.
        if (auto it = _tasks.find(task->taskIdentifier()); it != _tasks.end() && it->second.get() == task) {
            keep = std::move(it->second);
            _tasks.erase(it);
        }
        // A task that ended while still waiting never took a turn; giving one back for it would
        // let the host exceed its limit.
        if (counted) --_runningPerHost[hostKey];
    }
    if (counted) startWaitingTasks(hostKey);
    becomeInvalidIfDone();
}

// The new task takes over the identifier and the core. Overwriting the map entry drops the
// session's reference to `from`, so a caller that goes on using it needs its own.
void URLSession::replaceTask(URLSessionTask* from, Ref<URLSessionTask> to) {
    std::lock_guard<std::mutex> lock(_mutex);
    to->_identifier = from->taskIdentifier();
    to->_core = from->_core;
    _tasks[to->_identifier] = to;
}

void URLSession::getTasksWithCompletionHandler(TasksHandler handler) {
    std::vector<Ref<URLSessionDataTask>> data;
    std::vector<Ref<URLSessionUploadTask>> uploads;
    std::vector<Ref<URLSessionDownloadTask>> downloads;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& [id, task] : _tasks) {
            if (task->state() == URLSessionTaskState::Completed) continue;
            // Uploads are tested first, so a task that is both an upload and a data task is listed
            // once, as an upload.
            if (auto u = dynamic_ref_cast<URLSessionUploadTask>(task))
                uploads.push_back(u);
            else if (auto d = dynamic_ref_cast<URLSessionDataTask>(task))
                data.push_back(d);
            else if (auto dl = dynamic_ref_cast<URLSessionDownloadTask>(task))
                downloads.push_back(dl);
        }
    }
    // The lists are a snapshot: a task in them may have completed by the time the handler runs,
    // but the references keep it alive.
    _queue->addOperationWithBlock([handler, data, uploads, downloads] { handler(data, uploads, downloads); });
}

void URLSession::finishTasksAndInvalidate() {
    if (this == sharedSession()) return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _invalidating = true;
    }
    // With no tasks left the session becomes invalid now; otherwise the last taskEnded brings it
    // about.
    becomeInvalidIfDone();
}

void URLSession::invalidateAndCancel() {
    if (this == sharedSession()) return;
    std::vector<Ref<URLSessionTask>> tasks;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _invalidating = true;
        // Copied so that cancel() runs without the lock: a task that ends during it would lock
        // _mutex and erase from the map being walked.
        for (const auto& [id, task] : _tasks) tasks.push_back(task);
    }
    for (auto& t : tasks) t->cancel();
    becomeInvalidIfDone();
}

void URLSession::becomeInvalidIfDone() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_invalidating || _invalid || !_tasks.empty()) return;
        // Set under the lock, so when two threads get here together only one of them queues the
        // notice.
        _invalid = true;
    }
    // Keeps the session alive until the block has run, even if its last task and its owner have
    // let go.
    Ref<URLSession> self(this);
    _queue->addOperationWithBlock([self] {
        if (self->_delegate) self->_delegate->URLSessionDidBecomeInvalidWithError(self.get(), {});
        // Declared before the lock, so it is destroyed after the unlock. A delegate freed here can
        // then call the session from its destructor without a deadlock.
        Ref<Object> hold;
        std::lock_guard<std::mutex> lock(self->_mutex);
        hold = std::move(self->_delegateHold);
    });
}

}  // namespace base
