// Plain-coloured pictures, an animation of them, the colour a view shows in its middle, and the
// display clock a view playing a picture holds, for tests of what plays. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "host/ManualClock.h"
#include "host/Picture.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"

namespace hosttest {

using RGB = std::array<uint8_t, 3>;
inline constexpr RGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// A 4 × 4 point picture of one colour.
inline base::Ref<host::Picture> swatch(RGB c) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 4 * 4; ++i) px.insert(px.end(), {c[0], c[1], c[2], 255});
    return host::Picture::pictureWithImage(host::Image::imageWithPixels(4, 4, std::move(px), host::ImageAlphaInfo::Last));
}

// Red, green and blue, a tenth of a second each, as a web image gives an animated GIF.
inline base::Ref<host::Picture> redGreenBlue() {
    return host::Picture::animatedPictureWithFrames({swatch(kRed), swatch(kGreen), swatch(kBlue)}, 0.3);
}

// What a person sees at point (2, 2) of the view, drawn over white.
inline RGB shown(host::View& view) {
    auto image = host::ViewRenderer::imageOfView(view, 1, true);
    const uint8_t* p = &image->pixels()[size_t(2 * image->width() + 2) * 4];
    return {p[0], p[1], p[2]};
}

// A view playing a picture in window (the only one holding the manual clock) lets the clock go out of
// the window, holds it again back in it, and lets it go when freed with the window. Clears both.
template <class V>
void expectPlaysOnlyInAWindow(base::Ref<V>& view, base::Ref<host::Window>& window) {
    view->removeFromSuperview();
    EXPECT_EQ(host::ManualClock::runningCount(), 0);
    window->addSubview(view);
    EXPECT_EQ(host::ManualClock::runningCount(), 1);
    view = nullptr;  // the window still holds it
    window = nullptr;
    EXPECT_EQ(host::ManualClock::runningCount(), 0);
}

}  // namespace hosttest
