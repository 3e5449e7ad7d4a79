/*
 * Runs HTTP transfers over one URL session and routes each session callback to the object that
 * handles that task. Creating a task registers a task delegate in a table keyed by task
 * identifier, and session callbacks look it up there, pass it the event and call the matching
 * closure if one is set. Completion takes the delegate out of the table before telling it, and
 * invalidation empties the table. The table and the replaceable settings share one mutex, while
 * the closures are read without it, so they have to be in place before tasks run. When the session
 * yields no task, the completion is still sent to the queue and group that completionTarget()
 * picks.
 */
#include "net/http/HNURLSessionManager.h"

#include "base/core/NotificationCenter.h"
#include "base/net/URLError.h"
#include "base/text/Format.h"
#include "base/thread/DispatchSemaphore.h"
#include "net/http/HNManagerSupport.h"

using base::Error;
using base::Ref;
using base::URLSessionTask;

namespace {

// Task creation is serialised here.
base::DispatchQueue* creationQueue() {
    // A function-local static is built once, on first use, even if several threads arrive
    // together. Every manager in the process therefore shares this one queue.
    static base::DispatchQueue* queue =
        base::DispatchQueue::create("com.hnnetworking.networking.session.manager.creation").detach();
    return queue;
}

// The expected total, or the request's Content-Length when the session does not know it.
int64_t expectedBytesToSend(URLSessionTask* task, int64_t expected) {
    // A known total is returned as it is, and so is any total when there is no original request to
    // consult. With a known 5000 the header is not read; with an unknown total and a
    // Content-Length of "2048" the result is 2048.
    if (expected != base::NSURLSessionTransferSizeUnknown || !task->originalRequest()) return expected;
    auto length = task->originalRequest()->valueForHTTPHeaderField("Content-Length");
    if (!length) return expected;
    // std::stoll throws on text that does not start with a number and on values out of range. Both
    // cases fall back to the unknown total, so no exception leaves a session callback or the
    // creation of a task.
    try {
        return std::stoll(*length);
    } catch (...) {
        return expected;
    }
}

// Turns a hook's resume or suspend of a task carrying `description` into this manager's own
// notification, posted on main.
base::NotificationCenter::Block forwardTaskStateChange(std::string description) {
    // The block owns a copy of the description and no pointer to the manager, so it can still run
    // while the manager is being destroyed.
    return [description = std::move(description)](base::Notification* notification) {
        auto* task = dynamic_cast<URLSessionTask*>(notification->object());
        // The description is the mark that ties a task to its manager. Tasks of other managers are
        // dropped here, and so is a task whose description was changed after addDelegateForTask
        // set it.
        if (!task || task->taskDescription() != description) return;
        const char* name = notification->name() == HNNSURLSessionTaskDidResumeNotification
                               ? HNNetworkingTaskDidResumeNotification
                               : HNNetworkingTaskDidSuspendNotification;
        // The Ref built from the raw pointer lets the task outlive this call, since the posting on
        // main may come later.
        HNPostNotificationOnMain(name, Ref<base::Object>(task));
    };
}

// Runs `make` on the creation queue and hands back its result, which is null when the session made
// no task. `make` must not call created() itself: a sync onto the serial queue from within it
// would wait for itself.
template <class T>
Ref<T> created(std::function<Ref<T>()> make) {
    Ref<T> task;
    // sync returns only after the block has run, which is why the block may capture locals by
    // reference here and in the callers.
    creationQueue()->sync([&] { task = make(); });
    return task;
}

}  // namespace

