#include "host/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

namespace host {
namespace {

struct Recording : View {
    std::vector<std::string> log;
    void touchesBegan(const TouchSet&, TouchEvent*) override { log.push_back("began"); }
    void touchesEnded(const TouchSet&, TouchEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const TouchSet&, TouchEvent*) override { log.push_back("cancelled"); }
};

class GestureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManualClock::install();
        window = Window::windowWithFrame({{0, 0}, {320, 480}});
        window->makeKeyAndVisible();
        view = base::make<Recording>();
        view->initWithFrame({{0, 0}, {320, 480}});
        view->setMultipleTouchEnabled(true);
        window->addSubview(view);
    }
    void TearDown() override { ManualClock::uninstall(); }
    std::vector<TouchTracker::Contact> fingers(int n, float dy = 0) {
        std::vector<TouchTracker::Contact> c;
        for (int i = 0; i < n; ++i) c.push_back({i, {50.f + 40 * i, 100 + dy}});
        return c;
    }
    // A press of four fingers held for three seconds on the view, noting each state it reports.
    void addFourFingerPress(std::vector<GestureRecognizerState>& states) {
        auto press = base::make<LongPressGestureRecognizer>();
        press->setNumberOfTouchesRequired(4);
        press->setMinimumPressDuration(3);
        press->addAction([&states](GestureRecognizer* g) { states.push_back(g->state()); });
        view->addGestureRecognizer(press);
    }
    base::Ref<Window> window;
    base::Ref<Recording> view;
    TouchTracker touches{nullptr};
};

TEST_F(GestureTest, LongPressWithFourFingersForThreeSecondsTakesTheTouches) {
    std::vector<GestureRecognizerState> states;
    addFourFingerPress(states);

    // Three fingers are not enough, however long.
    touches.send(TouchPhase::Began, fingers(3), 0);
    ManualClock::advance(200);
    touches.send(TouchPhase::Ended, fingers(3), 4);
    EXPECT_TRUE(states.empty());

    touches.send(TouchPhase::Began, fingers(4), 5);
    ManualClock::advance();
    const double t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 2.9);
    EXPECT_TRUE(states.empty());
    ManualClock::refreshAt(t0 + 3);
    EXPECT_EQ(states, std::vector<GestureRecognizerState>{GestureRecognizerState::Began});
    touches.send(TouchPhase::Moved, fingers(4, 30), 9);
    touches.send(TouchPhase::Ended, fingers(4, 30), 9.5);
    EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Changed,
                                                           GestureRecognizerState::Ended}));
    // The view saw the touches begin, then lose them to the gesture.
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "ended", "began", "cancelled"}));
}

// Fingers land one after another, and a finger down stirs a little before the last one lands: the
// press still begins once all are held for its time. Moved past the allowance, it fails.
TEST_F(GestureTest, FingersOfALongPressMayLandOneByOneAndStirMeanwhile) {
    std::vector<GestureRecognizerState> states;
    addFourFingerPress(states);
    using S = GestureRecognizerState;

    touches.send(TouchPhase::Began, fingers(3), 0);
    touches.send(TouchPhase::Moved, fingers(3, 2), 0.1);
    touches.began(3, {170, 100}, 0.2);
    ManualClock::advance();
    double t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 3);
    EXPECT_EQ(states, std::vector<S>{S::Began});
    touches.send(TouchPhase::Ended, fingers(4, 2), 4);
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Ended}));

    states.clear();
    touches.send(TouchPhase::Began, fingers(3), 5);
    touches.send(TouchPhase::Moved, fingers(3, 30), 5.1);
    touches.began(3, {170, 130}, 5.2);
    ManualClock::advance();
    t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 3);
    touches.send(TouchPhase::Ended, fingers(4, 30), 9);
    EXPECT_TRUE(states.empty());
}

// Touches the window loses stop a press: before its time nothing comes of it (the timer
// stops with them), once begun it is cancelled; the next press starts afresh.
TEST_F(GestureTest, ALongPressWhoseTouchesAreCancelledFailsOrIsCancelled) {
    std::vector<GestureRecognizerState> states;
    addFourFingerPress(states);

    touches.send(TouchPhase::Began, fingers(4), 0);
    ManualClock::advance();
    double t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 1);
    touches.cancelAll(1);
    ManualClock::refreshAt(t0 + 5);
    EXPECT_TRUE(states.empty());

    touches.send(TouchPhase::Began, fingers(4), 6);
    ManualClock::advance();
    t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 3);
    EXPECT_EQ(states, std::vector<GestureRecognizerState>{GestureRecognizerState::Began});
    touches.cancelAll(10);
    EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Cancelled}));
}

