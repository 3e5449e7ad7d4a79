/*
 * Lets callers who ask for the same URL share one queued operation and hands its answers back to
 * each of them. downloadImageWithURL goes through addProgressCallback, which records the caller in
 * _URLCallbacks inside a barrier and builds an operation only when no usable one serves the URL.
 * The operation's blocks hold the downloader weakly and carry the URL key and the download number;
 * at each event they look the callers up again, so a late answer of a replaced download finds
 * nobody. The table and its counters belong to _barrierQueue, the headers, credentials, factory
 * and filter to _mutex. Progress and completion blocks run with neither held.
 */
#include "net/webimage/WIWebImageDownloader.h"

#include "base/net/URLError.h"
#include "base/thread/Once.h"

using base::Ref;

WIWebImageDownloader* WIWebImageDownloader::sharedDownloader() {
    static base::OnceToken once;
    static WIWebImageDownloader* instance = nullptr;
    base::dispatchOnce(once, [] { instance = base::make<WIWebImageDownloader>().detach(); });
    return instance;
}

WIWebImageDownloader::WIWebImageDownloader()
    : _downloadQueue(base::make<base::OperationQueue>()),
      _barrierQueue(base::DispatchQueue::create("com.darir.WIWebImageDownloaderBarrierQueue",
                                                base::DispatchQueue::Kind::Concurrent)),
      _HTTPHeaders({{"Accept", "image/*;q=0.8"}}) {
    _downloadQueue->setMaxConcurrentOperationCount(6);
}

// The operations' blocks hold this object weakly, so whatever they report from here on returns
// early and reaches no caller.
WIWebImageDownloader::~WIWebImageDownloader() { _downloadQueue->cancelAllOperations(); }

void WIWebImageDownloader::setValue(std::optional<std::string> value, std::string_view field) {
    std::lock_guard<std::mutex> lock(_mutex);
    _HTTPHeaders.set(field, std::move(value));
}

std::optional<std::string> WIWebImageDownloader::valueForHTTPHeaderField(std::string_view field) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _HTTPHeaders.value(field);
}

base::HTTPHeaders WIWebImageDownloader::HTTPHeaders() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _HTTPHeaders;
}

void WIWebImageDownloader::setOperationClass(WIWebImageDownloaderOperationFactory factory) {
    std::lock_guard<std::mutex> lock(_mutex);
    _operationClass = std::move(factory);
}

void WIWebImageDownloader::setUsername(std::optional<std::string> user) {
    std::lock_guard<std::mutex> lock(_mutex);
    _username = std::move(user);
}

void WIWebImageDownloader::setPassword(std::optional<std::string> password) {
    std::lock_guard<std::mutex> lock(_mutex);
    _password = std::move(password);
}

void WIWebImageDownloader::setHeadersFilter(WIWebImageDownloaderHeadersFilterBlock filter) {
    std::lock_guard<std::mutex> lock(_mutex);
    _headersFilter = std::move(filter);
}

// Must run on _barrierQueue. The blocks are copied so that they can be called after the queue is
// left. If the entry now belongs to download 8, a late event of download 7 gets an empty list.
std::vector<WIWebImageDownloader::Callbacks> WIWebImageDownloader::callbacksForURL(const std::string& url,
                                                                                   uint64_t download) const {
    const auto it = _URLCallbacks.find(url);
    if (it == _URLCallbacks.end() || it->second.download != download) return {};
    return it->second.callbacks;
}

void WIWebImageDownloader::endCancelledEntry(std::map<std::string, URLEntry>::iterator it) {
    std::vector<Callbacks> waiting;
    // With callers 4 (the creator), 5 and 6 waiting, 5 and 6 are answered. If 4 has already left
    // through cancel(ticket), nobody is skipped.
    for (auto& c : it->second.callbacks)
        if (c.caller != it->second.creator && c.completed) waiting.push_back(std::move(c));
    // Copied before the erase, which destroys the node that holds the key.
    const std::string url = it->first;
    _URLCallbacks.erase(it);
    if (waiting.empty()) return;
    // Not from inside the barrier: a caller may wait for a thread that is itself waiting to register.
    base::DispatchQueue::globalQueue()->async([waiting = std::move(waiting), url] {
        const base::Error cancelled = base::makeURLError(base::NSURLErrorCancelled, base::URL::fromString(url));
        for (const auto& c : waiting) c.completed(nullptr, nullptr, cancelled, true);
    });
}