// The session is made in the body rather than the initialiser list because it needs the finished
// configuration and operation queue. The manager passes itself as the session's delegate. The
// completion queue and group start out null, which completionTarget() reads as "use the defaults".
HNURLSessionManager::HNURLSessionManager(Ref<base::URLSessionConfiguration> configuration)
    : _configuration(configuration ? std::move(configuration) : base::URLSessionConfiguration::defaultSessionConfiguration()),
      _operationQueue(base::make<base::OperationQueue>()),
      _taskDescription(base::checkedFormat("%p", static_cast<const void*>(this))),
      _responseSerializer(HNJSONResponseSerializer::serializer()),
      _securityPolicy(HNSecurityPolicy::defaultPolicy()),
      _reachabilityManager(HNNetworkReachabilityManager::sharedManager()) {
    HNInstallURLSessionTaskHooks();
    // One operation at a time keeps the session's callbacks in order and apart from each other.
    // Data for a task is thus handled before its completion, and the delegates are not entered by
    // two callbacks at once.
    _operationQueue->setMaxConcurrentOperationCount(1);
    _session = base::URLSession::sessionWithConfiguration(_configuration, this, _operationQueue.get());
    // The hooks post on whatever thread resumes or suspends a task, and a call under way is not waited
    // for when the manager goes: the observers hold what they read themselves, never the manager.
    auto* center = base::NotificationCenter::defaultCenter();
    // Both observers share one block, which tells resume from suspend by the notification's name.
    // A third name added here would be forwarded as a suspend unless the block learns it too.
    for (const char* name : {HNNSURLSessionTaskDidResumeNotification, HNNSURLSessionTaskDidSuspendNotification})
        _taskStateObservers.push_back(
            center->addObserverForName(name, nullptr, nullptr, forwardTaskStateChange(_taskDescription)));
}

// Unregisters both observers, so that later resumes and suspends no longer reach blocks carrying
// this manager's description.
HNURLSessionManager::~HNURLSessionManager() {
    for (const auto& observer : _taskStateObservers)
        base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
}

// The getter returns a copy of the Ref made under the lock, so a caller keeps its object even if
// another thread sets a new one a moment later. std::mutex is not recursive: code that already
// holds _mutex must not call these accessors.
#define HN_GUARDED_PROPERTY(Type, getter, setter, field) \
    Type HNURLSessionManager::getter() const {           \
        std::lock_guard<std::mutex> lock(_mutex);        \
        return field;                                    \
    }                                                    \
    void HNURLSessionManager::setter(Type value) {       \
        std::lock_guard<std::mutex> lock(_mutex);        \
        field = std::move(value);                        \
    }

HN_GUARDED_PROPERTY(Ref<HNHTTPResponseSerializer>, responseSerializer, setResponseSerializer, _responseSerializer)
HN_GUARDED_PROPERTY(Ref<HNSecurityPolicy>, securityPolicy, setSecurityPolicy, _securityPolicy)
HN_GUARDED_PROPERTY(Ref<HNNetworkReachabilityManager>, reachabilityManager, setReachabilityManager, _reachabilityManager)
HN_GUARDED_PROPERTY(Ref<base::DispatchQueue>, completionQueue, setCompletionQueue, _completionQueue)
HN_GUARDED_PROPERTY(Ref<base::DispatchGroup>, completionGroup, setCompletionGroup, _completionGroup)

#undef HN_GUARDED_PROPERTY


std::vector<Ref<URLSessionTask>> HNURLSessionManager::tasksOfKind(int kind) const {
    // Makes the session's asynchronous listing into a blocking call. `kind` selects the lists: 1
    // is data, 2 is upload, 3 is download, and 0 takes all three in that order.
    std::vector<Ref<URLSessionTask>> tasks;
    auto done = base::make<base::DispatchSemaphore>();
    _session->getTasksWithCompletionHandler([&](auto data, auto upload, auto download) {
        if (kind == 0 || kind == 1) tasks.insert(tasks.end(), data.begin(), data.end());
        if (kind == 0 || kind == 2) tasks.insert(tasks.end(), upload.begin(), upload.end());
        if (kind == 0 || kind == 3) tasks.insert(tasks.end(), download.begin(), download.end());
        // Signalled after the last insert, so the waiting thread reads `tasks` only once it is
        // full.
        done->signal();
    });
    // The answer arrives on the operation queue, which runs one operation at a time. A wait
    // started from that queue would occupy its single slot and block the very answer it waits for.
    done->wait();
    return tasks;
}

std::vector<Ref<URLSessionTask>> HNURLSessionManager::tasks() const { return tasksOfKind(0); }
std::vector<Ref<URLSessionTask>> HNURLSessionManager::dataTasks() const { return tasksOfKind(1); }
std::vector<Ref<URLSessionTask>> HNURLSessionManager::uploadTasks() const { return tasksOfKind(2); }
std::vector<Ref<URLSessionTask>> HNURLSessionManager::downloadTasks() const { return tasksOfKind(3); }

