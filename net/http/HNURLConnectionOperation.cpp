/*
 * Runs one URL request as a queue operation: callers start, pause, resume or cancel it from their
 * own threads, and the transfer runs on one shared run-loop thread. start() moves the state and
 * queues operationDidStart(), which opens the output stream and the connection; the connection's
 * callbacks store the body and end in finish() or failWithError(). Work for the networking thread
 * is queued in the order it was decided. _lock guards the fields and is taken before _handOnLock,
 * which guards that order. Progress is reported on the main queue, and completion blocks go there
 * too unless a queue is set.
 */
#include "net/http/HNURLConnectionOperation.h"

#include <limits>

#include "base/core/NotificationCenter.h"
#include "base/net/URLError.h"
#include "base/text/Format.h"
#include "base/thread/HeldCompletions.h"
#include "base/thread/Locked.h"
#include "base/thread/Once.h"
#include "base/thread/RunLoop.h"
#include "net/http/HNManagerSupport.h"

using base::Error;
using base::Ref;
using base::URLRequest;

namespace {

// A state is announced under the property it turns on, so going from Ready to Executing tells the
// observers of both isReady and isExecuting.
std::string_view keyPathForState(HNOperationState state) {
    switch (state) {
        case HNOperationState::Paused: return "isPaused";
        case HNOperationState::Ready: return base::Operation::kIsReady;
        case HNOperationState::Executing: return base::Operation::kIsExecuting;
        case HNOperationState::Finished: return base::Operation::kIsFinished;
    }
    return "state";
}

// Finished is final, and a paused operation can only go back to Ready. Ready goes straight to
// Finished only when cancelled, which is how an operation cancelled before its start ends. A move
// to the state already held is refused too, so a second finish() announces no key.
bool stateTransitionIsValid(HNOperationState from, HNOperationState to, bool cancelled) {
    switch (from) {
        case HNOperationState::Ready:
            if (to == HNOperationState::Paused || to == HNOperationState::Executing) return true;
            return to == HNOperationState::Finished && cancelled;
        case HNOperationState::Executing:
            return to == HNOperationState::Paused || to == HNOperationState::Finished;
        case HNOperationState::Finished:
            return false;
        case HNOperationState::Paused:
            return to == HNOperationState::Ready;
    }
    return true;
}

// Serves completion blocks whose operation has no group of its own.
base::DispatchGroup* sharedCompletionGroup() {
    static auto& group = *new base::Ref<base::DispatchGroup>(base::make<base::DispatchGroup>());
    return group.get();
}

}  // namespace

// Operations share this thread, so a callback that takes long holds up the other transfers as
// well.
base::Thread* HNURLConnectionOperation::networkRequestThread() {
    static base::OnceToken once;
    static auto& thread = *new base::Ref<base::Thread>;
    base::dispatchOnce(once, [] { thread = base::Thread::detachRunLoopThread("HNNetworking"); });
    return thread.get();
}

HNURLConnectionOperation::HNURLConnectionOperation(URLRequest request)
    : _request(std::move(request)), _securityPolicy(HNSecurityPolicy::defaultPolicy()) {}

// An operation let go before it finished, while paused for instance, may still have its stream
// open.
HNURLConnectionOperation::~HNURLConnectionOperation() {
    if (_outputStream) _outputStream->close();
}

// Waits for a start() that has decided but not yet queued its work, so the work given here lands
// behind it. Callers may hold _lock here; taking _lock while holding _handOnLock could deadlock
// with them.
void HNURLConnectionOperation::performOnNetworkThread(void (HNURLConnectionOperation::*work)()) {
    std::lock_guard<std::mutex> handOn(_handOnLock);
    handOnToNetworkThread(work);
}

// The caller holds _handOnLock. The queued block owns a reference, so the operation lives at least
// until the work has run.
void HNURLConnectionOperation::handOnToNetworkThread(void (HNURLConnectionOperation::*work)()) {
    Ref<HNURLConnectionOperation> self(this);
    networkRequestThread()->performBlock([self, work] { ((*self).*work)(); });
}