void WIWebImageDownloader::addProgressCallback(WIWebImageDownloaderProgressBlock progress,
                                               WIWebImageDownloaderCompletedBlock completed,
                                               const std::optional<base::URL>& url,
                                               const std::function<Ref<WIWebImageDownloaderOperation>()>& create,
                                               WIWebImageDownloadTicket* ticket) {
    if (!url) {
        if (ticket) *ticket = {};
        if (completed) completed(nullptr, nullptr, base::Error(), false);
        return;
    }
    // The barrier is waited for, so the captured references stay valid and the ticket is filled in
    // before this method returns. create runs inside it and must not wait on _barrierQueue itself.
    _barrierQueue->syncBarrier([&] {
        const std::string key = url->absoluteString();
        // An unknown URL gets a fresh entry here. No entry keeps an empty list once its barrier
        // ends, so an empty list means it was just made.
        URLEntry* entry = &_URLCallbacks[key];
        bool first = entry->callbacks.empty();
        if (!first) {
            const auto serving = entry->operation.lock();
            // An operation that is gone, finished or asked to cancel can't serve a newcomer. The
            // request flag is raised before the cancel is carried out on the download's thread, so
            // nobody joins in between.
            first = !serving || serving->isCancelRequested() || serving->isFinished();
            // Those who waited on the cancelled download are answered before a new one takes its place.
            if (first) {
                endCancelledEntry(_URLCallbacks.find(key));
                // The old entry was erased, so the pointer to it is dead and has to be fetched
                // again.
                entry = &_URLCallbacks[key];
            }
        }
        // Counting starts at 1, which leaves 0 free for a ticket without a place.
        const uint64_t caller = ++_lastCaller;
        if (ticket) *ticket = {key, caller};
        entry->callbacks.push_back({std::move(progress), std::move(completed), caller});
        if (first) {
            entry->creator = caller;
            // Numbered before create runs, because create reads _lastDownload for its blocks. If
            // the last number was 2, both the entry and the blocks get 3.
            entry->download = ++_lastDownload;
            // The operation may start at once; its callbacks wait for this barrier to see it here.
            entry->operation = create();
        }
    });
}

void WIWebImageDownloader::cancel(const WIWebImageDownloadTicket& ticket) {
    Ref<WIWebImageDownloaderOperation> unwanted;
    _barrierQueue->syncBarrier([&] {
        const auto it = _URLCallbacks.find(ticket.url);
        if (it == _URLCallbacks.end()) return;
        // Caller numbers are not reused, so a ticket used twice, or after its download ended,
        // removes nothing and stops here.
        if (!std::erase_if(it->second.callbacks, [&](const Callbacks& c) { return c.caller == ticket.caller; })) return;
        if (!it->second.callbacks.empty()) return;  // the others still want the image
        unwanted = it->second.operation.lock();
        // Erased before the operation is cancelled, so its cancel block finds no entry of its own
        // and answers nobody.
        _URLCallbacks.erase(it);
    });
    // Done after the barrier, since cancel takes the operation's own lock and runs its cancel
    // block. The reference taken inside keeps the operation alive until here.
    if (unwanted) unwanted->cancel();
}

