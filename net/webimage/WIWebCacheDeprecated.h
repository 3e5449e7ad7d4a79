// Older names of the button and image-view loads, kept for callers written against them; their
// completions have no URL. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "net/webimage/WIButtonWebCache.h"
#include "net/webimage/WIImageViewWebCache.h"

// Buttons.
[[nodiscard]] std::optional<base::URL> currentImageURL(host::Button* button);
[[nodiscard]] std::optional<base::URL> imageURLForState(host::Button* button, unsigned state);
// Calls that stop after state, placeholder or options land here through the defaults. There is no
// progress parameter, unlike in the image view form.
void setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                     base::Ref<host::Picture> placeholder = nullptr, unsigned options = 0,
                     WIWebImageCompletedBlock completed = nullptr);
// Takes the completion straight after the state, and loads with no placeholder and options 0.
void setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                     WIWebImageCompletedBlock completed);
void setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                     base::Ref<host::Picture> placeholder, WIWebImageCompletedBlock completed);
// Fills the background image, with the same parameters and defaults as the image form.
void setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                               base::Ref<host::Picture> placeholder = nullptr, unsigned options = 0,
                               WIWebImageCompletedBlock completed = nullptr);
void setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                               WIWebImageCompletedBlock completed);
void setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                               base::Ref<host::Picture> placeholder, WIWebImageCompletedBlock completed);
// Cancels the image load of the button's current state.
void cancelCurrentImageLoad(host::Button* button);
// Needs the state spelled out, where cancelCurrentImageLoad(button) takes the button's own.
void cancelBackgroundImageLoadForState(host::Button* button, unsigned state);

// Image views.
[[nodiscard]] std::optional<base::URL> imageURL(host::ImageView* view);
// The type of the first argument separates these from the button forms of the same name.
// completed, when given, receives the picture, the error and the cache source on the main thread.
void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                     base::Ref<host::Picture> placeholder = nullptr, unsigned options = 0,
                     WIWebImageDownloaderProgressBlock progress = nullptr, WIWebImageCompletedBlock completed = nullptr);
// A bare nullptr as third argument would match both this overload and the one above, which the
// compiler rejects as ambiguous; give it a type or leave it out.
void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, WIWebImageCompletedBlock completed);
void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                     base::Ref<host::Picture> placeholder, WIWebImageCompletedBlock completed);
void setImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                     base::Ref<host::Picture> placeholder, unsigned options, WIWebImageCompletedBlock completed);
// Takes no completion; a caller can follow the arrivals through the view's animationImages().
void setAnimationImagesWithURLs(host::ImageView* view, const std::vector<base::URL>& urls);
// Cancels the animation image loads as a group. Frames that have already joined stay in the view.
void cancelCurrentArrayLoad(host::ImageView* view);
// Leaves the recorded URL as it is, so imageURL(view) still gives the last address asked for.
void cancelCurrentImageLoad(host::ImageView* view);

// Highlighted images.
void setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, unsigned options = 0,
                                WIWebImageDownloaderProgressBlock progress = nullptr,
                                WIWebImageCompletedBlock completed = nullptr);
void setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url,
                                WIWebImageCompletedBlock completed);
void setHighlightedImageWithURL(host::ImageView* view, const std::optional<base::URL>& url, unsigned options,
                                WIWebImageCompletedBlock completed);
// Affects the highlighted slot alone; a load of the view's main image goes on.
void cancelCurrentHighlightedImageLoad(host::ImageView* view);