void HNURLConnectionOperation::postNotification(std::string_view name) {
    HNPostNotificationOnMain(name, Ref<base::Object>(this));
}

HNOperationState HNURLConnectionOperation::state() const { return _state.load(); }

// A move that is not allowed is dropped silently, so a caller cannot take it for granted.
// Observers told before the store still read the old state, and those told after it the new one.
// The mutex is recursive because callers already hold it and an observer may read the operation
// back.
void HNURLConnectionOperation::setState(HNOperationState state) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    const HNOperationState old = _state.load();
    if (!stateTransitionIsValid(old, state, isCancelled())) return;
    const std::string_view oldKey = keyPathForState(old), newKey = keyPathForState(state);
    willChangeValueForKey(newKey);
    willChangeValueForKey(oldKey);
    _state.store(state);
    didChangeValueForKey(oldKey);
    didChangeValueForKey(newKey);
}

bool HNURLConnectionOperation::isPaused() const { return _state.load() == HNOperationState::Paused; }
// The base class must be ready as well; the Ready state alone does not let the operation start.
bool HNURLConnectionOperation::isReady() const {
    return _state.load() == HNOperationState::Ready && base::Operation::isReady();
}
bool HNURLConnectionOperation::isExecuting() const { return _state.load() == HNOperationState::Executing; }
bool HNURLConnectionOperation::isFinished() const { return _state.load() == HNOperationState::Finished; }

// Cancellation is looked at first: such an operation still goes to the networking thread, so that
// it ends with an error and can leave its queue. One that is neither cancelled nor ready, such as
// a paused one, is left alone.
void HNURLConnectionOperation::start() {
    void (HNURLConnectionOperation::*work)() = nullptr;
    // Declared outside the block so that it outlives _lock and is held until the work is queued.
    std::unique_lock<std::mutex> handOn(_handOnLock, std::defer_lock);
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (isCancelled()) {
            work = &HNURLConnectionOperation::cancelConnection;
        } else if (isReady()) {
            setState(HNOperationState::Executing);
            work = &HNURLConnectionOperation::operationDidStart;
        }
        // Taken before _lock is let go, so that a cancel or pause decided after this start reaches the
        // networking thread after it.
        if (work) handOn.lock();
    }
    // Handed on with _lock let go: the networking thread takes it first thing, and woken while it was
    // still held it would only sleep again.
    if (work) handOnToNetworkThread(work);
}

// Runs on the networking thread, perhaps well after start(), so a pause or cancel that came
// meanwhile is looked for again. A body that loaded whole during a pause needs no new connection
// and goes straight to finish().
void HNURLConnectionOperation::operationDidStart() {
    bool alreadyLoaded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        alreadyLoaded = _loadedWhilePaused && !isCancelled();
        // A pause that came before this ran keeps the request from going out at all: the resume
        // starts the transfer anew, so a connection opened now would only be dropped (after its
        // request, a POST's body too, may already have reached the server).
        if (!isCancelled() && !alreadyLoaded && !connectionIsBeingDropped()) {
            // A body stream already read, by an earlier attempt (stopped by a pause) or by another
            // operation made from the same request, goes from its start again: the transfer sends a fresh copy.
            _connection = base::URLConnection::create(_request, this, false);
            // This is the networking thread's run loop. The connection is scheduled on it before
            // it starts, so that its callbacks come on this thread.
            auto* runLoop = base::RunLoop::current();
            _connection->scheduleInRunLoop(runLoop);
            if (!_outputStream) _outputStream = HNOutputStream::outputStreamToMemory();
            _outputStream->open();
            // Read after the open, and kept from the first attempt on. If the stream began at 1000
            // and a pause left it at 1300, the resumed attempt keeps 1000 and bodyBytesReceived()
            // still counts all 300.
            if (!_outputStartOffset) _outputStartOffset = outputStreamOffset();
            _connection->start();
        }
    }
    postNotification(HNNetworkingOperationDidStartNotification);
    // Called with _lock let go, since finish() hands over the completion block when it has
    // released the lock itself, and an outer hold would make that block wait.
    if (alreadyLoaded) finish();
}