// The block passed on runs before addProgressCallback returns, or not at all; in the latter case
// operation stays null. A caller who joins has no say in options, as the request was built from
// those of the first.
Ref<WIWebImageDownloaderOperation> WIWebImageDownloader::downloadImageWithURL(const std::optional<base::URL>& url,
                                                                              unsigned options,
                                                                              WIWebImageDownloaderProgressBlock progress,
                                                                              WIWebImageDownloaderCompletedBlock completed,
                                                                              WIWebImageDownloadTicket* ticket) {
    Ref<WIWebImageDownloaderOperation> operation;
    base::Weak<WIWebImageDownloader> weakSelf(this);
    addProgressCallback(std::move(progress), std::move(completed), url, [&]() -> Ref<WIWebImageDownloaderOperation> {
        double timeout = _downloadTimeout;
        if (timeout == 0.0) timeout = 15.0;
        const std::string key = url->absoluteString();

        // The platform URL cache answers only when the caller asks for it.
        base::URLRequest request(*url,
                                 (options & WIWebImageDownloadUseURLCache)
                                     ? base::URLRequestCachePolicy::UseProtocolCachePolicy
                                     : base::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                                 timeout);
        request.setHTTPShouldHandleCookies(options & WIWebImageDownloadHandleCookies);
        request.setHTTPShouldUsePipelining(true);
        WIWebImageDownloaderOperationFactory factory;
        WIWebImageDownloaderHeadersFilterBlock filter;
        base::HTTPHeaders headers;
        std::optional<std::string> user, password;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            filter = _headersFilter;
            headers = _HTTPHeaders;
            factory = _operationClass;
            user = _username;
            password = _password;
        }
        // Outside the lock: the filter may ask this downloader for its headers.
        request.setAllHTTPHeaderFields(filter ? filter(*url, headers) : headers);
        // _mutex is free here, but the barrier is still held: neither the factory nor the filter
        // may start or cancel a download on this downloader, as that would wait for the same
        // barrier.
        operation = factory ? factory() : base::make<WIWebImageDownloaderOperation>();
        const uint64_t id = _lastDownload;  // numbered by addProgressCallback, inside the same barrier
        operation->initWithRequest(
            request, options,
            [weakSelf, key, id](int64_t received, int64_t expected) {
                auto self = weakSelf.lock();
                if (!self) return;
                std::vector<Callbacks> callbacks;
                // Reading needs no barrier. The callers' blocks then run off the queue, so they
                // may themselves cancel or start a download.
                self->_barrierQueue->sync([&] { callbacks = self->callbacksForURL(key, id); });
                for (const auto& c : callbacks)
                    if (c.progress) c.progress(received, expected);
            },
            [weakSelf, key, id](Ref<host::Picture> image, const base::Data* data, const base::Error& error,
                                bool finished) {
                auto self = weakSelf.lock();
                if (!self) return;
                std::vector<Callbacks> callbacks;
                // Lookup and removal share one barrier, so a caller who arrives later starts a new
                // download instead of joining one that has already answered.
                self->_barrierQueue->syncBarrier([&] {
                    callbacks = self->callbacksForURL(key, id);
                    // A list with callers in it proves that the entry is still this download's, so
                    // the erase can't hit a newer one. Partial images come with finished false and
                    // leave the entry in place.
                    if (finished && !callbacks.empty()) self->_URLCallbacks.erase(key);
                });
                for (const auto& c : callbacks)
                    if (c.completed) c.completed(image, data, error, finished);
            },
            [weakSelf, key, id] {
                auto self = weakSelf.lock();
                if (!self) return;
                // Queued and not waited for, because the operation calls this block with its own
                // lock held. If a new caller got to the entry first, the number no longer matches
                // and nothing is done twice.
                self->_barrierQueue->asyncBarrier([self, key, id] {
                    const auto it = self->_URLCallbacks.find(key);
                    if (it != self->_URLCallbacks.end() && it->second.download == id) self->endCancelledEntry(it);
                });
            });
        operation->setShouldDecompressImages(_shouldDecompressImages);
        operation->setMaximumBytes(_maximumImageBytes);
        // A user name without a password, or the reverse, sets no credential.
        if (user && password)
            operation->setCredential(
                base::URLCredential::withUser(*user, *password, base::URLCredentialPersistence::ForSession));
        // High priority wins when both options are set.
        if (options & WIWebImageDownloadHighPriority) operation->setQueuePriority(base::Operation::QueuePriorityHigh);
        else if (options & WIWebImageDownloadLowPriority) operation->setQueuePriority(base::Operation::QueuePriorityLow);

        // In LIFO order the newest download must start before the one added just before it.
        if (_executionOrder == WIWebImageDownloadOrderLIFO) {
            // The older operation waits for the newer one. With A, B and C added while none has
            // started, A depends on B and B on C, so they run C, B, A.
            if (auto last = _lastAddedOperation.lock()) last->addDependency(operation.get());
            _lastAddedOperation = operation;
        }
        // Queued last: the operation may start on another thread at once, so its blocks, limits
        // and credential must be in place by now.
        _downloadQueue->addOperation(operation.get());
        return operation;
    }, ticket);
    return operation;
}
