/*
 * Forwards the older function names to the wi_ functions for buttons and image views. The overload
 * with the most parameters wraps the caller's completion with wi_dropURL, which discards the URL
 * argument, and hands everything on; the shorter overloads fill in a null placeholder, zero
 * options or no progress block and call that full overload. No state is kept here, so loads
 * started under either set of names share the same slots and replace each other.
 */
#include "net/webimage/WIWebCacheDeprecated.h"

using base::Ref;
using host::Picture;

std::optional<base::URL> currentImageURL(host::Button* button) { return wi_currentImageURL(button); }

std::optional<base::URL> imageURLForState(host::Button* button, unsigned state) {
    return wi_imageURLForState(button, state);
}

void setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state, Ref<Picture> placeholder,
                     unsigned options, WIWebImageCompletedBlock completed) {
    // wi_dropURL is applied at this one point for button images, since the shorter overloads pass
    // the completion on unwrapped. A null completion stays null through it.
    wi_setImageWithURL(button, url, state, std::move(placeholder), options, wi_dropURL(std::move(completed)));
}

void setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                     WIWebImageCompletedBlock completed) {
    // Six arguments pick the full overload above, not this one again.
    setImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}

void setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state, Ref<Picture> placeholder,
                     WIWebImageCompletedBlock completed) {
    setImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

void setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                               Ref<Picture> placeholder, unsigned options, WIWebImageCompletedBlock completed) {
    // Same shape as the image load, but it ends in the background image's function, which has its
    // own cancel in cancelBackgroundImageLoadForState.
    wi_setBackgroundImageWithURL(button, url, state, std::move(placeholder), options, wi_dropURL(std::move(completed)));
}

void setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                               WIWebImageCompletedBlock completed) {
    setBackgroundImageWithURL(button, url, state, nullptr, 0, std::move(completed));
}

void setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                               Ref<Picture> placeholder, WIWebImageCompletedBlock completed) {
    setBackgroundImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

// Reads the state at the moment of the call. If the button changed state after a load began, the
// load of the earlier state isn't the one asked to stop.
void cancelCurrentImageLoad(host::Button* button) { wi_cancelImageLoadForState(button, button->state()); }

void cancelBackgroundImageLoadForState(host::Button* button, unsigned state) {
    wi_cancelBackgroundImageLoadForState(button, state);
}

std::optional<base::URL> imageURL(host::ImageView* view) { return wi_imageURL(view); }

void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, Ref<Picture> placeholder,
                     unsigned options, WIWebImageDownloaderProgressBlock progress, WIWebImageCompletedBlock completed) {
    // A null completion must reach wi_setImageWithURL as null, because with
    // WIWebImageLoadAvoidAutoSetImage it decides between handing over the picture and showing it.
    wi_setImageWithURL(view, url, std::move(placeholder), options, std::move(progress), wi_dropURL(std::move(completed)));
}

void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, WIWebImageCompletedBlock completed) {
    setImageWithURL(view, url, nullptr, 0, nullptr, std::move(completed));
}

void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, Ref<Picture> placeholder,
                     WIWebImageCompletedBlock completed) {
    setImageWithURL(view, url, std::move(placeholder), 0, nullptr, std::move(completed));
}

void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, Ref<Picture> placeholder,
                     unsigned options, WIWebImageCompletedBlock completed) {
    setImageWithURL(view, url, std::move(placeholder), options, nullptr, std::move(completed));
}

void setAnimationImagesWithURLs(host::ImageView* view, const std::vector<base::URL>& urls) {
    wi_setAnimationImagesWithURLs(view, urls);
}

// The array is that of the animation images; the handles of one call are held as a list and
// cancelled together.
void cancelCurrentArrayLoad(host::ImageView* view) { wi_cancelCurrentAnimationImagesLoad(view); }

void cancelCurrentImageLoad(host::ImageView* view) { wi_cancelCurrentImageLoad(view); }

void setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, unsigned options,
                                WIWebImageDownloaderProgressBlock progress, WIWebImageCompletedBlock completed) {
    // The completion of a highlighted load is wrapped here for the shorter overloads below as
    // well.
    wi_setHighlightedImageWithURL(view, url, options, std::move(progress), wi_dropURL(std::move(completed)));
}

void setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                                WIWebImageCompletedBlock completed) {
    setHighlightedImageWithURL(view, url, 0, nullptr, std::move(completed));
}

void setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, unsigned options,
                                WIWebImageCompletedBlock completed) {
    setHighlightedImageWithURL(view, url, options, nullptr, std::move(completed));
}

void cancelCurrentHighlightedImageLoad(host::ImageView* view) { wi_cancelCurrentHighlightedImageLoad(view); }