// Results must be stored before this is called, because observers and the completion block may
// read them at once.
void HNURLConnectionOperation::finish() {
    // The queue lets go of a finished operation while the change is announced.
    Ref<HNURLConnectionOperation> self(this);
    {
        // The completion block goes to its worker once _lock is let go, the first thing it takes.
        base::HeldCompletions held;
        std::lock_guard<std::recursive_mutex> lock(_lock);
        // The wrapped completion block holds the operation only weakly, so without this reference
        // the operation could be gone before the block runs. releaseKeepAlive() drops it again. A
        // second finish() must not set it, as no block would come to release it.
        if (!isFinished() && completionBlock()) _keepAlive = Ref<HNURLConnectionOperation>(this);
        setState(HNOperationState::Finished);
    }
    postNotification(HNNetworkingOperationDidFinishNotification);
}

// An executing operation is stopped on the networking thread. One that is still Ready is only
// marked here, and ends when its queue starts it.
void HNURLConnectionOperation::cancel() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (isFinished() || isCancelled()) return;
    base::Operation::cancel();
    if (isExecuting()) {
        performOnNetworkThread(&HNURLConnectionOperation::cancelConnection);
    } else if (isPaused()) {
        // Left paused it would wait for a resume that need never come, its failure never told and
        // its queue holding it: it finishes now with the cancelled error, as a resume would.
        setState(HNOperationState::Ready);
        // Finds the operation cancelled and queues cancelConnection(), behind the pause if that
        // one is still waiting.
        start();
    }
}

// Runs on the networking thread. An operation that finished meanwhile keeps its outcome. A live
// connection is stopped and its failure reported by hand through the usual callback; without a
// connection the error is stored here and the operation finished directly.
void HNURLConnectionOperation::cancelConnection() {
    Ref<base::URLConnection> connection;
    Error error;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (isFinished()) return;
        error = base::makeURLError(base::NSURLErrorCancelled, _request.url());
        connection = _connection;
    }
    if (connection) {
        connection->cancel();
        connectionDidFailWithError(connection, error);
    } else {
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            _error = error;
        }
        finish();
    }
}

// The state turns to Paused at once, while the connection is dropped later on the networking
// thread; _pausesPending covers the time between. A Ready operation has no running transfer to
// stop and only changes its state.
void HNURLConnectionOperation::pause() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (isPaused() || isFinished() || isCancelled()) return;
    if (isExecuting()) {
        ++_pausesPending;
        performOnNetworkThread(&HNURLConnectionOperation::operationDidPause);
        postNotification(HNNetworkingOperationDidFinishNotification);
    }
    setState(HNOperationState::Paused);
}

// Drops the attempt that pause() stopped. Work from a later resume is queued behind this, so the
// connection cleared here is not the new one. When connectionDidPause() returns true the body
// counts as loaded, and the resume finishes with it instead of sending the request again.
void HNURLConnectionOperation::operationDidPause() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_connection) _connection->cancel();
    _connection = nullptr;
    --_pausesPending;
    if (!_loadedWhilePaused && connectionDidPause()) {
        _loadedWhilePaused = true;
        keepLoadedBody();
    }
}

// Called with _lock held, once the body is whole. A memory stream's bytes go to _responseData and
// the stream is let go; a file stream has no contents to give, so it is closed but kept, and
// _responseData stays empty.
void HNURLConnectionOperation::keepLoadedBody() {
    if (!_outputStream) return;
    _responseData = _outputStream->memoryContents();
    _outputStream->close();
    if (_responseData) _outputStream = nullptr;
}

bool HNURLConnectionOperation::connectionIsBeingDropped() const {
    // A resume or a cancel may already have moved the state on while the pause is still queued.
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // A count and not a flag: pause, resume and pause again can queue two drops before the first
    // has run, and the first must not clear the mark of the second.
    return isPaused() || _pausesPending > 0;
}

void HNURLConnectionOperation::resume() {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!isPaused()) return;
    // Must come before start(), which does nothing for an operation that is still paused.
    setState(HNOperationState::Ready);
    start();
}

