// Colours and picture effects of the in-app screens' backdrops: three overlay colours, a colour at
// another saturation, the average colour of a picture, and blurred, saturated and tinted copies of a
// screenshot. Main thread (the pictures' cairo surfaces are cached there).
#pragma once

#include <optional>

#include "base/core/Ref.h"
#include "host/Color.h"
#include "host/Picture.h"
#include "host/View.h"

// Overlay colours: white 1.0 at alpha 0.3, white 0.97 at 0.82, white 0.11 at 0.73.
[[nodiscard]] host::Color tl_lightEffectColor();
[[nodiscard]] host::Color tl_extraLightEffectColor();
[[nodiscard]] host::Color tl_darkEffectColor();
// The same hue, brightness and alpha with another saturation (0 to 1).
[[nodiscard]] host::Color colorWithSaturationComponent(host::Color color, float saturation);
// The bar tint colour of the application's navigation bars; none here, since no bar is drawn.
[[nodiscard]] std::optional<host::Color> tl_applicationPrimaryColor();

// The picture drawn into one pixel, opaque.
[[nodiscard]] host::Color tl_averageColor(const host::Picture& picture);

// Blur radius 30, 20, 20 points with the overlay colours above and saturation 1.8.
[[nodiscard]] base::Ref<host::Picture> tl_applyLightEffect(const host::Picture& picture);
[[nodiscard]] base::Ref<host::Picture> tl_applyExtraLightEffect(const host::Picture& picture);
[[nodiscard]] base::Ref<host::Picture> tl_applyDarkEffect(const host::Picture& picture);
// Blur radius 10, the colour at alpha 0.6, saturation -1.
[[nodiscard]] base::Ref<host::Picture> tl_applyTintEffectWithColor(const host::Picture& picture, host::Color tint);
// The picture at the screen's scale with, over it, a blurred (radius in points) and saturated copy
// (clipped to the mask's alpha when given), then the tint over everything. Null for a picture under
// 1 × 1 point or without a bitmap, or a mask without one.
[[nodiscard]] base::Ref<host::Picture> tl_applyBlurWithRadius(const host::Picture& picture, float radius,
                                                              std::optional<host::Color> tintColor,
                                                              float saturationDeltaFactor,
                                                              const host::Picture* maskImage = nullptr);

// A picture of what the view shows on the screen now (the GL view's frame included), at the screen's scale.
[[nodiscard]] base::Ref<host::Picture> tl_snapshotImage(host::View& view);
