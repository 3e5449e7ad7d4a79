#include "analytics/TLImageDownload.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/text/Log.h"
#include "net/webimage/WIWebImageDownloader.h"

namespace {

// What the waiting thread and the download's callbacks share; whichever ends it first wins.
struct PendingDownload {
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by mutex:
    bool done = false;
    bool tooLarge = false;
    std::optional<base::Data> data;

    void finish(std::optional<base::Data> bytes, bool overLimit) {
        std::lock_guard lock(mutex);
        if (done) return;
        done = true;
        tooLarge = overLimit;
        data = std::move(bytes);
        ended.notify_all();
    }
};

}  // namespace

std::optional<base::Data> tl_downloadImageData(const base::URL& url, size_t maximumBytes, double timeout) {
    auto pending = std::make_shared<PendingDownload>();
    const auto progress = [pending, maximumBytes](int64_t received, int64_t expected) {
        if (uint64_t(std::max<int64_t>({received, expected, 0})) > maximumBytes) pending->finish(std::nullopt, true);
    };
    const auto completed = [pending](base::Ref<host::Picture>, const base::Data* data, const base::Error& error,
                                     bool finished) {
        if (!finished) return;
        pending->finish(data && !error ? std::optional<base::Data>(*data) : std::nullopt, false);
    };
    WIWebImageDownloader* downloader = WIWebImageDownloader::sharedDownloader();
    WIWebImageDownloadTicket ticket;
    (void)downloader->downloadImageWithURL(url, 0, progress, completed, &ticket);

    std::unique_lock lock(pending->mutex);
    const bool answered = pending->ended.wait_for(lock, std::chrono::duration<double>(timeout),
                                                  [&] { return pending->done; });
    if (answered && !pending->tooLarge) return std::move(pending->data);
    lock.unlock();
    // Only our place is given up: others waiting on the same download still get their picture.
    downloader->cancel(ticket);
    base::checkedLog("Picture at %s not used: %s", url.absoluteString().c_str(),
                     answered ? "larger than the limit" : "the download took too long");
    return std::nullopt;
}