// Wraps the block so that it runs on the completion queue and counts in the completion group. Both
// are read when the operation completes, so they can still be set after this call.
void HNURLConnectionOperation::setCompletionBlock(base::Block block) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!block) {
        base::Operation::setCompletionBlock(nullptr);
        return;
    }
    // The operation stores the wrapped block, so a strong reference in it would keep the operation
    // alive for good.
    base::Weak<HNURLConnectionOperation> weak(this);
    base::Operation::setCompletionBlock([weak, block = std::move(block)] {
        Ref<HNURLConnectionOperation> self = weak.lock();
        if (!self) return;
        Ref<base::DispatchGroup> group = self->completionGroup();
        Ref<base::DispatchQueue> queue = self->completionQueue();
        base::DispatchGroup* g = group ? group.get() : sharedCompletionGroup();
        // The queued block carries its own strong reference, which is why the keep-alive can be
        // released right after.
        g->async(queue ? queue.get() : base::DispatchQueue::main(), [self, block] { block(); });
        self->releaseKeepAlive();
    });
}

void HNURLConnectionOperation::releaseKeepAlive() {
    // Declared before the guard, so it is destroyed after it. If this is the last reference, the
    // operation's mutex would otherwise be destroyed while locked.
    Ref<HNURLConnectionOperation> released;  // dropped outside the lock
    std::lock_guard<std::recursive_mutex> lock(_lock);
    released = std::move(_keepAlive);
}

// The getters copy under _lock, so a caller keeps a steady value while the networking thread
// stores a new one.
URLRequest HNURLConnectionOperation::request() const { return base::lockedCopy(_lock, _request); }

URLRequest HNURLConnectionOperation::requestForCopy() const {
    URLRequest copy = request();
    // Two operations never share one body stream: each reads it from its start.
    if (auto stream = copy.HTTPBodyStream())
        if (auto fresh = stream->copy()) copy.setHTTPBodyStream(std::move(fresh));
    return copy;
}

void HNURLConnectionOperation::setRequest(URLRequest request) {
    base::lockedAssign(_lock, _request, std::move(request));
}

Ref<base::URLResponse> HNURLConnectionOperation::response() const { return base::lockedCopy(_lock, _response); }

Error HNURLConnectionOperation::error() const { return base::lockedCopy(_lock, _error); }

std::optional<base::Data> HNURLConnectionOperation::responseData() const {
    return base::lockedCopy(_lock, _responseData);
}

// Worked out at the first call after a response and then kept. Zero means not known yet and is
// what a caller gets before a response; a missing or unknown charset name falls back to UTF-8.
HNStringEncoding HNURLConnectionOperation::responseStringEncoding() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!_responseStringEncoding && _response) {
        HNStringEncoding encoding = HNUTF8StringEncoding;
        if (const auto& name = _response->textEncodingName())
            if (auto named = HNStringEncodingFromIANAName(*name)) encoding = named;
        _responseStringEncoding = encoding;
    }
    return _responseStringEncoding;
}

// Decoded on demand once both response and body are there, and then kept. A body that is not valid
// in the encoding gives an empty result and is tried again at the next call.
std::optional<std::string> HNURLConnectionOperation::responseString() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!_responseString && _response && _responseData)
        _responseString = HNDecodeString(
            std::string_view(reinterpret_cast<const char*>(_responseData->data()), _responseData->size()),
            responseStringEncoding());
    return _responseString;
}

// Grows on the main queue, so it can lag behind the bytes already stored.
int64_t HNURLConnectionOperation::totalBytesRead() const { return _totalBytesRead.load(); }

Ref<base::InputStream> HNURLConnectionOperation::inputStream() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _request.HTTPBodyStream();
}

void HNURLConnectionOperation::setInputStream(Ref<base::InputStream> stream) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    URLRequest copy = _request;
    copy.setHTTPBodyStream(std::move(stream));
    _request = std::move(copy);
}

