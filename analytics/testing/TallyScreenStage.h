// Test fixture for the in-app screens: the analytics test peer and home, plus a running engine scene
// in a 480 × 320 key window (the director as root view controller, a headless GL view, the manual
// clock), over which surveys and notifications show. Main thread; tests only.
#pragma once

#include <string>
#include <vector>

#include "analytics/testing/TallyTestSupport.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/scene/testing/BackdropScene.h"
#include "engine/scene/testing/DirectorStage.h"
#include "host/DeviceProfile.h"
#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/Window.h"
#include "host/testing/GoldenPicture.h"

namespace tallytest {

class TallyScreenStage : public TallyTest {
protected:
    void SetUp() override {
        TallyTest::SetUp();
        application();
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
        view = gxtest::stageDirector();
        director = GXDirector::sharedDirector();
        ASSERT_TRUE(view);
        window = gxtest::showBackdropScene(director);
    }
    void TearDown() override {
        // Animations end first: a controller still coming or going cannot be dismissed.
        advance(2);
        if (director->presentedViewController()) director->dismissViewControllerAnimated(false);
        window = nullptr;
        gxtest::unstageDirector();
        TallyTest::TearDown();
    }

    // Turns the main loop until done (queued main-thread work runs), refreshing the manual display.
    static bool waitFor(const std::function<bool()>& done) {
        return base::testing::turnUntil([&] {
            host::ManualClock::advance();
            return done();
        });
    }
    // Lets the display run for seconds of manual time.
    static void advance(double seconds) { host::ManualClock::advance(int(seconds * 60 + 0.5)); }
    // The frame as the screen shows it now.
    std::vector<uint8_t> frame() {
        window->layoutIfNeeded();
        director->drawScene();
        return view->surface()->readPixels();
    }
    long golden(const std::string& name) {
        return hosttest::goldenPixelsDiffering(frame(), 480, 320, std::string(ANALYTICS_TESTDATA) + "/" + name);
    }
    // A tap at point (window coordinates); each tap gets a new touch and later timestamps.
    void tap(host::Point point) {
        touches.began(++touchId, point, touchTime += 1);
        touches.ended(touchId, point, touchTime += 0.05);
    }
    // A one-finger drag from a to b in steps.
    void drag(host::Point a, host::Point b, int steps = 5) {
        touches.began(++touchId, a, touchTime += 1);
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            touches.moved(touchId, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, touchTime += 0.02);
        }
        touches.ended(touchId, b, touchTime += 0.02);
    }

    GXDirector* director = nullptr;
    base::Ref<GXGLView> view;
    base::Ref<host::Window> window;
    host::TouchTracker touches;  // into the key window
    int64_t touchId = 0;
    double touchTime = 0;
};

}  // namespace tallytest