// A finger too many on a press under way ends it as cancelled, so that its action hears the end;
// the next press starts afresh.
TEST_F(GestureTest, AnExtraFingerOnABegunLongPressCancelsIt) {
    std::vector<GestureRecognizerState> states;
    addFourFingerPress(states);
    using S = GestureRecognizerState;

    touches.send(TouchPhase::Began, fingers(4), 0);
    ManualClock::advance();
    double t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 3);
    ASSERT_EQ(states, std::vector<S>{S::Began});
    touches.began(4, {250, 100}, 4);
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Cancelled}));
    touches.send(TouchPhase::Ended, fingers(5), 5);
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Cancelled}));

    touches.send(TouchPhase::Began, fingers(4), 6);
    ManualClock::advance();
    t0 = ManualClock::now();
    ManualClock::refreshAt(t0 + 3);
    touches.send(TouchPhase::Ended, fingers(4), 10);
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Cancelled, S::Began, S::Ended}));
}

// A press whose view leaves the window ends with it: one still timing never begins (not even once
// its view is freed), one under way is cancelled so that its action hears the end. Put back, the
// view's next press works afresh.
TEST_F(GestureTest, ALongPressWhoseViewLeavesTheWindowStops) {
    using S = GestureRecognizerState;
    for (const bool freed : {false, true}) {
        std::vector<S> states;
        base::Ref<View> pad = View::viewWithFrame({{0, 0}, {320, 240}});
        pad->setMultipleTouchEnabled(true);
        view->addSubview(pad);
        auto press = base::make<LongPressGestureRecognizer>();
        press->setNumberOfTouchesRequired(2);
        press->addAction([&states](GestureRecognizer* g) { states.push_back(g->state()); });
        pad->addGestureRecognizer(press);
        base::Weak<LongPressGestureRecognizer> weakPress(press);
        press = nullptr;

        touches.send(TouchPhase::Began, fingers(2), 0);
        ManualClock::advance();
        const double t0 = ManualClock::now();
        ManualClock::refreshAt(t0 + 0.2);
        pad->removeFromSuperview();
        if (freed) pad = nullptr;
        ManualClock::refreshAt(t0 + 2);
        touches.send(TouchPhase::Ended, fingers(2), 3);
        EXPECT_TRUE(states.empty()) << freed;
        if (freed) {
            EXPECT_TRUE(weakPress.expired());
            continue;
        }

        view->addSubview(pad);
        touches.send(TouchPhase::Began, fingers(2), 4);
        ManualClock::advance();
        ManualClock::refreshAt(ManualClock::now() + 1);
        ASSERT_EQ(states, std::vector<S>{S::Began});
        pad->removeFromSuperview();
        EXPECT_EQ(states, (std::vector<S>{S::Began, S::Cancelled}));
        touches.send(TouchPhase::Moved, fingers(2, 30), 6);
        touches.send(TouchPhase::Ended, fingers(2, 30), 7);
        EXPECT_EQ(states, (std::vector<S>{S::Began, S::Cancelled}));

        view->addSubview(pad);
        touches.send(TouchPhase::Began, fingers(2), 8);
        ManualClock::advance();
        ManualClock::refreshAt(ManualClock::now() + 1);
        touches.send(TouchPhase::Ended, fingers(2), 10);
        EXPECT_EQ(states, (std::vector<S>{S::Began, S::Cancelled, S::Began, S::Ended}));
        pad->removeFromSuperview();
    }
}

// A recogniser taken off its view mid-gesture lets its touches go as the view's leaving would: a
// press still timing never begins (its view is not read once gone), one under way hears its end,
// and a tap whose finger lifts later is no tap; the view keeps the touches no gesture took.
TEST_F(GestureTest, ARecognizerRemovedFromItsViewMidGestureStops) {
    using S = GestureRecognizerState;
    for (const bool begun : {false, true}) {
        std::vector<S> states;
        auto press = base::make<LongPressGestureRecognizer>();
        press->addAction([&states](GestureRecognizer* g) {
            states.push_back(g->state());
            EXPECT_NE(g->view(), nullptr);
        });
        view->addGestureRecognizer(press);
        view->log.clear();

        touches.began(1, {50, 100}, 0);
        ManualClock::advance();
        const double t0 = ManualClock::now();
        ManualClock::refreshAt(t0 + (begun ? 1 : 0.2));
        view->removeGestureRecognizer(press.get());
        ManualClock::refreshAt(t0 + 2);
        touches.ended(1, {50, 100}, 3);
        const std::vector<S> heard = begun ? std::vector<S>{S::Began, S::Cancelled} : std::vector<S>{};
        EXPECT_EQ(states, heard) << begun;
        if (!begun) {
            EXPECT_EQ(view->log, (std::vector<std::string>{"began", "ended"}));
        }
        EXPECT_EQ(press->view(), nullptr);
    }

    auto tap = base::make<TapGestureRecognizer>();
    int taps = 0;
    tap->addAction([&](GestureRecognizer*) { ++taps; });
    view->addGestureRecognizer(tap);
    touches.began(1, {50, 100}, 10);
    view->removeGestureRecognizer(tap.get());
    touches.ended(1, {50, 100}, 10.1);
    EXPECT_EQ(taps, 0);
}

