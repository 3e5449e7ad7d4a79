/*
 * Runs one list at a time: prefetchURLs starts a first batch, and each final answer then counts
 * itself, reports, and either queues the next address or ends the list through finishList.
 * _requestedCount doubles as the index of the next address, so a list starts in order. Callbacks
 * and queued steps carry the _generation they began under and do nothing once cancelPrefetching
 * has moved it on.
 */
#include "net/webimage/WIWebImagePrefetcher.h"

#include "base/thread/Once.h"
#include "base/value/Date.h"

using base::Ref;

WIWebImagePrefetcher* WIWebImagePrefetcher::sharedImagePrefetcher() {
    static base::OnceToken once;
    static WIWebImagePrefetcher* instance = nullptr;
    base::dispatchOnce(once, [] { instance = base::make<WIWebImagePrefetcher>().detach(); });
    return instance;
}

WIWebImagePrefetcher::WIWebImagePrefetcher()
    : _manager(base::make<WIWebImageManager>()), _prefetcherQueue(base::DispatchQueue::main()) {
    setMaxConcurrentDownloads(3);
}

void WIWebImagePrefetcher::setDelegate(WIWebImagePrefetcherDelegate* delegate) {
    _delegate = delegate;
    _delegateObject = dynamic_cast<base::Object*>(delegate);
}

WIWebImagePrefetcherDelegate* WIWebImagePrefetcher::delegate() const {
    // A weak reference that was set but has expired means the delegate was a base::Object and is
    // gone; one never set means the raw pointer is borrowed and returned as it is.
    if (_delegateObject.unsafeGet() && _delegateObject.expired()) return nullptr;
    return _delegate;
}

void WIWebImagePrefetcher::prefetchURLs(std::vector<base::URL> urls, WIWebImagePrefetcherProgressBlock progress,
                                        WIWebImagePrefetcherCompletionBlock completion) {
    cancelPrefetching();
    _startedTime = base::Date::now().timeIntervalSince1970();
    _prefetchURLs = std::move(urls);
    _completionBlock = std::move(completion);
    _progressBlock = std::move(progress);
    // Neither the progress block nor the delegate hears of an empty list; the completion alone
    // runs, before this call returns.
    if (_prefetchURLs.empty()) {
        finishList(false);
        return;
    }
    const size_t count = _prefetchURLs.size();
    // A downloader without a limit of its own (a negative one) takes the whole list at once.
    const long limit = maxConcurrentDownloads() < 0 ? static_cast<long>(count) : maxConcurrentDownloads();
    for (size_t i = 0; static_cast<long>(i) < limit && _requestedCount < count; ++i) startPrefetchingAtIndex(i);
}

void WIWebImagePrefetcher::cancelPrefetching() {
    // Comes before cancelAll, so that an answer delivered during the cancelling is already stale.
    ++_generation;
    _prefetchURLs.clear();
    _skippedCount = 0;
    _requestedCount = 0;
    _finishedCount = 0;
    _manager->cancelAll();
}

void WIWebImagePrefetcher::startPrefetchingAtIndex(size_t index) {
    // Two answers can each queue a step while one address remains: with 5 addresses and 4
    // requested, the first step starts index 4 and the second comes with index 5 and stops here.
    if (index >= _prefetchURLs.size()) return;
    ++_requestedCount;
    const base::URL url = _prefetchURLs[index];
    const unsigned generation = _generation;
    Ref<WIWebImagePrefetcher> self(this);
    _manager->downloadImageWithURL(
        url, _options, nullptr,
        [self, url, generation](Ref<host::Picture> image, const base::Error&, WIImageCacheSource, bool finished,
                                const std::optional<base::URL>&) {
            if (!finished || generation != self->_generation) return;
            const unsigned total = static_cast<unsigned>(self->_prefetchURLs.size());
            // The progress block and the delegate may cancel the list or start another: this answer
            // then counts for nothing more.
            const auto abandoned = [&] { return generation != self->_generation; };
            ++self->_finishedCount;
            if (self->_progressBlock) self->_progressBlock(self->_finishedCount, total);
            if (abandoned()) return;
            if (!image) ++self->_skippedCount;
            if (auto* delegate = self->delegate())
                delegate->imagePrefetcherDidPrefetchURL(self.get(), url, self->_finishedCount, total);
            // A cancel leaves the list size and the counts at 0, so without this check 0 == 0
            // below would finish the cancelled list.
            if (abandoned()) return;
            if (self->_prefetchURLs.size() > self->_requestedCount) {
                self->_prefetcherQueue->async([self, generation] {
                    if (generation == self->_generation) self->startPrefetchingAtIndex(self->_requestedCount);
                });
            } else if (self->_finishedCount == self->_requestedCount) {
                self->finishList(true);
            }
        });
}

void WIWebImagePrefetcher::finishList(bool report) {
    // The blocks and counts are taken first: the delegate or the completion may start the next list,
    // which brings blocks of its own.
    auto done = std::exchange(_completionBlock, nullptr);
    _progressBlock = nullptr;
    const unsigned finished = _finishedCount, skipped = _skippedCount;
    if (report) reportStatus();
    // Still runs if the delegate cancelled during its report, since the block and both counts are
    // local by now.
    if (done) done(finished, skipped);
}

void WIWebImagePrefetcher::reportStatus() {
    const unsigned total = static_cast<unsigned>(_prefetchURLs.size());
    // The first figure is what did not fail, not the list size: 5 addresses with 1 failure report
    // (4, 1).
    if (auto* d = delegate()) d->imagePrefetcherDidFinishWithTotalCount(this, total - _skippedCount, _skippedCount);
}