void HNURLSessionManager::invalidateSessionCancelingTasks(bool cancelPendingTasks) {
    // The block holds the session itself and not `this`, so it works even if the manager is gone
    // when main gets to it.
    Ref<base::URLSession> session = _session;
    // The call may return before the session is invalidated, so a task requested straight
    // afterwards can still be made.
    base::DispatchQueue::main()->async([session, cancelPendingTasks] {
        if (cancelPendingTasks)
            session->invalidateAndCancel();
        else
            session->finishTasksAndInvalidate();
    });
}

// --- Tasks and their delegates ---

void HNURLSessionManager::addDelegateForTask(URLSessionTask* task, CompletionHandler completion) {
    // Binds a new task to its completion. It runs before the task is handed to the caller, who
    // resumes it, so the first callback already finds a delegate.
    auto delegate = base::make<HNURLSessionManagerTaskDelegate>();
    // The table owns the delegate, so the way back is weak; a strong one would close a cycle
    // between manager and delegate.
    delegate->manager = base::Weak<HNURLSessionManager>(this);
    delegate->completionHandler = std::move(completion);
    // Without this mark forwardTaskStateChange() ignores the task, and its resumes and suspends
    // are not announced.
    task->setTaskDescription(_taskDescription);
    setDelegateForTask(delegate, task);
}

// Registers the delegate first, because the progress set up here is the one that delegate owns.
// Pausing or cancelling that progress then acts on the task.
void HNURLSessionManager::addDelegateForUploadTask(base::URLSessionUploadTask* task, Ref<HNProgress>* progress,
                                                   CompletionHandler completion) {
    addDelegateForTask(task, std::move(completion));
    Ref<HNProgress> taskProgress(delegateForTask(task)->progress());
    // Sets the total before any byte is sent. If the session does not know it, the request's
    // Content-Length is used instead.
    taskProgress->setTotalUnitCount(expectedBytesToSend(task, task->countOfBytesExpectedToSend()));
    Ref<URLSessionTask> kept(task);
    // The handlers hold the task weakly, so a caller who keeps the progress does not keep the task
    // alive. Once the task is gone, pausing and cancelling do nothing.
    base::Weak<URLSessionTask> weakTask(kept);
    taskProgress->setPausingHandler([weakTask] {
        if (auto t = weakTask.lock()) t->suspend();
    });
    taskProgress->setCancellationHandler([weakTask] {
        if (auto t = weakTask.lock()) t->cancel();
    });
    if (progress) *progress = taskProgress;
}

void HNURLSessionManager::addDelegateForDownloadTask(base::URLSessionDownloadTask* task, Ref<HNProgress>* progress,
                                                     Destination destination, CompletionHandler completion) {
    addDelegateForTask(task, std::move(completion));
    auto delegate = delegateForTask(task);
    // Adapts the caller's two-argument destination to the delegate's closure, taking the response
    // from the task at the time the file is ready. With no destination the delegate's closure is
    // left as it was made.
    if (destination)
        delegate->downloadTaskDidFinishDownloading = [destination](base::URLSession*, base::URLSessionDownloadTask* t,
                                                                    const base::URL& location) -> std::optional<base::URL> {
            return destination(location, t->response().get());
        };
    if (progress) *progress = Ref<HNProgress>(delegate->progress());
}

// Queue and group are filled in separately: a manager that set only a queue gets its own queue
// with the shared group. Each is read under its own lock, so a setter running in between affects
// only the part not yet read.
HNURLSessionManager::CompletionTarget HNURLSessionManager::completionTarget() const {
    static base::DispatchGroup* const sharedGroup = base::make<base::DispatchGroup>().detach();
    CompletionTarget target{completionQueue(), completionGroup()};
    if (!target.queue) target.queue = base::DispatchQueue::main();
    if (!target.group) target.group = sharedGroup;
    return target;
}

// Only an invalidated session makes no task. Its caller is told as a task's end would tell it, so
// that nobody waits for a completion that never comes.
void HNURLSessionManager::completeWithoutTask(const std::optional<base::URL>& url, CompletionHandler completion) {
    if (!completion) return;
    // The cancelled code lets callers handle this like any cancelled transfer; the message tells
    // the two apart.
    const Error error = base::makeURLError(base::NSURLErrorCancelled, url,
                                           "The session was invalidated and makes no new tasks.");
    const CompletionTarget target = completionTarget();
    // Dispatched rather than called directly, so the completion does not run inside the caller's
    // own call to create the task. Going through the group means that anyone waiting on it waits
    // for this completion too.
    target.group->async(target.queue.get(), [completion = std::move(completion), error] { completion(nullptr, base::Value(), error); });
}