// A press recognised by its timer takes the touch from the view then, not at the next event: a
// finger too many that cancels it meanwhile does not hand the lift back to the view.
TEST_F(GestureTest, ALongPressTakesTheTouchWhenItsTimeComes) {
    auto press = base::make<LongPressGestureRecognizer>();
    view->addGestureRecognizer(press);
    touches.began(1, {50, 100}, 0);
    ManualClock::advance();
    ManualClock::refreshAt(ManualClock::now() + 1);
    ASSERT_EQ(press->state(), GestureRecognizerState::Began);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "cancelled"}));
    touches.began(2, {150, 100}, 2);
    EXPECT_EQ(press->state(), GestureRecognizerState::Cancelled);
    touches.ended(1, {50, 100}, 3);
    touches.ended(2, {150, 100}, 3);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began", "cancelled", "began", "ended"}));
}

TEST_F(GestureTest, TapsAndPansOnSubviewsReachTheSuperviewsRecognizers) {
    auto child = base::make<Recording>();
    child->initWithFrame({{0, 0}, {200, 200}});
    view->addSubview(child);
    auto tap = base::make<TapGestureRecognizer>();
    int taps = 0;
    tap->addAction([&](GestureRecognizer*) { ++taps; });
    auto pan = base::make<PanGestureRecognizer>();
    std::vector<Point> moves;
    pan->addAction([&](GestureRecognizer* g) {
        moves.push_back(static_cast<PanGestureRecognizer*>(g)->translationInView(view.get()));
    });
    view->addGestureRecognizer(tap);
    view->addGestureRecognizer(pan);

    touches.began(1, {50, 50}, 0);
    touches.ended(1, {52, 50}, 0.1);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(moves.empty());

    touches.began(1, {50, 50}, 1);
    touches.moved(1, {50, 55}, 1.1);  // under the threshold
    touches.moved(1, {50, 80}, 1.2);
    touches.moved(1, {70, 90}, 1.3);
    touches.ended(1, {70, 90}, 1.4);
    EXPECT_EQ(taps, 1);  // a drag is no tap
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0], (Point{0, 30}));
    EXPECT_EQ(moves[2], (Point{20, 40}));
    EXPECT_EQ(child->log, (std::vector<std::string>{"began", "cancelled", "began", "cancelled"}));
}

// Fingers of a pan lifted together end it; a drag of exactly the pan's threshold is a pan, not also a tap.
TEST_F(GestureTest, APanEndsWhenAllItsFingersLiftTogetherAndIsNeverAlsoATap) {
    auto tap = base::make<TapGestureRecognizer>();
    int taps = 0;
    tap->addAction([&](GestureRecognizer*) { ++taps; });
    auto pan = base::make<PanGestureRecognizer>();
    std::vector<GestureRecognizerState> states;
    pan->addAction([&](GestureRecognizer* g) { states.push_back(g->state()); });
    view->addGestureRecognizer(tap);
    view->addGestureRecognizer(pan);

    touches.send(TouchPhase::Began, fingers(2), 0);
    touches.send(TouchPhase::Moved, fingers(2, 30), 0.1);
    touches.send(TouchPhase::Ended, fingers(2, 30), 0.2);
    EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began,
                                                           GestureRecognizerState::Ended}));

    states.clear();
    touches.began(1, {50, 50}, 1);
    touches.moved(1, {50, 60}, 1.1);
    touches.ended(1, {50, 60}, 1.2);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began,
                                                           GestureRecognizerState::Ended}));
}

// A finger that joins or leaves a pan moves the touches' centre without moving anything: the translation goes on
// from where it stood, so what follows the pan (the takeover's picture) does not jump.
TEST_F(GestureTest, AFingerJoiningOrLeavingAPanLeavesItsTranslationWhereItWas) {
    auto pan = base::make<PanGestureRecognizer>();
    std::vector<Point> moves;
    pan->addAction([&](GestureRecognizer* g) {
        moves.push_back(static_cast<PanGestureRecognizer*>(g)->translationInView(view.get()));
    });
    view->addGestureRecognizer(pan);

    touches.began(0, {50, 100}, 0);
    touches.moved(0, {50, 130}, 0.1);
    touches.began(1, {150, 130}, 0.2);
    touches.send(TouchPhase::Moved, {{0, {50, 140}}, {1, {150, 140}}}, 0.3);
    touches.ended(0, {50, 140}, 0.4);
    touches.moved(1, {150, 150}, 0.5);
    touches.ended(1, {150, 150}, 0.6);
    EXPECT_EQ(moves, (std::vector<Point>{{0, 30}, {0, 40}, {0, 50}, {0, 50}}));
    EXPECT_EQ(pan->state(), GestureRecognizerState::Ended);

    // Fingers that land one by one do not make a pan by landing apart.
    moves.clear();
    touches.began(0, {50, 100}, 1);
    touches.began(1, {150, 100}, 1.1);
    touches.ended(1, {150, 100}, 1.2);
    touches.ended(0, {50, 100}, 1.3);
    EXPECT_TRUE(moves.empty());
}

}  // namespace
}  // namespace host
