#include "analytics/TLImageDownload.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/text/Log.h"
#include "net/webimage/WIWebImageDownloader.h"

namespace {

// Why a download ended without its picture being used, when it did.
enum class GivenUp { No, TooLarge, Cancelled };

// What the waiting thread, the download's callbacks and a cancellation share; whichever ends it first wins.
struct PendingDownload {
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by mutex:
    bool done = false;
    GivenUp givenUp = GivenUp::No;
    std::optional<base::Data> data;

    void finish(std::optional<base::Data> bytes, GivenUp reason) {
        std::lock_guard lock(mutex);
        if (done) return;
        done = true;
        givenUp = reason;
        data = std::move(bytes);
        ended.notify_all();
    }
};

}  // namespace

std::optional<base::Data> tl_downloadImageData(const base::URL& url, size_t maximumBytes, double timeout,
                                               base::RequestCancellation* cancellation) {
    auto pending = std::make_shared<PendingDownload>();
    // A process on its way out ends what its queue waits for: no download starts, and one under way is left.
    if (cancellation && !cancellation->begin([pending] { pending->finish(std::nullopt, GivenUp::Cancelled); })) {
        return std::nullopt;
    }
    const auto progress = [pending, maximumBytes](int64_t received, int64_t expected) {
        if (uint64_t(std::max<int64_t>({received, expected, 0})) > maximumBytes) {
            pending->finish(std::nullopt, GivenUp::TooLarge);
        }
    };
    const auto completed = [pending](base::Ref<host::Picture>, const base::Data* data, const base::Error& error,
                                     bool finished) {
        if (!finished) return;
        pending->finish(data && !error ? std::optional<base::Data>(*data) : std::nullopt, GivenUp::No);
    };
    WIWebImageDownloader* downloader = WIWebImageDownloader::sharedDownloader();
    WIWebImageDownloadTicket ticket;
    (void)downloader->downloadImageWithURL(url, 0, progress, completed, &ticket);

    std::unique_lock lock(pending->mutex);
    const bool answered = pending->ended.wait_for(lock, std::chrono::duration<double>(timeout),
                                                  [&] { return pending->done; });
    const GivenUp givenUp = pending->givenUp;
    std::optional<base::Data> data = std::move(pending->data);
    lock.unlock();
    if (cancellation) cancellation->done();
    if (answered && givenUp == GivenUp::No) return data;
    // Only our place is given up: others waiting on the same download still get their picture.
    downloader->cancel(ticket);
    const char* reason = !answered                       ? "the download took too long"
                         : givenUp == GivenUp::TooLarge ? "larger than the limit"
                                                        : "its download was cancelled";
    base::checkedLog("Picture at %s not used: %s", url.absoluteString().c_str(), reason);
    return std::nullopt;
}
