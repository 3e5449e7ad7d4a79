/*
 * Loads pictures from web addresses into an image view through the shared manager, in three
 * independent slots: the image, the highlighted image and the animation images. A load first
 * cancels what its slot holds, then starts downloading, and at the end files the returned handle
 * under the slot's key so that the next load or a cancel can reach it. Results come back through
 * callbacks that hold the view weakly and touch it on the main thread. The shorter overloads fill
 * in defaults and end in the full form of their kind.
 */
#include "net/webimage/WIImageViewWebCache.h"

#include "net/webimage/WIViewWebCacheOperation.h"

using base::Ref;
using host::ImageView;
using host::Picture;

namespace {

// The address of this constant is the key, so its value plays no part; it must stay a separate
// object from the keys of other associated objects.
const char kURLKey = 0;
const char* const kImageLoadKey = "UIImageViewImageLoad";
const char* const kAnimationImagesKey = "UIImageViewAnimationImages";
const char* const kHighlightedKey = "highlightedImage";

class WIURLBox : public base::Object {
public:
    explicit WIURLBox(std::optional<base::URL> u) : url(std::move(u)) {}
    std::optional<base::URL> url;
};

}  // namespace

std::optional<base::URL> wi_imageURL(ImageView* view) {
    // The cast is unchecked, so nothing but a WIURLBox may be stored under kURLKey. Cancelling a
    // load doesn't clear the box, so the last address asked for is still reported afterwards.
    auto* box = static_cast<WIURLBox*>(view->associatedObject(&kURLKey));
    return box ? box->url : std::nullopt;
}

void wi_setImageWithURL(ImageView* view, const std::optional<base::URL>& url, Ref<Picture> placeholder,
                        unsigned options, WIWebImageDownloaderProgressBlock progress, WIWebImageCompletionBlock completed) {
    // Must come before the new download starts: wi_keepStartedImageLoadOperation below takes an
    // occupied slot to mean that a newer load has begun, and would cancel this one.
    wi_cancelCurrentImageLoad(view);
    view->setAssociatedObject(&kURLKey, base::make<WIURLBox>(url));
    const base::Weak<ImageView> weakView(view);
    if (!(options & WIWebImageLoadDelayPlaceholder)) {
        // On the main thread this runs at once, so the placeholder is in place before the download
        // starts and can't overwrite a picture delivered straight away.
        wi_dispatchMainAsync([weakView, placeholder] {
            if (auto v = weakView.lock()) v->setImage(placeholder);
        });
    }
    if (!url) {
        wi_completeWithNilURL(completed);
        return;
    }
    const base::URL requested = *url;
    auto operation = WIWebImageManager::sharedManager()->downloadImageWithURL(
        requested, options, std::move(progress),
        [weakView, requested, placeholder, options, completed](Ref<Picture> image, const base::Error& error,
                                                               WIImageCacheSource cacheType, bool finished,
                                                               const std::optional<base::URL>&) {
            if (weakView.expired()) return;
            // The block borrows image, error and the rest by reference, which works because this
            // call returns after the block has run; an asynchronous dispatch would need copies.
            wi_dispatchMainSync([&] {
                auto v = weakView.lock();
                if (!v) return;
                // With no completion to take the picture, the flag is passed over and the picture
                // is shown as usual. A failed load has no image and goes on to the ordinary path
                // below.
                if (image && (options & WIWebImageLoadAvoidAutoSetImage) && completed) {
                    completed(image, error, cacheType, requested);
                    return;
                }
                if (image) {
                    v->setImage(image);
                    v->setNeedsLayout();
                } else if (options & WIWebImageLoadDelayPlaceholder) {
                    v->setImage(placeholder);
                    v->setNeedsLayout();
                }
                // A delivery with finished false can update the view, but on this path it isn't
                // reported to completed.
                if (completed && finished) completed(image, error, cacheType, requested);
            });
        });
    wi_keepStartedImageLoadOperation(view, std::move(operation), kImageLoadKey);
}

void wi_setImageWithURL(ImageView* view, const std::optional<base::URL>& url, WIWebImageCompletionBlock completed) {
    wi_setImageWithURL(view, url, nullptr, 0, nullptr, std::move(completed));
}

void wi_setImageWithURL(ImageView* view, const std::optional<base::URL>& url, Ref<Picture> placeholder,
                        WIWebImageCompletionBlock completed) {
    wi_setImageWithURL(view, url, std::move(placeholder), 0, nullptr, std::move(completed));
}