Ref<base::URLSessionDataTask> HNURLSessionManager::dataTaskWithRequest(const base::URLRequest& request,
                                                                       CompletionHandler completion) {
    // A body stream that another task or operation has read goes from its start again: the transfer sends a
    // fresh copy.
    auto task = created<base::URLSessionDataTask>([&] { return _session->dataTaskWithRequest(request); });
    // All the creating methods branch this way: with a task the completion goes to its delegate,
    // without one to completeWithoutTask(). Exactly one branch takes it, so it cannot be delivered
    // by both.
    if (task)
        addDelegateForTask(task.get(), std::move(completion));
    else
        completeWithoutTask(request.url(), std::move(completion));
    return task;
}

Ref<base::URLSessionUploadTask> HNURLSessionManager::uploadTaskWithRequestFromFile(const base::URLRequest& request,
                                                                                   const base::URL& fileURL,
                                                                                   Ref<HNProgress>* progress,
                                                                                   CompletionHandler completion) {
    auto task = created<base::URLSessionUploadTask>(
        [&] { return _session->uploadTaskWithRequestFromFile(request, fileURL); });
    // Tries again only when the option is on and the configuration has an identifier, as
    // background configurations do. The loop makes up to three more attempts, four in all, and
    // stops at the first task: if the second retry succeeds, the third is not made.
    if (!task && _recreateUploads && _configuration->identifier())
        for (int attempt = 0; attempt < 3 && !task; ++attempt)
            task = _session->uploadTaskWithRequestFromFile(request, fileURL);
    if (task)
        addDelegateForUploadTask(task.get(), progress, std::move(completion));
    else
        completeWithoutTask(request.url(), std::move(completion));
    return task;
}

Ref<base::URLSessionUploadTask> HNURLSessionManager::uploadTaskWithRequestFromData(const base::URLRequest& request,
                                                                                   base::Data body,
                                                                                   Ref<HNProgress>* progress,
                                                                                   CompletionHandler completion) {
    // Moving the body inside the block is sound because created() runs the block once and before
    // it returns.
    auto task = created<base::URLSessionUploadTask>(
        [&] { return _session->uploadTaskWithRequestFromData(request, std::move(body)); });
    if (task)
        addDelegateForUploadTask(task.get(), progress, std::move(completion));
    else
        completeWithoutTask(request.url(), std::move(completion));
    return task;
}

Ref<base::URLSessionUploadTask> HNURLSessionManager::uploadTaskWithStreamedRequest(const base::URLRequest& request,
                                                                                   Ref<HNProgress>* progress,
                                                                                   CompletionHandler completion) {
    // The body comes from the request's stream, so the session may not know its length. The
    // progress total then depends on a Content-Length header in the request.
    auto task = created<base::URLSessionUploadTask>(
        [&] { return _session->uploadTaskWithStreamedRequest(request); });
    if (task)
        addDelegateForUploadTask(task.get(), progress, std::move(completion));
    else
        completeWithoutTask(request.url(), std::move(completion));
    return task;
}

Ref<base::URLSessionDownloadTask> HNURLSessionManager::downloadTaskWithRequest(const base::URLRequest& request,
                                                                               Ref<HNProgress>* progress,
                                                                               Destination destination,
                                                                               CompletionHandler completion) {
    auto task = created<base::URLSessionDownloadTask>([&] { return _session->downloadTaskWithRequest(request); });
    if (task)
        addDelegateForDownloadTask(task.get(), progress, std::move(destination), std::move(completion));
    else
        completeWithoutTask(request.url(), std::move(completion));
    return task;
}

