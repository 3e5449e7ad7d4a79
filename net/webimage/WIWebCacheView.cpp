/*
 * Shared helpers of the view loads: running a block on the main thread, reporting a missing
 * address, and adapting completions that take no URL.
 */
#include "net/webimage/WIWebCacheView.h"

#include "base/thread/DispatchQueue.h"
#include "net/webimage/WIWebImageDownloaderOperation.h"

base::Error WINilURLError() { return base::Error::withDescription(WIWebImageErrorDomain, -1, "Trying to load a nil url"); }

void wi_dispatchMainAsync(std::function<void()> block) {
    if (base::DispatchQueue::main()->isCurrent()) block();
    else base::DispatchQueue::main()->async(std::move(block));
}

void wi_dispatchMainSync(const std::function<void()>& block) {
    // Waiting on the main queue from the main thread itself would never end, hence the direct
    // call.
    if (base::DispatchQueue::main()->isCurrent()) block();
    else base::DispatchQueue::main()->sync(block);
}

void wi_completeWithNilURL(const WIWebImageCompletionBlock& completed) {
    wi_dispatchMainAsync([completed] {
        if (completed) completed(nullptr, WINilURLError(), WIImageCacheSourceNone, std::nullopt);
    });
}

WIWebImageCompletionBlock wi_dropURL(WIWebImageCompletedBlock completed) {
    // An empty block stays empty, so a later test of completed still finds none.
    if (!completed) return nullptr;
    return [completed](base::Ref<host::Picture> image, const base::Error& error, WIImageCacheSource cacheType,
                       const std::optional<base::URL>&) { completed(std::move(image), error, cacheType); };
}
