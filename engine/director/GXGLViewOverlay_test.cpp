// Views over the running scene: an alert drawn over the engine's frame, and touches shared between
// the views and the GL view.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/testing/BackdropScene.h"
#include "engine/scene/testing/DirectorStage.h"
#include "host/AlertController.h"
#include "host/TouchTracker.h"
#include "host/Window.h"
#include "host/testing/GoldenPicture.h"

namespace {

struct TouchRecorder : host::TouchDelegate {
    int began = 0;
    void touchesBegan(const host::TouchSet&, host::TouchEvent*) override { ++began; }
};

class GXGLViewOverlayTest : public DirectorStage {
protected:
    void SetUp() override {
        DirectorStage::SetUp();
        if (HasFatalFailure()) return;  // no view to stage on
        window = gxtest::showBackdropScene(director);
        view->setTouchDelegate(&engineTouches);
    }
    void TearDown() override {
        // The director hears it left the screen: one still on it would not start animating in the next window.
        if (window) window->setRootViewController(nullptr);
        window = nullptr;
        DirectorStage::TearDown();
    }

    base::Ref<host::Window> window;
    TouchRecorder engineTouches;
};

TEST_F(GXGLViewOverlayTest, AnAlertIsDrawnOverTheSceneAndTakesTheTouchesWhileItShows) {
    auto alert = host::AlertController::alertControllerWithTitle(
        "Ready for the party?", "The guests are waiting at the table.");
    std::string chosen;
    alert->addAction({"Later", host::AlertActionStyle::Cancel, [&](const host::AlertAction& a) { chosen = a.title; }});
    alert->addAction({"Play", host::AlertActionStyle::Default, [&](const host::AlertAction& a) { chosen = a.title; }});
    director->presentViewController(alert, false);
    ASSERT_EQ(window->subviews().back().get(), alert->view());

    director->drawScene();
    const std::vector<uint8_t> frame = view->surface()->readPixels();
    EXPECT_EQ(hosttest::goldenPixelsDiffering(frame, 480, 320, std::string(GX_DIRECTOR_TESTDATA) + "/alert_over_scene.png"),
              0);

    host::TouchTracker touches(window.get());
    // The dimmed area belongs to the alert: the scene hears nothing.
    touches.began(1, {20, 20}, 1);
    touches.ended(1, {20, 20}, 1.05);
    EXPECT_EQ(engineTouches.began, 0);
    // "Play" is the right half of the button row.
    host::AlertView* alertView = alert->alertView();
    ASSERT_EQ(alertView->buttonTitleAtIndex(1), "Play");
    host::Point play{240 + 67, 0};
    for (const auto& sub : alertView->subviews()) {
        // The card: its button row is its last 44 points.
        play.y = sub->frame().origin.y + sub->frame().size.height - 22;
    }
    touches.began(2, play, 2);
    touches.ended(2, play, 2.05);
    host::ManualClock::advance(30);  // the fade out
    EXPECT_EQ(chosen, "Play");
    EXPECT_EQ(alert->view()->superview(), nullptr);

    // With the alert gone, touches reach the scene.
    touches.began(3, {20, 20}, 3);
    touches.ended(3, {20, 20}, 3.05);
    EXPECT_EQ(engineTouches.began, 1);
}

// A game that stopped its frames (a web page over it) still shows what it raises over itself, and
// no longer what it took away: the views are drawn over the scene as it stood.
TEST_F(GXGLViewOverlayTest, ViewsChangedWhileTheFramesAreStoppedAreStillShown) {
    director->startAnimation();
    host::ManualClock::advance(1);
    director->stopAnimation();
    const uint32_t frames = director->totalFrames();
    const std::string golden = std::string(GX_DIRECTOR_TESTDATA) + "/alert_over_scene.png";
    auto shown = [&] { return view->surface()->lastFrame(); };
    const std::vector<uint8_t> bare = shown();

    auto alert = host::AlertController::alertControllerWithTitle(
        "Ready for the party?", "The guests are waiting at the table.");
    alert->addAction({"Later", host::AlertActionStyle::Cancel, nullptr});
    alert->addAction({"Play", host::AlertActionStyle::Default, nullptr});
    director->presentViewController(alert, false);
    host::ManualClock::advance(1);
    EXPECT_EQ(hosttest::goldenPixelsDiffering(shown(), 480, 320, golden), 0);

    alert->dismissViewControllerAnimated(false);
    host::ManualClock::advance(1);
    EXPECT_EQ(hosttest::pixelsDiffering(shown(), bare), 0u);
    // The scene itself moved on by no frame.
    EXPECT_EQ(director->totalFrames(), frames);
}

}  // namespace