Ref<base::URLSessionDownloadTask> HNURLSessionManager::downloadTaskWithResumeData(const base::Data& resumeData,
                                                                                  Ref<HNProgress>* progress,
                                                                                  Destination destination,
                                                                                  CompletionHandler completion) {
    // There is no request here, so the error for a task that could not be made carries no URL.
    auto task = created<base::URLSessionDownloadTask>([&] { return _session->downloadTaskWithResumeData(resumeData); });
    if (task)
        addDelegateForDownloadTask(task.get(), progress, std::move(destination), std::move(completion));
    else
        completeWithoutTask(std::nullopt, std::move(completion));
    return task;
}

Ref<HNProgress> HNURLSessionManager::uploadProgressForTask(URLSessionTask* task) const {
    auto delegate = delegateForTask(task);
    return delegate ? Ref<HNProgress>(delegate->progress()) : nullptr;
}

// A task delegate has a single progress object, so both lookups return the same one whatever the
// kind of task.
Ref<HNProgress> HNURLSessionManager::downloadProgressForTask(URLSessionTask* task) const {
    return uploadProgressForTask(task);
}

// Returns its own Ref, so the caller can use the delegate after the lock is released, even if
// another thread removes it from the table meanwhile.
Ref<HNURLSessionManagerTaskDelegate> HNURLSessionManager::delegateForTask(URLSessionTask* task) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _taskDelegates.find(task->taskIdentifier());
    return it == _taskDelegates.end() ? nullptr : it->second;
}

// Replaces any delegate already stored under the same identifier.
void HNURLSessionManager::setDelegateForTask(Ref<HNURLSessionManagerTaskDelegate> delegate, URLSessionTask* task) {
    std::lock_guard<std::mutex> lock(_mutex);
    _taskDelegates[task->taskIdentifier()] = std::move(delegate);
}

// Erasing an identifier that is not in the table does nothing, so a second removal is harmless.
void HNURLSessionManager::removeDelegateForTask(URLSessionTask* task) {
    std::lock_guard<std::mutex> lock(_mutex);
    _taskDelegates.erase(task->taskIdentifier());
}

void HNURLSessionManager::removeAllDelegates() {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the delegates are let go afterwards. A delegate's destruction that led
    // back into this table would otherwise lock _mutex twice on one thread.
    std::map<uint64_t, Ref<HNURLSessionManagerTaskDelegate>> gone;
    std::lock_guard<std::mutex> lock(_mutex);
    gone.swap(_taskDelegates);
}

std::string HNURLSessionManager::description() const {
    return base::checkedFormat("<%s: %p, session: %s, operationQueue: %s>", className().c_str(),
                               static_cast<const void*>(this), _session->description().c_str(),
                               _operationQueue->description().c_str());
}

// --- Session callbacks ---

void HNURLSessionManager::URLSessionDidBecomeInvalidWithError(base::URLSession* session, const Error& error) {
    // The closure runs while the delegates are still in the table; observers of the notification
    // find it emptied.
    if (sessionDidBecomeInvalid) sessionDidBecomeInvalid(session, error);
    removeAllDelegates();
    base::NotificationCenter::defaultCenter()->postNotificationName(HNURLSessionDidInvalidateNotification, session);
}

// Handles server trust only. A missing trust object or a refusal by the policy cancels the
// challenge. An accepted trust becomes the credential, and if none can be built from it the
// system's default handling decides. `credential` is written only on the accepted path.
HNURLSessionManager::Disposition HNURLSessionManager::answerChallenge(base::URLAuthenticationChallenge* challenge,
                                                                      Ref<base::URLCredential>* credential) {
    const auto& space = challenge->protectionSpace();
    if (space.authenticationMethod != base::URLAuthenticationMethodServerTrust)
        return Disposition::PerformDefaultHandling;
    if (!space.serverTrust || !securityPolicy()->evaluateServerTrust(space.serverTrust.get(), space.host))
        return Disposition::CancelAuthenticationChallenge;
    *credential = base::URLCredential::forTrust(space.serverTrust);
    return *credential ? Disposition::UseCredential : Disposition::PerformDefaultHandling;
}

void HNURLSessionManager::URLSessionDidReceiveChallengeCompletionHandler(base::URLSession* session,
                                                                         base::URLAuthenticationChallenge* challenge,
                                                                         ChallengeHandler handler) {
    Ref<base::URLCredential> credential;
    // A closure replaces answerChallenge() entirely, so the security policy is not consulted
    // unless the closure does so itself.
    Disposition disposition = sessionDidReceiveAuthenticationChallenge
                                  ? sessionDidReceiveAuthenticationChallenge(session, challenge, &credential)
                                  : answerChallenge(challenge, &credential);
    if (handler) handler(disposition, credential);
}

