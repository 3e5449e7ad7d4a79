#include "host/ViewAnimator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ManualClock.h"
#include "host/Window.h"

namespace host {
namespace {

class ViewAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override { ManualClock::install(); }
    void TearDown() override {
        // Nothing may stay pending for the next test.
        ManualClock::advance(120);
        EXPECT_EQ(ViewAnimator::shared().pendingCount(), 0u);
        ManualClock::uninstall();
    }
};

TEST_F(ViewAnimatorTest, FrameAlphaAndTransformMoveAlongTheCurveAndTheCompletionRunsOnce) {
    auto view = View::viewWithFrame({{0, 0}, {10, 10}});
    std::vector<bool> completions;
    View::animateWithDuration(1, 0, AnimationOptionCurveLinear, [&] {
        view->setFrame({{100, 0}, {30, 10}});
        view->setAlpha(0);
        view->setTransform(AffineTransform::scale(3, 3));
    }, [&](bool finished) { completions.push_back(finished); });
    // The model is final at once; the screen starts from the old values.
    EXPECT_EQ(view->center(), (Point{115, 5}));
    EXPECT_FLOAT_EQ(view->alpha(), 0);
    ManualClock::advance();  // t = 0: the animation starts on this refresh
    const double t0 = ManualClock::now();
    EXPECT_FLOAT_EQ(view->presentationCenter().x, 5);
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 1);

    ManualClock::refreshAt(t0 + 0.5);
    EXPECT_FLOAT_EQ(view->presentationCenter().x, (5 + 115) / 2.f);
    EXPECT_FLOAT_EQ(view->presentationBounds().size.width, 20);
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0.5f);
    EXPECT_NEAR(view->presentationTransform().a, 2, 1e-5);
    EXPECT_TRUE(completions.empty());

    ManualClock::refreshAt(t0 + 1);
    EXPECT_EQ(view->presentationCenter(), view->center());
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0);
    EXPECT_EQ(completions, std::vector<bool>{true});
    ManualClock::advance(3);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(ViewAnimatorTest, CurvesDelaysAndInterruptions) {
    const struct {
        unsigned options;
        float atHalf;
    } curves[] = {{AnimationOptionCurveLinear, 0.5f}, {AnimationOptionCurveEaseInOut, 0.5f},
                  {AnimationOptionCurveEaseIn, 0.3f}, {AnimationOptionCurveEaseOut, 0.7f}};
    for (const auto& c : curves) {
        EXPECT_NEAR(ViewAnimator::curve(c.options, 0.5f), c.atHalf, 0.05) << c.options;
        EXPECT_FLOAT_EQ(ViewAnimator::curve(c.options, 0), 0);
        EXPECT_NEAR(ViewAnimator::curve(c.options, 1), 1, 1e-4);
    }

    auto view = View::viewWithFrame({{0, 0}, {10, 10}});
    std::vector<std::string> log;
    View::animateWithDuration(1, 0.5, AnimationOptionCurveLinear, [&] { view->setAlpha(0); },
                              [&](bool finished) { log.push_back(finished ? "first done" : "first cut"); });
    ManualClock::advance();
    const double t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 0.25);  // still in the delay: the old value shows
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 1);
    ManualClock::refreshAt(t0 + 1);
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0.5f);
    // A newer animation of the same property takes over from where the screen is.
    View::animateWithDuration(1, 0, AnimationOptionCurveLinear | AnimationOptionBeginFromCurrentState,
                              [&] { view->setAlpha(1); },
                              [&](bool finished) { log.push_back(finished ? "second done" : "second cut"); });
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0.5f);
    ManualClock::refreshAt(t0 + 1.1);
    EXPECT_EQ(log, std::vector<std::string>{"first cut"});
    view->removeAllAnimations();
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 1);
    ManualClock::advance();
    EXPECT_EQ(log, (std::vector<std::string>{"first cut", "second cut"}));

    // A block that changes nothing completes on the next refresh; one without animation at once.
    bool done = false;
    View::animateWithDuration(1, [] {}, [&](bool finished) { done = finished; });
    EXPECT_FALSE(done);
    ManualClock::advance();
    EXPECT_TRUE(done);
    View::animateWithDuration(1, [&] { View::performWithoutAnimation([&] { view->setAlpha(0.2f); }); });
    EXPECT_FLOAT_EQ(view->presentationAlpha(), 0.2f);
}

TEST_F(ViewAnimatorTest, KeyframesShakeOneAfterTheOther) {
    auto view = View::viewWithFrame({{0, 0}, {10, 10}});
    bool done = false;
    auto shift = [&](float x) { view->setTransform(AffineTransform::translation(x, 0)); };
    View::animateKeyframesWithDuration(1, 0, 0, [&] {
        View::addKeyframeWithRelativeStartTime(0, 0.25, [&] { shift(10); });
        View::addKeyframeWithRelativeStartTime(0.25, 0.5, [&] { shift(-10); });
        View::addKeyframeWithRelativeStartTime(0.75, 0.25, [&] { shift(0); });
    }, [&](bool finished) { done = finished; });
    EXPECT_TRUE(view->transform().isIdentity());  // the model ends where it began
    ManualClock::advance();
    const double t0 = ManualClock::now();
    const struct {
        double at;
        float x;
    } expected[] = {{0, 0}, {0.125, 5}, {0.25, 10}, {0.5, 0}, {0.75, -10}, {0.875, -5}};
    for (const auto& e : expected) {
        ManualClock::refreshAt(t0 + e.at);
        EXPECT_NEAR(view->presentationTransform().tx, e.x, 1e-3) << e.at;
    }
    EXPECT_FALSE(done);
    ManualClock::refreshAt(t0 + 1);
    EXPECT_TRUE(done);
    EXPECT_TRUE(view->presentationTransform().isIdentity());
}

