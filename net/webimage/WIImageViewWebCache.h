// Loading an image view's image, highlighted image or animation images from web addresses through the
// shared manager. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "base/net/URL.h"
#include "host/ImageView.h"
#include "net/webimage/WIWebCacheView.h"
#include "net/webimage/WIWebImageManager.h"

// The URL of the view's current image load.
[[nodiscard]] std::optional<base::URL> wi_imageURL(host::ImageView* view);

// Cancels the view's previous load, shows placeholder (unless WIWebImageLoadDelayPlaceholder, which
// shows it only after a failed load) and shows the image when it arrives (unless
// WIWebImageLoadAvoidAutoSetImage hands it to completed instead). completed runs on the main thread.
void wi_setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                        base::Ref<host::Picture> placeholder = nullptr, unsigned options = 0,
                        WIWebImageDownloaderProgressBlock progress = nullptr,
                        WIWebImageCompletionBlock completed = nullptr);
void wi_setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, WIWebImageCompletionBlock completed);
void wi_setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                        base::Ref<host::Picture> placeholder, WIWebImageCompletionBlock completed);
void wi_setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                        base::Ref<host::Picture> placeholder, unsigned options, WIWebImageCompletionBlock completed);
// The full form with the image cached for url (memory or disk) as placeholder, when there is one.
void wi_setImageWithPreviousCachedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                                               base::Ref<host::Picture> placeholder, unsigned options,
                                               WIWebImageDownloaderProgressBlock progress,
                                               WIWebImageCompletionBlock completed);
// Loads every URL; each image joins the animation images as it arrives and the animation restarts.
void wi_setAnimationImagesWithURLs(host::ImageView* view, const std::vector<base::URL>& urls);
void wi_cancelCurrentImageLoad(host::ImageView* view);
void wi_cancelCurrentAnimationImagesLoad(host::ImageView* view);

// The highlighted image; no placeholder.
void wi_setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, unsigned options = 0,
                                   WIWebImageDownloaderProgressBlock progress = nullptr,
                                   WIWebImageCompletionBlock completed = nullptr);
void wi_setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                                   WIWebImageCompletionBlock completed);
void wi_setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, unsigned options,
                                   WIWebImageCompletionBlock completed);
void wi_cancelCurrentHighlightedImageLoad(host::ImageView* view);