// Makes a memory stream when none is set, even though the getter is const. The new stream is not
// opened here; operationDidStart() does that.
Ref<HNOutputStream> HNURLConnectionOperation::outputStream() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!_outputStream) _outputStream = HNOutputStream::outputStreamToMemory();
    return _outputStream;
}

void HNURLConnectionOperation::setOutputStream(Ref<HNOutputStream> stream) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    // Setting the stream already held must not close it.
    if (stream.get() == _outputStream.get()) return;
    if (_outputStream) _outputStream->close();
    _outputStream = std::move(stream);
}

// A file stream answers with its offset and a memory stream with its size, so both give the place
// where the next byte goes.
uint64_t HNURLConnectionOperation::outputStreamOffset() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (!_outputStream) return 0;
    if (auto offset = _outputStream->fileOffset()) return *offset;
    if (auto contents = _outputStream->memoryContents()) return contents->size();
    return 0;
}

// Counts only what this operation added: a stream that began at 1000 and stands at 1250 gives 250.
uint64_t HNURLConnectionOperation::bodyBytesReceived() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return outputStreamOffset() - _outputStartOffset.value_or(0);
}

// Takes the stream back to where this operation's body began, so that the body can be received
// anew. When the stream cannot be cut the counters stay as they were.
bool HNURLConnectionOperation::discardReceivedBody() {
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (!_outputStream || !_outputStream->truncateToLength(_outputStartOffset.value_or(0))) return false;
        _bytesBeforeResponse = 0;
    }
    _bytesReceived = 0;
    // After the additions already queued, before those of the new body.
    Ref<HNURLConnectionOperation> self(this);
    base::DispatchQueue::main()->async([self] { self->_totalBytesRead.store(0); });
    return true;
}

bool HNURLConnectionOperation::shouldUseCredentialStorage() const {
    return base::lockedCopy(_lock, _shouldUseCredentialStorage);
}
void HNURLConnectionOperation::setShouldUseCredentialStorage(bool on) {
    base::lockedAssign(_lock, _shouldUseCredentialStorage, on);
}
Ref<base::URLCredential> HNURLConnectionOperation::credential() const { return base::lockedCopy(_lock, _credential); }
void HNURLConnectionOperation::setCredential(Ref<base::URLCredential> credential) {
    base::lockedAssign(_lock, _credential, std::move(credential));
}
Ref<HNSecurityPolicy> HNURLConnectionOperation::securityPolicy() const {
    return base::lockedCopy(_lock, _securityPolicy);
}
void HNURLConnectionOperation::setSecurityPolicy(Ref<HNSecurityPolicy> policy) {
    base::lockedAssign(_lock, _securityPolicy, std::move(policy));
}
Ref<base::DispatchQueue> HNURLConnectionOperation::completionQueue() const {
    return base::lockedCopy(_lock, _completionQueue);
}
void HNURLConnectionOperation::setCompletionQueue(Ref<base::DispatchQueue> queue) {
    base::lockedAssign(_lock, _completionQueue, std::move(queue));
}
Ref<base::DispatchGroup> HNURLConnectionOperation::completionGroup() const {
    return base::lockedCopy(_lock, _completionGroup);
}
void HNURLConnectionOperation::setCompletionGroup(Ref<base::DispatchGroup> group) {
    base::lockedAssign(_lock, _completionGroup, std::move(group));
}
base::Value HNURLConnectionOperation::userInfo() const { return base::lockedCopy(_lock, _userInfo); }
void HNURLConnectionOperation::setUserInfo(base::Value info) { base::lockedAssign(_lock, _userInfo, std::move(info)); }
void HNURLConnectionOperation::setUploadProgressBlock(ProgressBlock block) {
    base::lockedAssign(_lock, _uploadProgress, std::move(block));
}
void HNURLConnectionOperation::setDownloadProgressBlock(ProgressBlock block) {
    base::lockedAssign(_lock, _downloadProgress, std::move(block));
}
void HNURLConnectionOperation::setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallengeBlock block) {
    base::lockedAssign(_lock, _authenticationChallenge, std::move(block));
}
void HNURLConnectionOperation::setCacheResponseBlock(CacheResponseBlock block) {
    base::lockedAssign(_lock, _cacheResponse, std::move(block));
}
void HNURLConnectionOperation::setRedirectResponseBlock(RedirectResponseBlock block) {
    base::lockedAssign(_lock, _redirectResponse, std::move(block));
}

