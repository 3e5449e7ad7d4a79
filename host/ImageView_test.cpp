#include "host/ImageView.h"

#include <gtest/gtest.h>

#include <array>

#include "host/ManualClock.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"

namespace host {
namespace {

using RGB = std::array<uint8_t, 3>;
constexpr RGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

base::Ref<Picture> swatch(RGB c) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 4 * 4; ++i) px.insert(px.end(), {c[0], c[1], c[2], 255});
    return Picture::pictureWithImage(Image::imageWithPixels(4, 4, std::move(px), ImageAlphaInfo::Last));
}

// What a person sees in the middle of the view.
RGB shown(ImageView& view) {
    auto image = ViewRenderer::imageOfView(view, 1, true);
    const uint8_t* p = &image->pixels()[size_t(2 * image->width() + 2) * 4];
    return {p[0], p[1], p[2]};
}

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManualClock::install();
        window = Window::windowWithFrame({{0, 0}, {100, 100}});
        window->makeKeyAndVisible();
        view = ImageView::imageViewWithImage(animation);
    }
    void TearDown() override {
        view = nullptr;
        window = nullptr;
        ManualClock::uninstall();
    }

    // Red, green and blue, a tenth of a second each, as a web image gives an animated GIF.
    base::Ref<Picture> animation =
        Picture::animatedPictureWithFrames({swatch(kRed), swatch(kGreen), swatch(kBlue)}, 0.3);
    base::Ref<Window> window;
    base::Ref<ImageView> view;
};

TEST_F(ImageViewTest, AnAnimatedImagePlaysItsFramesInTurnForEverOnceInAWindow) {
    EXPECT_EQ(ManualClock::runningCount(), 0) << "out of a window it stays still";
    EXPECT_EQ(shown(*view), kRed);
    window->addSubview(view);
    ManualClock::refreshAt(10);  // takes the start
    EXPECT_EQ(shown(*view), kRed);
    const std::pair<double, RGB> steps[] = {{10.15, kGreen}, {10.25, kBlue}, {10.35, kRed}, {13.15, kGreen}};
    for (const auto& [time, colour] : steps) {
        ManualClock::refreshAt(time);
        EXPECT_EQ(shown(*view), colour) << "at " << time;
    }
}

TEST_F(ImageViewTest, AnAnimatedImageStopsWithANewImageOnLeavingTheWindowAndWhenFreed) {
    window->addSubview(view);
    ManualClock::refreshAt(0);
    ManualClock::refreshAt(0.15);
    view->setImage(swatch(kWhite));
    EXPECT_EQ(ManualClock::runningCount(), 0);
    EXPECT_EQ(shown(*view), kWhite);

    view->setImage(animation);  // starts again from its first frame
    EXPECT_EQ(shown(*view), kRed);
    ManualClock::refreshAt(1);
    ManualClock::refreshAt(1.15);
    EXPECT_EQ(shown(*view), kGreen);
    view->removeFromSuperview();
    EXPECT_EQ(ManualClock::runningCount(), 0);
    EXPECT_EQ(shown(*view), kRed);

    window->addSubview(view);
    EXPECT_EQ(ManualClock::runningCount(), 1);
    view = nullptr;  // the window still holds it
    window = nullptr;
    EXPECT_EQ(ManualClock::runningCount(), 0);
    ManualClock::refreshAt(2);
}

TEST_F(ImageViewTest, AnimationImagesTakeTheAnimatedImagesPlaceWhileTheyRun) {
    window->addSubview(view);
    view->setAnimationImages({swatch(kWhite), swatch(kBlue)});
    view->setAnimationDuration(0.2);
    view->setAnimationRepeatCount(1);
    view->startAnimating();
    ManualClock::refreshAt(0);
    EXPECT_EQ(shown(*view), kWhite);
    ManualClock::refreshAt(0.15);
    EXPECT_EQ(shown(*view), kBlue);
    ManualClock::refreshAt(0.25);  // the one pass is over: the image plays again from its start
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(shown(*view), kRed);
    ManualClock::refreshAt(0.3);
    ManualClock::refreshAt(0.45);
    EXPECT_EQ(shown(*view), kGreen);
}

}  // namespace
}  // namespace host
