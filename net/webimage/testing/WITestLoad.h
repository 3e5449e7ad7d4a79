// Recording what a load reports, for the web image tests. Main thread; tests only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/thread/testing/TurnUntil.h"
#include "net/webimage/WIWebCacheView.h"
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

// Turns the main run loop for a while, serving what arrives.
inline void settle(double seconds = 0.3) {
    base::testing::turnUntil([] { return false; }, seconds);
}

}  // namespace witest
