/*
 * Loads images and background images from URLs into a button, separately for each control state. A
 * setter shows the placeholder, cancels the earlier load for that slot, starts a new one through
 * the shared manager and keeps the operation on the button under a key built from the slot and the
 * state. The cancel functions build the same key to find it again. Image URLs are also remembered
 * in an object attached to the button, which the URL getters read.
 */
#include "net/webimage/WIButtonWebCache.h"

#include <map>

#include "net/webimage/WIViewWebCacheOperation.h"

using base::Ref;
using host::Picture;

namespace {

// Only the address matters: it is the key that identifies the associated object, whatever the
// value.
const char kURLStorageKey = 0;

// The URL of the image load of each control state.
class WIImageURLStorage : public base::Object {
public:
    std::map<unsigned, base::URL> urls;
};

// Creates the storage on first use, so even a getter attaches an empty one. The returned pointer
// is borrowed; the association on the button is what holds the object.
WIImageURLStorage* imageURLStorage(host::Button* button) {
    auto* storage = static_cast<WIImageURLStorage*>(button->associatedObject(&kURLStorageKey));
    if (storage) return storage;
    auto made = base::make<WIImageURLStorage>();
    storage = made.get();
    button->setAssociatedObject(&kURLStorageKey, std::move(made));
    return storage;
}

// The two prefixes keep the image and background loads of one state apart. State 1 gives
// "UIButtonImageOperation1" and "UIButtonBackgroundImageOperation1", so cancelling one leaves the
// other running.
std::string imageKey(unsigned state) { return "UIButtonImageOperation" + std::to_string(state); }
std::string backgroundKey(unsigned state) { return "UIButtonBackgroundImageOperation" + std::to_string(state); }

// Starts the shared manager's load whose image goes to the button through set.
Ref<WIWebImageCombinedOperation> load(host::Button* button, const base::URL& url, unsigned options,
                                      WIWebImageCompletionBlock completed,
                                      std::function<void(host::Button*, Ref<Picture>)> set) {
    // The callback holds the button weakly, so a pending load does not keep it alive.
    const base::Weak<host::Button> weakButton(button);
    return WIWebImageManager::sharedManager()->downloadImageWithURL(
        url, options, nullptr,
        [weakButton, url, completed, set](Ref<Picture> image, const base::Error& error, WIImageCacheSource cacheType,
                                          bool finished, const std::optional<base::URL>&) {
            // Skips the trip to the main thread when the button is already gone. It may still go
            // before the block runs, hence the lock() inside, whose strong reference also lasts
            // through set and completed.
            if (weakButton.expired()) return;
            // The block captures by reference, so it has to finish before the enclosing callback
            // returns.
            wi_dispatchMainSync([&] {
                auto button = weakButton.lock();
                if (!button) return;
                if (image) set(button.get(), image);
                // An image delivered with finished false is shown, but completed waits for the
                // finished call. It gets the URL that was asked for, not the one the manager
                // reports, and runs after the image is set.
                if (completed && finished) completed(image, error, cacheType, url);
            });
        });
}

}  // namespace

std::optional<base::URL> wi_imageURLForState(host::Button* button, unsigned state) {
    const auto& urls = imageURLStorage(button)->urls;
    const auto it = urls.find(state);
    if (it == urls.end()) return std::nullopt;
    return it->second;
}

std::optional<base::URL> wi_currentImageURL(host::Button* button) {
    // Falls back to the normal state when the current one has no URL of its own, so a highlighted
    // button with only a normal URL reports that one.
    if (auto url = wi_imageURLForState(button, button->state())) return url;
    return wi_imageURLForState(button, host::ControlStateNormal);
}

void wi_setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                        Ref<Picture> placeholder, unsigned options, WIWebImageCompletionBlock completed) {
    button->setImage(std::move(placeholder), state);
    // The earlier load for this state is cancelled even when url is empty, so that setting no URL
    // also stops what was under way.
    wi_cancelImageLoadForState(button, state);
    if (!url) {
        // Without this the getters would go on reporting the URL of the cancelled load.
        imageURLStorage(button)->urls.erase(state);
        wi_completeWithNilURL(completed);
        return;
    }
    // Recorded before the load starts, so a callback that arrives during load() already finds the
    // new URL. The entry stays if the load fails.
    imageURLStorage(button)->urls.insert_or_assign(state, *url);
    auto operation = load(button, *url, options, std::move(completed),
                          [state](host::Button* b, Ref<Picture> image) { b->setImage(std::move(image), state); });
    wi_keepStartedImageLoadOperation(button, std::move(operation), imageKey(state));
}

void wi_setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                        WIWebImageCompletionBlock completed) {
    wi_setImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}

void wi_setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                        Ref<Picture> placeholder, WIWebImageCompletionBlock completed) {
    wi_setImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

// Same course as for images, under the background key. The URL is not recorded, so
// wi_currentImageURL and wi_imageURLForState tell nothing about backgrounds.
void wi_setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                                  Ref<Picture> placeholder, unsigned options, WIWebImageCompletionBlock completed) {
    wi_cancelBackgroundImageLoadForState(button, state);
    button->setBackgroundImage(std::move(placeholder), state);
    if (!url) {
        wi_completeWithNilURL(completed);
        return;
    }
    auto operation = load(button, *url, options, std::move(completed), [state](host::Button* b, Ref<Picture> image) {
        b->setBackgroundImage(std::move(image), state);
    });
    wi_keepStartedImageLoadOperation(button, std::move(operation), backgroundKey(state));
}

void wi_setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                                  WIWebImageCompletionBlock completed) {
    wi_setBackgroundImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}

void wi_setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                                  Ref<Picture> placeholder, WIWebImageCompletionBlock completed) {
    wi_setBackgroundImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

void wi_setImageLoadOperation(host::Button* button, Ref<base::Object> operation, unsigned state) {
    // The string key selects the view's overload of the same name; the cast makes plain that this
    // is not a call back into the button version.
    wi_setImageLoadOperation(static_cast<host::View*>(button), std::move(operation), imageKey(state));
}

void wi_cancelImageLoadForState(host::Button* button, unsigned state) {
    wi_cancelImageLoadOperationWithKey(button, imageKey(state));
}

void wi_setBackgroundImageLoadOperation(host::Button* button, Ref<base::Object> operation, unsigned state) {
    wi_setImageLoadOperation(static_cast<host::View*>(button), std::move(operation), backgroundKey(state));
}

void wi_cancelBackgroundImageLoadForState(host::Button* button, unsigned state) {
    // Must use the same key function as the setter, or the running operation would not be found.
    wi_cancelImageLoadOperationWithKey(button, backgroundKey(state));
}
