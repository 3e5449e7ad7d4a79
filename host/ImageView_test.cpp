/*
 * Drives an image view with a hand-set clock and checks the colour it shows, and through
 * runningCount whether it uses the clock at all. The tests share a fixture of one window and one
 * view, which starts out of the window with a red, green and blue animated picture. After a
 * restart the first refresh only fixes the start time, so the tests send one refresh for the start
 * and a later one to reach a frame.
 */
#include "host/ImageView.h"

#include <gtest/gtest.h>

#include "host/testing/Swatches.h"

namespace host {
namespace {

using hosttest::kBlue, hosttest::kGreen, hosttest::kRed, hosttest::kWhite, hosttest::RGB, hosttest::shown, hosttest::swatch;

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManualClock::install();
        window = Window::windowWithFrame({{0, 0}, {100, 100}});
        window->makeKeyAndVisible();
        view = ImageView::imageViewWithImage(animation);
    }
    void TearDown() override {
        // Release the view and window while the clock is still installed: a view that is playing
        // takes its observer off as it is destroyed.
        view = nullptr;
        window = nullptr;
        ManualClock::uninstall();
    }

    base::Ref<Picture> animation = hosttest::redGreenBlue();
    base::Ref<Window> window;
    base::Ref<ImageView> view;
};

TEST_F(ImageViewTest, AnAnimatedImagePlaysItsFramesInTurnForEverOnceInAWindow) {
    EXPECT_EQ(ManualClock::runningCount(), 0) << "out of a window it stays still";
    EXPECT_EQ(shown(*view), kRed);
    window->addSubview(view);
    ManualClock::refreshAt(10);  // takes the start
    EXPECT_EQ(shown(*view), kRed);
    // A cycle lasts 0.3 s, 0.1 s a frame. At 13.15, 3.15 s have passed: ten full cycles and 0.15
    // s, so green again.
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
    // Nothing ticks out of a window, so displayedImage gives the animated picture itself, which
    // shows as its first frame.
    EXPECT_EQ(shown(*view), kRed);
    window->addSubview(view);
    hosttest::expectPlaysOnlyInAWindow(view, window);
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
    // The tick that ended the run did not start the image's playback. This one does, so 0.45 is
    // 0.15 s in: the second frame.
    ManualClock::refreshAt(0.3);
    ManualClock::refreshAt(0.45);
    EXPECT_EQ(shown(*view), kGreen);
}

// The highlighted image plays as the image does while it is the one shown, from its first frame; the
// image plays again from its own once the highlight goes.
TEST_F(ImageViewTest, AnAnimatedHighlightedImagePlaysWhileItIsShown) {
    view->setImage(swatch(kWhite));
    view->setHighlightedImage(animation);
    window->addSubview(view);
    EXPECT_EQ(ManualClock::runningCount(), 0) << "the still image is shown: nothing plays";
    view->setHighlighted(true);
    ManualClock::refreshAt(0);
    ManualClock::refreshAt(0.15);
    EXPECT_EQ(shown(*view), kGreen);
    view->setHighlighted(false);
    EXPECT_EQ(shown(*view), kWhite);
    EXPECT_EQ(ManualClock::runningCount(), 0);

    view->setImage(Picture::animatedPictureWithFrames({swatch(kBlue), swatch(kWhite)}, 0.2));
    ManualClock::refreshAt(1);
    ManualClock::refreshAt(1.15);
    EXPECT_EQ(shown(*view), kWhite);
    view->setHighlighted(true);
    EXPECT_EQ(shown(*view), kRed);
    ManualClock::refreshAt(1.2);
    ManualClock::refreshAt(1.45);
    EXPECT_EQ(shown(*view), kBlue);
    view->setHighlighted(false);
    // This blue is the image's own first frame, no longer the highlighted picture's third; white
    // at 1.65 confirms the restart.
    EXPECT_EQ(shown(*view), kBlue);
    ManualClock::refreshAt(1.5);
    ManualClock::refreshAt(1.65);
    EXPECT_EQ(shown(*view), kWhite);
}

}  // namespace
}  // namespace host