// The settings are copied under _lock and used without it, since the caller's block may take long
// or wait for another thread that needs the operation. A block that is set answers each challenge
// itself, server trust included, and the security policy is then not asked.
void HNURLConnectionOperation::connectionWillSendRequestForAuthenticationChallenge(
    base::URLConnection* connection, base::URLAuthenticationChallenge* challenge) {
    AuthenticationChallengeBlock block;
    Ref<HNSecurityPolicy> policy;
    Ref<base::URLCredential> credential;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        block = _authenticationChallenge;
        policy = _securityPolicy;
        credential = _credential;
    }
    if (block) {
        block(connection, challenge);
        return;
    }
    const auto& space = challenge->protectionSpace();
    if (space.authenticationMethod == base::URLAuthenticationMethodServerTrust) {
        // Without a policy the challenge is cancelled, just as when the policy rejects the trust
        // for this host.
        if (policy && policy->evaluateServerTrust(space.serverTrust, space.host))
            challenge->useCredential(base::URLCredential::forTrust(space.serverTrust));
        else
            challenge->cancel();
        return;
    }
    // The credential is offered once; after a failure the same one would most likely be refused
    // again, so the connection goes on without it.
    if (challenge->previousFailureCount() == 0 && credential)
        challenge->useCredential(credential);
    else
        challenge->continueWithoutCredential();
}

bool HNURLConnectionOperation::connectionShouldUseCredentialStorage(base::URLConnection*) {
    return shouldUseCredentialStorage();
}

std::optional<URLRequest> HNURLConnectionOperation::connectionWillSendRequestRedirectResponse(
    base::URLConnection* connection, const URLRequest& request, base::HTTPURLResponse* redirectResponse) {
    RedirectResponseBlock block;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        block = _redirectResponse;
    }
    // Without a block the redirect is followed with the request the connection proposes.
    return block ? block(connection, request, redirectResponse) : std::optional<URLRequest>(request);
}

void HNURLConnectionOperation::connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(
    base::URLConnection*, int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) {
    ProgressBlock block;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        block = _uploadProgress;
    }
    if (!block) return;
    // The counts are captured by value, since more of the body may be sent before the main queue
    // gets to the block.
    base::DispatchQueue::main()->async([block, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite] {
        block(static_cast<uint64_t>(bytesWritten), totalBytesWritten, totalBytesExpectedToWrite);
    });
}

void HNURLConnectionOperation::connectionDidReceiveResponse(base::URLConnection*, base::URLResponse* response) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _response = Ref<base::URLResponse>(response);
    // A resumed transfer's response announces only the rest: the body's bytes stored before it count too.
    _bytesBeforeResponse = bodyBytesReceived();
}