void HNURLSessionManager::URLSessionTaskDidReceiveChallengeCompletionHandler(base::URLSession* session,
                                                                             URLSessionTask* task,
                                                                             base::URLAuthenticationChallenge* challenge,
                                                                             ChallengeHandler handler) {
    // Server trust belongs to the connection, not the task: the session-level answer decides it.
    if (challenge->protectionSpace().authenticationMethod == base::URLAuthenticationMethodServerTrust)
        return URLSessionDidReceiveChallengeCompletionHandler(session, challenge, std::move(handler));
    Ref<base::URLCredential> credential;
    // Server trust was passed on above, so without a closure answerChallenge() gives default
    // handling for whatever reaches this point.
    Disposition disposition = taskDidReceiveAuthenticationChallenge
                                  ? taskDidReceiveAuthenticationChallenge(session, task, challenge, &credential)
                                  : answerChallenge(challenge, &credential);
    if (handler) handler(disposition, credential);
}

void HNURLSessionManager::URLSessionDidFinishEventsForBackgroundURLSession(base::URLSession* session) {
    if (!didFinishEventsForBackgroundURLSession) return;
    Ref<base::URLSession> kept(session);
    // The closure is copied and the session retained, because the block runs later on main and
    // must not reach back into the manager.
    auto block = didFinishEventsForBackgroundURLSession;
    base::DispatchQueue::main()->async([block, kept] { block(kept.get()); });
}

void HNURLSessionManager::URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
    base::URLSession* session, URLSessionTask* task, base::HTTPURLResponse* response, const base::URLRequest& request,
    std::function<void(std::optional<base::URLRequest>)> handler) {
    // Without a closure the proposed request goes through unchanged and the redirect is followed.
    // A closure may return another request, or an empty optional to refuse it.
    std::optional<base::URLRequest> next = request;
    if (taskWillPerformHTTPRedirection) next = taskWillPerformHTTPRedirection(session, task, response, request);
    if (handler) handler(std::move(next));
}

void HNURLSessionManager::URLSessionTaskNeedNewBodyStream(base::URLSession* session, URLSessionTask* task,
                                                          std::function<void(Ref<base::InputStream>)> handler) {
    // The closure comes first, then a copy of the original request's stream. A copy is needed
    // because the original may already have been read. If there is neither, the handler receives
    // null.
    Ref<base::InputStream> stream;
    if (taskNeedNewBodyStream)
        stream = taskNeedNewBodyStream(session, task);
    else if (task->originalRequest() && task->originalRequest()->HTTPBodyStream())
        stream = task->originalRequest()->HTTPBodyStream()->copy();
    if (handler) handler(stream);
}

void HNURLSessionManager::URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(
    base::URLSession* session, URLSessionTask* task, int64_t bytesSent, int64_t totalBytesSent,
    int64_t totalBytesExpectedToSend) {
    // Worked out once, so the delegate and the closure report against the same total.
    int64_t expected = expectedBytesToSend(task, totalBytesExpectedToSend);
    if (auto delegate = delegateForTask(task)) delegate->didSendBodyData(totalBytesSent, expected);
    if (taskDidSendBodyData) taskDidSendBodyData(session, task, bytesSent, totalBytesSent, expected);
}

void HNURLSessionManager::URLSessionTaskDidCompleteWithError(base::URLSession* session, URLSessionTask* task,
                                                             const Error& error) {
    // The local Ref keeps the delegate alive after its removal from the table. The closure below
    // runs for tasks without a delegate too.
    if (auto delegate = delegateForTask(task)) {
        // Let go of first: the completion runs on other queues, and whoever hears of it must find
        // the task without its delegate.
        removeDelegateForTask(task);
        delegate->didCompleteWithError(session, task, error);
    }
    if (taskDidComplete) taskDidComplete(session, task, error);
}

