// The mini notification bar on its own: how it reports and goes.
#include "analytics/TLNotificationViewController.h"

#include <gtest/gtest.h>

#include "analytics/testing/TallyScreenStage.h"

namespace {

struct RecordingDelegate : TLNotificationViewControllerDelegate {
    void notificationController(TLNotificationViewController*, bool status) override { calls.push_back(status); }
    std::vector<bool> calls;
};

class TLMiniBar : public tallytest::TallyScreenStage {
protected:
    void TearDown() override {
        if (bar) bar->setDelegate(nullptr);
        TallyScreenStage::TearDown();
    }
    void show() {
        bar = TLMiniNotificationViewController::controller();
        bar->setNotification(TLNotification::create(1, 2, "mini", "Hi", "A body text", "", std::nullopt, std::nullopt));
        bar->setDelegate(&delegate);
        bar->showWithAnimation();
        advance(1);
        window->layoutIfNeeded();
    }
    host::Point barCentre() {
        const host::Rect r = bar->view()->convertRectToView(bar->view()->bounds(), nullptr);
        return {r.origin.x + r.size.width / 2, r.origin.y + 30};
    }

    base::Ref<TLMiniNotificationViewController> bar;
    RecordingDelegate delegate;
};

TEST_F(TLMiniBar, HiddenWithoutAnimationGoesAtOnceAndOnlyOnce) {
    show();
    ASSERT_TRUE(bar->view()->superview());
    int completions = 0;
    bar->hideWithAnimation(false, [&] { ++completions; });
    EXPECT_FALSE(bar->view()->superview());
    EXPECT_EQ(completions, 1);
    bar->hideWithAnimation(false, [&] { ++completions; });
    advance(1);
    EXPECT_EQ(completions, 1);
}

// The bar follows a finger dragging down at twice its travel and one dragging up at a tenth; let go more than
// half a bar below its place it is reported dismissed, else it springs back.
TEST_F(TLMiniBar, DraggedDownFarEnoughIsDismissedElseSpringsBack) {
    show();
    const float rest = bar->view()->center().y;
    const host::Point at = barCentre();
    touches.began(++touchId, at, touchTime += 1);
    touches.moved(touchId, {at.x, at.y - 20}, touchTime += 0.02);  // the pan begins here
    touches.moved(touchId, {at.x, at.y - 120}, touchTime += 0.02);
    EXPECT_FLOAT_EQ(bar->view()->center().y, rest - 10);
    touches.moved(touchId, {at.x, at.y - 5}, touchTime += 0.02);
    EXPECT_FLOAT_EQ(bar->view()->center().y, rest + 30);
    touches.ended(touchId, {at.x, at.y - 5}, touchTime += 0.02);
    advance(1);
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_FLOAT_EQ(bar->view()->center().y, rest);

    touches.began(++touchId, at, touchTime += 1);
    touches.moved(touchId, {at.x, at.y + 20}, touchTime += 0.02);
    touches.moved(touchId, {at.x, at.y + 40}, touchTime += 0.02);
    EXPECT_FLOAT_EQ(bar->view()->center().y, rest + 40);
    touches.ended(touchId, {at.x, at.y + 40}, touchTime += 0.02);
    EXPECT_EQ(delegate.calls, std::vector<bool>{false});
}

}  // namespace