void wi_setImageWithURL(ImageView* view, const std::optional<base::URL>& url, Ref<Picture> placeholder,
                        unsigned options, WIWebImageCompletionBlock completed) {
    wi_setImageWithURL(view, url, std::move(placeholder), options, nullptr, std::move(completed));
}

void wi_setImageWithPreviousCachedImageWithURL(ImageView* view, const std::optional<base::URL>& url,
                                               Ref<Picture> placeholder, unsigned options,
                                               WIWebImageDownloaderProgressBlock progress,
                                               WIWebImageCompletionBlock completed) {
    // Stays null without a URL or a cached picture, and the caller's placeholder is used then.
    // With WIWebImageLoadDelayPlaceholder a cached picture, too, waits for a failed load.
    Ref<Picture> previous;
    if (url) {
        const std::string key = WIWebImageManager::sharedManager()->cacheKeyForURL(*url);
        previous = WIImageCache::sharedImageCache()->imageFromDiskCacheForKey(key);
    }
    wi_setImageWithURL(view, url, previous ? previous : std::move(placeholder), options, std::move(progress),
                       std::move(completed));
}

void wi_setAnimationImagesWithURLs(ImageView* view, const std::vector<base::URL>& urls) {
    wi_cancelCurrentAnimationImagesLoad(view);
    const base::Weak<ImageView> weakView(view);
    std::vector<Ref<base::Object>> operations;
    for (const auto& url : urls) {
        operations.push_back(WIWebImageManager::sharedManager()->downloadImageWithURL(
            url, 0, nullptr,
            [weakView](Ref<Picture> image, const base::Error&, WIImageCacheSource, bool, const std::optional<base::URL>&) {
                if (weakView.expired()) return;
                wi_dispatchMainSync([&] {
                    auto v = weakView.lock();
                    if (!v) return;
                    // Stopped before the list changes and started again even when this picture
                    // failed, so frames that did arrive keep playing. A new frame is added to
                    // whatever list the view already has.
                    v->stopAnimating();
                    if (image) {
                        auto images = v->animationImages();
                        images.push_back(image);
                        v->setAnimationImages(std::move(images));
                        v->setNeedsLayout();
                    }
                    v->startAnimating();
                });
            }));
    }
    wi_setImageLoadOperations(view, std::move(operations), kAnimationImagesKey);
}

void wi_cancelCurrentImageLoad(ImageView* view) { wi_cancelImageLoadOperationWithKey(view, kImageLoadKey); }

void wi_cancelCurrentAnimationImagesLoad(ImageView* view) {
    wi_cancelImageLoadOperationWithKey(view, kAnimationImagesKey);
}

// Follows the image load's steps in a slot of its own, without touching the URL that wi_imageURL
// reports. The former highlighted image stays until a new one arrives, and also after a failure.
void wi_setHighlightedImageWithURL(ImageView* view, const std::optional<base::URL>& url, unsigned options,
                                   WIWebImageDownloaderProgressBlock progress, WIWebImageCompletionBlock completed) {
    wi_cancelCurrentHighlightedImageLoad(view);
    if (!url) {
        wi_completeWithNilURL(completed);
        return;
    }
    const base::Weak<ImageView> weakView(view);
    const base::URL requested = *url;
    auto operation = WIWebImageManager::sharedManager()->downloadImageWithURL(
        requested, options, std::move(progress),
        [weakView, requested, completed](Ref<Picture> image, const base::Error& error, WIImageCacheSource cacheType,
                                         bool finished, const std::optional<base::URL>&) {
            if (weakView.expired()) return;
            wi_dispatchMainSync([&] {
                auto v = weakView.lock();
                if (!v) return;
                if (image) {
                    v->setHighlightedImage(image);
                    v->setNeedsLayout();
                }
                if (completed && finished) completed(image, error, cacheType, requested);
            });
        });
    wi_keepStartedImageLoadOperation(view, std::move(operation), kHighlightedKey);
}

void wi_setHighlightedImageWithURL(ImageView* view, const std::optional<base::URL>& url,
                                   WIWebImageCompletionBlock completed) {
    wi_setHighlightedImageWithURL(view, url, 0, nullptr, std::move(completed));
}

void wi_setHighlightedImageWithURL(ImageView* view, const std::optional<base::URL>& url, unsigned options,
                                   WIWebImageCompletionBlock completed) {
    wi_setHighlightedImageWithURL(view, url, options, nullptr, std::move(completed));
}

void wi_cancelCurrentHighlightedImageLoad(ImageView* view) { wi_cancelImageLoadOperationWithKey(view, kHighlightedKey); }