// Checks the size limit, stores the bytes and then reports progress. A failure at either of the
// first two steps stops the connection and ends the operation, and no progress is reported for
// that piece.
void HNURLConnectionOperation::connectionDidReceiveData(base::URLConnection* connection, const base::Data& data) {
    // Counted before the write, so the piece that passes the limit is not stored: with a maximum
    // of 1000 and 800 received, 300 more make 1100 and the operation fails. A maximum of 0 sets no
    // limit.
    _bytesReceived += data.size();
    if (const size_t maximum = _maximumResponseBytes.load(); maximum != 0 && _bytesReceived > maximum) {
        connection->cancel();
        connectionDidFailWithError(connection,
                                   base::makeURLError(base::NSURLErrorDataLengthExceedsMaximum, request().url()));
        return;
    }
    Ref<HNOutputStream> stream = outputStream();
    size_t written = 0;
    // A write may take less than it was offered: if 200 of 500 bytes are taken, the next call
    // starts at 200 with 300 left.
    while (written < data.size()) {
        const ssize_t n = stream->write(data.data() + written, data.size() - written);
        if (n < 0) {
            // A body that cannot be stored is a failure, never a shorter body reported as success.
            Error streamError = stream->streamError();
            if (!streamError) streamError = base::makeURLError(base::NSURLErrorCannotWriteToFile, request().url());
            connection->cancel();
            connectionDidFailWithError(connection, streamError);
            return;
        }
        written += static_cast<size_t>(n);
    }
    ProgressBlock block;
    int64_t expected;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        block = _downloadProgress;
        // A resumed transfer that had 400 bytes and announces 600 more expects 1000. The check
        // below subtracts from the maximum instead of adding, because the signed sum itself could
        // overflow.
        expected = _response ? _response->expectedContentLength() : base::kURLResponseUnknownLength;
        // The server's length with the bytes before it: no length at all when the sum passes any 64-bit count.
        if (expected >= 0)
            expected = _bytesBeforeResponse > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - expected)
                           ? base::kURLResponseUnknownLength
                           : expected + static_cast<int64_t>(_bytesBeforeResponse);
    }
    Ref<HNURLConnectionOperation> self(this);
    const uint64_t length = data.size();
    base::DispatchQueue::main()->async([self, block, length, expected] {
        // fetch_add() returns the value before the addition, so the length is added once more: 100
        // read and 50 new report 150. Adding on the main queue keeps the total in step with the
        // blocks called there.
        const int64_t total = self->_totalBytesRead.fetch_add(static_cast<int64_t>(length)) + static_cast<int64_t>(length);
        if (block) block(length, total, expected);
    });
}

// A block that is set decides alone, even for a cancelled operation; without one, a cancelled
// operation returns no response to cache.
Ref<base::CachedURLResponse> HNURLConnectionOperation::connectionWillCacheResponse(base::URLConnection* connection,
                                                                                  base::CachedURLResponse* cachedResponse) {
    CacheResponseBlock block;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        block = _cacheResponse;
    }
    if (block) return block(connection, cachedResponse);
    if (isCancelled()) return nullptr;
    return Ref<base::CachedURLResponse>(cachedResponse);
}

// The body is put in place before finish(), so whoever hears of the finish finds it there.
void HNURLConnectionOperation::connectionDidFinishLoading(base::URLConnection* connection) {
    // A stream that failed to open took no byte: with an empty body nothing else would tell that
    // the body was never stored.
    if (Error streamError = outputStream()->streamError()) return connectionDidFailWithError(connection, streamError);
    bool paused = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        // Loaded whole after pause() but before the pause stopped the connection: paused operations
        // do not finish, so the resume finishes it with this body instead of asking again.
        paused = connectionIsBeingDropped();
        if (paused) _loadedWhilePaused = true;
        keepLoadedBody();
        _connection = nullptr;
    }
    if (!paused) finish();
}

void HNURLConnectionOperation::connectionDidFailWithError(base::URLConnection*, const Error& error) {
    failWithError(error);
}

// Failures of the connection, the size limit and the stream end here, as does a cancel with a live
// connection. An operation already finished is left alone, so the first outcome stands. A memory
// stream is dropped with its partial body, while a file stream is closed but kept.
void HNURLConnectionOperation::failWithError(Error error) {
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        // A connection that ends after pause() but before the pause stopped it belongs to the
        // dropped attempt: resume() starts a new one, whose outcome alone is the operation's.
        if (isFinished() || connectionIsBeingDropped()) return;
        _error = std::move(error);
        if (_outputStream) {
            _outputStream->close();
            if (_outputStream->memoryContents()) _outputStream = nullptr;
        }
        _connection = nullptr;
    }
    finish();
}

