// What the button and image-view extensions share: their completion, the nil-address error and the
// main-thread hops. Main thread.
#pragma once

#include <functional>
#include <optional>

#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/value/Error.h"
#include "host/Picture.h"
#include "net/webimage/WIImageCacheSource.h"

// (image or null, error or none, cache source, the URL that was asked for).
using WIWebImageCompletionBlock = std::function<void(base::Ref<host::Picture> image, const base::Error& error,
                                                     WIImageCacheSource cacheType, const std::optional<base::URL>& imageURL)>;
// The older completion, without the URL.
using WIWebImageCompletedBlock =
    std::function<void(base::Ref<host::Picture> image, const base::Error& error, WIImageCacheSource cacheType)>;

// WIWebImageErrorDomain, -1, "Trying to load a nil url".
[[nodiscard]] base::Error WINilURLError();

// Tells completed, if any, of the nil-address error on the main thread (at once when already there).
void wi_completeWithNilURL(const WIWebImageCompletionBlock& completed);
// Runs block at once on the main thread, else queues it there.
void wi_dispatchMainAsync(std::function<void()> block);
// Runs block at once on the main thread, else waits for the main queue to run it.
void wi_dispatchMainSync(const std::function<void()>& block);

// A completion without the URL, forwarded from one with it.
[[nodiscard]] WIWebImageCompletionBlock wi_dropURL(WIWebImageCompletedBlock completed);
