#include "net/webimage/WIWebImageDownloader.h"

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

std::vector<WIWebImageDownloader::Callbacks> WIWebImageDownloader::callbacksForURL(const std::string& url,
                                                                                   const void* operation) const {
    const auto it = _URLCallbacks.find(url);
    if (it == _URLCallbacks.end() || it->second.operationId != operation) return {};
    return it->second.callbacks;
}

void WIWebImageDownloader::addProgressCallback(WIWebImageDownloaderProgressBlock progress,
                                               WIWebImageDownloaderCompletedBlock completed,
                                               const std::optional<base::URL>& url,
                                               const std::function<Ref<WIWebImageDownloaderOperation>()>& create) {
    if (!url) {
        if (completed) completed(nullptr, nullptr, base::Error(), false);
        return;
    }
    _barrierQueue->syncBarrier([&] {
        URLEntry& entry = _URLCallbacks[url->absoluteString()];
        bool first = entry.callbacks.empty();
        if (!first) {
            const auto serving = entry.operation.lock();
            first = !serving || serving->isCancelRequested() || serving->isFinished();
        }
        if (first) entry = URLEntry();
        entry.callbacks.push_back({std::move(progress), std::move(completed)});
        if (first) {
            // The operation may start at once; its callbacks wait for this barrier to see it here.
            auto operation = create();
            entry.operation = operation;
            entry.operationId = operation.get();
        }
    });
}

Ref<WIWebImageDownloaderOperation> WIWebImageDownloader::downloadImageWithURL(const std::optional<base::URL>& url,
                                                                              unsigned options,
                                                                              WIWebImageDownloaderProgressBlock progress,
                                                                              WIWebImageDownloaderCompletedBlock completed) {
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
        std::optional<std::string> user, password;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            request.setAllHTTPHeaderFields(_headersFilter ? _headersFilter(*url, _HTTPHeaders) : _HTTPHeaders);
            factory = _operationClass;
            user = _username;
            password = _password;
        }
        operation = factory ? factory() : base::make<WIWebImageDownloaderOperation>();
        const void* id = operation.get();
        operation->initWithRequest(
            request, options,
            [weakSelf, key, id](int64_t received, int64_t expected) {
                auto self = weakSelf.lock();
                if (!self) return;
                std::vector<Callbacks> callbacks;
                self->_barrierQueue->sync([&] { callbacks = self->callbacksForURL(key, id); });
                for (const auto& c : callbacks)
                    if (c.progress) c.progress(received, expected);
            },
            [weakSelf, key, id](Ref<host::Picture> image, const base::Data* data, const base::Error& error,
                                bool finished) {
                auto self = weakSelf.lock();
                if (!self) return;
                std::vector<Callbacks> callbacks;
                self->_barrierQueue->syncBarrier([&] {
                    callbacks = self->callbacksForURL(key, id);
                    if (finished && !callbacks.empty()) self->_URLCallbacks.erase(key);
                });
                for (const auto& c : callbacks)
                    if (c.completed) c.completed(image, data, error, finished);
            },
            [weakSelf, key, id] {
                auto self = weakSelf.lock();
                if (!self) return;
                self->_barrierQueue->asyncBarrier([self, key, id] {
                    const auto it = self->_URLCallbacks.find(key);
                    if (it != self->_URLCallbacks.end() && it->second.operationId == id) self->_URLCallbacks.erase(it);
                });
            });
        operation->setShouldDecompressImages(_shouldDecompressImages);
        operation->setMaximumBytes(_maximumImageBytes);
        if (user && password)
            operation->setCredential(
                base::URLCredential::withUser(*user, *password, base::URLCredentialPersistence::ForSession));
        if (options & WIWebImageDownloadHighPriority) operation->setQueuePriority(base::Operation::QueuePriorityHigh);
        else if (options & WIWebImageDownloadLowPriority) operation->setQueuePriority(base::Operation::QueuePriorityLow);

        // In LIFO order the newest download must start before the one added just before it.
        if (_executionOrder == WIWebImageDownloadOrderLIFO) {
            if (auto last = _lastAddedOperation.lock()) last->addDependency(operation.get());
            _lastAddedOperation = operation;
        }
        _downloadQueue->addOperation(operation.get());
        return operation;
    });
    return operation;
}
