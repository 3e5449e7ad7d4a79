// Recording what a load reports, for the web image tests. Main thread; tests only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/thread/testing/TurnUntil.h"
#include "net/webimage/WIWebCacheView.h"
#include "net/webimage/WIWebImageDownloader.h"
#include "net/webimage/WIWebImageManager.h"

namespace witest {

struct Completion {
    base::Ref<host::Picture> image;
    base::Error error;
    WIImageCacheSource source = WIImageCacheSourceNone;
    bool finished = false;
    std::optional<base::URL> url;
    bool onMainThread = false;
};

// Every completion and progress report of one load.
struct LoadRecord {
    std::vector<Completion> completions;
    std::mutex progressMutex;
    std::vector<std::pair<int64_t, int64_t>> progress;  // Guarded by progressMutex.

    WIWebImageCompletionWithFinishedBlock completion() {
        return [this](base::Ref<host::Picture> image, const base::Error& error, WIImageCacheSource source,
                      bool finished, const std::optional<base::URL>& url) {
            completions.push_back({image, error, source, finished, url, base::DispatchQueue::main()->isCurrent()});
        };
    }
    WIWebImageDownloaderProgressBlock progressBlock() {
        return [this](int64_t received, int64_t expected) {
            std::lock_guard<std::mutex> lock(progressMutex);
            progress.emplace_back(received, expected);
        };
    }
    // Turns the main run loop until n completions arrived.
    bool waitFor(size_t n = 1) {
        return base::testing::turnUntil([&] { return completions.size() >= n; });
    }
    const Completion& last() const { return completions.back(); }
};

// What a view extension's completion reports.
struct ViewCompletion {
    base::Ref<host::Picture> image;
    base::Error error;
    WIImageCacheSource source;
    std::optional<base::URL> url;
};

struct ViewRecord {
    std::vector<ViewCompletion> calls;
    WIWebImageCompletionBlock block() {
        return [this](base::Ref<host::Picture> image, const base::Error& error, WIImageCacheSource source,
                      const std::optional<base::URL>& url) { calls.push_back({image, error, source, url}); };
    }
    bool waitFor(size_t n = 1) { return base::testing::turnUntil([&] { return calls.size() >= n; }); }
};

inline base::Ref<host::Picture> placeholderPicture() {
    return host::Picture::pictureWithImage(host::Image::imageWithPixels(1, 1, {9, 9, 9, 255}, host::ImageAlphaInfo::None));
}

// Turns the main run loop until the downloader has no download left, then until what they handed to the main
// thread has run: a download tells its callers before it leaves the queue, so nothing more comes from those
// downloads after it. False only on a hang.
inline bool downloadsOver(WIWebImageDownloader& downloader, base::testing::Where where = {}) {
    return base::testing::turnUntil([&] { return downloader.currentDownloadCount() == 0; }, base::testing::kHangSeconds,
                                    where) &&
           base::testing::drainMainQueue(where);
}

// The same for every load of the manager (the shared one by default): its disk searches end and their answers,
// which may start downloads, are told first, and so on until no load or download is left. After it nothing more
// arrives for loads started before, cancelled ones included. False only on a hang.
inline bool loadsOver(WIWebImageManager& manager = *WIWebImageManager::sharedManager(), base::testing::Where where = {}) {
    const base::TimePoint giveUp = base::timeAfter(base::testing::kHangSeconds);
    do {
        (void)manager.imageCache()->getDiskCount();  // waits for the disk searches queued before it
        if (!base::testing::drainMainQueue(where) || !downloadsOver(*manager.imageDownloader(), where)) return false;
        if (base::MonoClock::now() >= giveUp) {
            base::testing::reportHang(base::testing::kHangSeconds, where);
            return false;
        }
    } while (manager.isRunning() || manager.imageDownloader()->currentDownloadCount() > 0);
    return true;
}

}  // namespace witest
