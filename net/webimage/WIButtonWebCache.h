// Loading a button's image or background image for a control state from a web address through the
// shared manager: the placeholder at once, the image when it arrives. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "base/net/URL.h"
#include "host/Button.h"
#include "net/webimage/WIWebCacheView.h"
#include "net/webimage/WIWebImageManager.h"

// The URL recorded for the button's current state, else for the normal state.
[[nodiscard]] std::optional<base::URL> wi_currentImageURL(host::Button* button);
[[nodiscard]] std::optional<base::URL> wi_imageURLForState(host::Button* button, unsigned state);

// Shows placeholder for the state, cancels the state's previous load and starts a new one; completed
// runs on the main thread once the load has finished (at once with the nil-address error without a URL).
void wi_setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                        base::Ref<host::Picture> placeholder = nullptr, unsigned options = 0,
                        WIWebImageCompletionBlock completed = nullptr);
void wi_setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                        WIWebImageCompletionBlock completed);
void wi_setImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                        base::Ref<host::Picture> placeholder, WIWebImageCompletionBlock completed);

// The same for the background image; the recorded URLs are left alone.
void wi_setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                                  base::Ref<host::Picture> placeholder = nullptr, unsigned options = 0,
                                  WIWebImageCompletionBlock completed = nullptr);
void wi_setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                                  WIWebImageCompletionBlock completed);
void wi_setBackgroundImageWithURL(host::Button* button, const std::optional<base::URL>& url, unsigned state,
                                  base::Ref<host::Picture> placeholder, WIWebImageCompletionBlock completed);

void wi_setImageLoadOperation(host::Button* button, base::Ref<base::Object> operation, unsigned state);
void wi_cancelImageLoadForState(host::Button* button, unsigned state);
void wi_setBackgroundImageLoadOperation(host::Button* button, base::Ref<base::Object> operation, unsigned state);
void wi_cancelBackgroundImageLoadForState(host::Button* button, unsigned state);