// Wraps each operation's completion and adds one operation that depends on them all; the caller
// queues the returned list. The batch completion waits for the group and not just for that last
// operation, because an operation counts as finished before its completion block has run.
std::vector<Ref<base::Operation>> HNURLConnectionOperation::batchOfRequestOperations(
    const std::vector<Ref<HNURLConnectionOperation>>& operations, std::function<void(size_t, size_t)> progress,
    std::function<void(const std::vector<Ref<HNURLConnectionOperation>>&)> completion) {
    // An empty batch still calls its completion, with an empty list on the main queue; progress is
    // not called.
    if (operations.empty()) {
        auto done = base::BlockOperation::blockOperationWithBlock([completion] {
            base::DispatchQueue::main()->async([completion] {
                if (completion) completion({});
            });
        });
        return {done};
    }
    auto group = base::make<base::DispatchGroup>();
    auto batchedOperation = base::BlockOperation::blockOperationWithBlock([group, operations, completion] {
        group->notify(base::DispatchQueue::main(), [operations, completion] {
            if (completion) completion(operations);
        });
    });
    auto finishedCount = std::make_shared<std::atomic<size_t>>(0);
    const size_t total = operations.size();
    for (const auto& operation : operations) {
        // The operation's own wrapped block reads the group when it runs, so it is counted in this
        // group too and holds back the batch completion.
        operation->setCompletionGroup(group);
        base::Block original = operation->completionBlock();
        base::Weak<HNURLConnectionOperation> weak(operation.get());
        // Balanced by the leave below. Without it the group could be empty between an operation's
        // finish and its completion block, and the batch would report too early. The block is then
        // set through the base class so that it is not wrapped a second time, which is why it
        // releases the keep-alive itself.
        group->enter();
        // Replaces the wrapped completion: the earlier one runs first, then the count, then the leave.
        operation->base::Operation::setCompletionBlock([weak, group, original, progress, finishedCount, total] {
            // May be null if the operation is gone. The count and the leave go ahead all the same,
            // or the group would never empty.
            Ref<HNURLConnectionOperation> self = weak.lock();
            Ref<base::DispatchQueue> queue = self ? self->completionQueue() : nullptr;
            group->async(queue ? queue.get() : base::DispatchQueue::main(), [self, group, original, progress, finishedCount, total] {
                if (original) original();
                // Completion queues may differ between operations, so the shared count is atomic
                // and each completion gets its own number: the second of three reports 2 of 3.
                const size_t finished = finishedCount->fetch_add(1) + 1;
                if (progress) progress(finished, total);
                if (self) self->releaseKeepAlive();
                group->leave();
            });
        });
        batchedOperation->addDependency(operation.get());
    }
    std::vector<Ref<base::Operation>> all(operations.begin(), operations.end());
    all.push_back(batchedOperation);
    return all;
}

// The new operation takes the request and the settings below. Response, error, received body,
// output stream and completion block are not carried over.
Ref<HNURLConnectionOperation> HNURLConnectionOperation::copy() const {
    auto other = base::make<HNURLConnectionOperation>(requestForCopy());
    copyConfigurationTo(*other);
    return other;
}

void HNURLConnectionOperation::copyConfigurationTo(HNURLConnectionOperation& other) const {
    // scoped_lock takes both mutexes with deadlock avoidance, so two operations copying to each
    // other at the same time cannot block one another.
    std::scoped_lock lock(_lock, other._lock);
    other._uploadProgress = _uploadProgress;
    other._downloadProgress = _downloadProgress;
    other._authenticationChallenge = _authenticationChallenge;
    other._cacheResponse = _cacheResponse;
    other._redirectResponse = _redirectResponse;
    other._completionQueue = _completionQueue;
    other._completionGroup = _completionGroup;
    other._maximumResponseBytes.store(_maximumResponseBytes.load());
    // A copy is often a retry: it trusts the servers this operation trusts, its pins included.
    other._securityPolicy = _securityPolicy;
}

std::string HNURLConnectionOperation::description() const {
    // Held for the whole line, so that the request and response shown belong to the same moment.
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return base::checkedFormat("<%s: %p, state: %s, cancelled: %s request: %s, response: %s>", className().c_str(),
                               static_cast<const void*>(this), std::string(keyPathForState(_state.load())).c_str(),
                               isCancelled() ? "YES" : "NO", _request.description().c_str(),
                               _response ? _response->description().c_str() : "(null)");
}