// Keyframes play in the order of their start times, whatever order they were added in, and the block
// lasts its whole duration even when no keyframe starts at its beginning or ends at its end.
TEST_F(ViewAnimatorTest, KeyframesPlayInTimeOrderOverTheWholeDuration) {
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> frames;  // (relative start, relative duration) per keyframe
        std::vector<float> targets;                       // the x each keyframe moves to
        std::vector<std::pair<double, float>> expected;   // (time, x shown)
    } cases[] = {
        {"added last to first", {{0.5, 0.5}, {0, 0.5}}, {20, 10}, {{0, 0}, {0.25, 5}, {0.5, 10}, {0.75, 15}}},
        {"shuffled", {{0.75, 0.25}, {0, 0.25}, {0.25, 0.5}}, {6, 10, -10},
         {{0, 0}, {0.125, 5}, {0.25, 10}, {0.5, 0}, {0.75, -10}, {0.875, -2}}},
        {"inside the duration", {{0.25, 0.5}}, {10}, {{0.125, 0}, {0.25, 0}, {0.5, 5}, {0.75, 10}, {0.9, 10}}},
    };
    for (const auto& c : cases) {
        auto view = View::viewWithFrame({{0, 0}, {10, 10}});
        bool done = false;
        View::animateKeyframesWithDuration(1, 0, 0, [&] {
            for (size_t i = 0; i < c.frames.size(); ++i) {
                View::addKeyframeWithRelativeStartTime(c.frames[i].first, c.frames[i].second, [&] {
                    view->setTransform(AffineTransform::translation(c.targets[i], 0));
                });
            }
        }, [&](bool finished) { done = finished; });
        ManualClock::advance();
        const double t0 = ManualClock::now();
        for (const auto& [at, x] : c.expected) {
            ManualClock::refreshAt(t0 + at);
            EXPECT_NEAR(view->presentationTransform().tx, x, 1e-3) << c.name << " at " << at;
            EXPECT_FALSE(done) << c.name << " at " << at;
        }
        ManualClock::refreshAt(t0 + 1);
        EXPECT_TRUE(done) << c.name;
        EXPECT_EQ(view->presentationTransform().tx, view->transform().tx) << c.name;
    }
}

TEST_F(ViewAnimatorTest, AnimatedViewsAreRedrawnInTheWindowEachFrame) {
    auto window = Window::windowWithFrame({{0, 0}, {200, 200}});
    window->makeKeyAndVisible();
    auto view = View::viewWithFrame({{0, 0}, {10, 10}});
    window->addSubview(view);
    (void)window->takeDamage();
    View::animateWithDuration(1, [&] { view->setCenter({105, 5}); });
    ManualClock::advance();
    (void)window->takeDamage();
    ManualClock::refreshAt(ManualClock::now() + 0.5);
    const Rect damage = window->takeDamage();
    EXPECT_FALSE(damage.isEmpty());
    EXPECT_TRUE(damage.contains(view->presentationCenter()));
}

// The compositor redraws only the damage: where an animated view was shown last must be redrawn when
// it comes to rest or its animation is removed, or its picture stays there.
TEST_F(ViewAnimatorTest, WhereAViewShowedLastIsRedrawnWhenItsAnimationEndsOrIsRemoved) {
    auto window = Window::windowWithFrame({{0, 0}, {300, 100}});
    window->makeKeyAndVisible();
    auto view = View::viewWithFrame({{0, 0}, {10, 10}});
    window->addSubview(view);
    for (const bool removed : {false, true}) {
        View::performWithoutAnimation([&] { view->setCenter({5, 5}); });
        View::animateWithDuration(1, 0, AnimationOptionCurveLinear, [&] { view->setCenter({285, 5}); });
        ManualClock::advance();
        ManualClock::refreshAt(ManualClock::now() + 0.5);
        const Point shown = view->presentationCenter();
        ASSERT_NEAR(shown.x, 145, 1) << removed;
        (void)window->takeDamage();
        if (removed) view->removeAllAnimations();
        else ManualClock::refreshAt(ManualClock::now() + 0.5);
        EXPECT_EQ(view->presentationCenter(), view->center()) << removed;
        const Rect damage = window->takeDamage();
        EXPECT_TRUE(damage.contains(shown)) << removed;
        EXPECT_TRUE(damage.contains(view->center())) << removed;
    }
}

// An observer's owner let go by an earlier observer of the same refresh (an animating image view
// that a long press's action removes) unregisters itself and must not be called in that refresh.
TEST_F(ViewAnimatorTest, AnObserverRemovedByAnEarlierOneIsNotCalledInTheSameRefresh) {
    ViewAnimator& animator = ViewAnimator::shared();
    std::vector<std::string> calls;
    int first = 0, second = 0;
    animator.addFrameObserver(&first, [&](double) {
        calls.push_back("first");
        animator.removeFrameObserver(&second);
    });
    animator.addFrameObserver(&second, [&](double) { calls.push_back("second"); });
    ManualClock::advance();
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    animator.removeFrameObserver(&first);
}

}  // namespace
}  // namespace host