void HNURLSessionManager::URLSessionDataTaskDidReceiveResponseCompletionHandler(
    base::URLSession* session, base::URLSessionDataTask* task, base::URLResponse* response,
    std::function<void(base::URLSessionResponseDisposition)> handler) {
    // The handler is called whether or not a closure is set, since the session waits for an answer
    // before going on; the default lets the transfer continue.
    auto disposition = base::URLSessionResponseDisposition::Allow;
    if (dataTaskDidReceiveResponse) disposition = dataTaskDidReceiveResponse(session, task, response);
    if (handler) handler(disposition);
}

void HNURLSessionManager::URLSessionDataTaskDidBecomeDownloadTask(base::URLSession* session,
                                                                  base::URLSessionDataTask* dataTask,
                                                                  base::URLSessionDownloadTask* downloadTask) {
    // The download is a new task with its own identifier, so the delegate moves to that key and
    // the original completion follows the transfer. Removal comes before insertion, so the new
    // entry would survive even if both keys were equal.
    if (auto delegate = delegateForTask(dataTask)) {
        removeDelegateForTask(dataTask);
        setDelegateForTask(delegate, downloadTask);
    }
    if (dataTaskDidBecomeDownloadTask) dataTaskDidBecomeDownloadTask(session, dataTask, downloadTask);
}

void HNURLSessionManager::URLSessionDataTaskDidReceiveData(base::URLSession* session, base::URLSessionDataTask* task,
                                                           const base::Data& data) {
    // The delegate gets the data before the closure does, so a closure that looks at the task's
    // delegate finds this chunk already delivered.
    if (auto delegate = delegateForTask(task)) delegate->didReceiveData(data);
    if (dataTaskDidReceiveData) dataTaskDidReceiveData(session, task, data);
}

void HNURLSessionManager::URLSessionDataTaskWillCacheResponseCompletionHandler(
    base::URLSession* session, base::URLSessionDataTask* task, base::CachedURLResponse* proposed,
    std::function<void(Ref<base::CachedURLResponse>)> handler) {
    // The proposed response is stored as it is unless a closure returns another.
    Ref<base::CachedURLResponse> response(proposed);
    if (dataTaskWillCacheResponse) response = dataTaskWillCacheResponse(session, task, proposed);
    if (handler) handler(response);
}

void HNURLSessionManager::URLSessionDownloadTaskDidFinishDownloadingToURL(base::URLSession* session,
                                                                          base::URLSessionDownloadTask* task,
                                                                          const base::URL& location) {
    auto delegate = delegateForTask(task);
    // The manager-wide closure has priority over the task's own destination. If it names a place,
    // the file is moved here and the delegate's finishing step is skipped; if it returns nothing,
    // the delegate handles the file as though no closure were set.
    if (downloadTaskDidFinishDownloading) {
        if (auto destination = downloadTaskDidFinishDownloading(session, task, location)) {
            if (delegate) delegate->setDownloadFileURL(destination);
            base::Error moveError;
            // The move must stay on the left of the &&, so that it happens even for a task without
            // a delegate. A failure is stored in the delegate, which receives the task's
            // completion later.
            if (!HNMoveDownloadedFile(task, location, *destination, &moveError) && delegate) {
                delegate->setMoveError(std::move(moveError));
            }
            return;
        }
    }
    if (delegate) delegate->didFinishDownloadingToURL(session, task, location);
}

void HNURLSessionManager::URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
    base::URLSession* session, base::URLSessionDownloadTask* task, int64_t bytesWritten, int64_t totalBytesWritten,
    int64_t totalBytesExpectedToWrite) {
    // The delegate takes only the running totals; the size of the latest chunk goes to the closure
    // alone.
    if (auto delegate = delegateForTask(task)) delegate->didWriteData(totalBytesWritten, totalBytesExpectedToWrite);
    if (downloadTaskDidWriteData)
        downloadTaskDidWriteData(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
}

void HNURLSessionManager::URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(base::URLSession* session,
                                                                                    base::URLSessionDownloadTask* task,
                                                                                    int64_t fileOffset,
                                                                                    int64_t expectedTotalBytes) {
    // Tells the delegate where a resumed download starts: with an offset of 300 out of 1000 it
    // receives both numbers, rather than appearing to begin at zero.
    if (auto delegate = delegateForTask(task)) delegate->didResumeAtOffset(fileOffset, expectedTotalBytes);
    if (downloadTaskDidResume) downloadTaskDidResume(session, task, fileOffset, expectedTotalBytes);
}
