#include "host/TouchTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Window.h"

namespace host {
namespace {

// Records every delivery as "<phase> <count>" and keeps the touches it saw.
struct RecordingView : View {
    std::vector<std::string> log;
    std::vector<base::Ref<Touch>> seen;
    std::vector<base::Ref<TouchEvent>> events;
    void record(const char* what, const TouchSet& touches, TouchEvent* event) {
        log.push_back(std::string(what) + " " + std::to_string(touches.size()));
        for (const auto& t : touches) seen.push_back(t);
        events.push_back(base::Ref<TouchEvent>(event));
    }
    void touchesBegan(const TouchSet& t, TouchEvent* e) override { record("began", t, e); }
    void touchesMoved(const TouchSet& t, TouchEvent* e) override { record("moved", t, e); }
    void touchesEnded(const TouchSet& t, TouchEvent* e) override { record("ended", t, e); }
    void touchesCancelled(const TouchSet& t, TouchEvent* e) override { record("cancelled", t, e); }
};

struct Fixture : ::testing::Test {
    base::Ref<Window> window = Window::windowWithFrame({{0, 0}, {480, 320}});
    base::Ref<RecordingView> view = base::make<RecordingView>();
    TouchTracker tracker{window.get()};

    void SetUp() override {
        view->initWithFrame({{40, 20}, {400, 280}});
        view->setMultipleTouchEnabled(true);
        window->addSubview(view);
    }
};

using TouchTrackerTest = Fixture;

TEST_F(TouchTrackerTest, TouchKeepsIdentityAndPreviousLocation) {
    tracker.began(7, {100, 50}, 1.0);
    tracker.moved(7, {110, 60}, 1.1);
    tracker.moved(7, {130, 65}, 1.2);
    tracker.ended(7, {131, 66}, 1.3);

    ASSERT_EQ(view->log, (std::vector<std::string>{"began 1", "moved 1", "moved 1", "ended 1"}));
    Touch* touch = view->seen[0].get();
    for (const auto& t : view->seen) EXPECT_EQ(t.get(), touch);
    // Locations are in the view's own coordinates, origin top left.
    EXPECT_EQ(touch->locationInView(view.get()), (Point{91, 46}));
    EXPECT_EQ(touch->previousLocationInView(view.get()), (Point{90, 45}));
    EXPECT_EQ(touch->locationInView(nullptr), (Point{131, 66}));
    EXPECT_EQ(touch->phase(), TouchPhase::Ended);
    EXPECT_EQ(touch->timestamp(), 1.3);
    EXPECT_EQ(touch->view(), view.get());
    EXPECT_EQ(touch->window(), window.get());
    EXPECT_EQ(tracker.activeCount(), 0u);
}

TEST_F(TouchTrackerTest, TwoFingersAreTwoTouchesInOneEvent) {
    tracker.send(TouchPhase::Began, {{1, {100, 100}}, {2, {200, 100}}}, 1.0);
    ASSERT_EQ(view->log, (std::vector<std::string>{"began 2"}));
    EXPECT_NE(view->seen[0].get(), view->seen[1].get());
    EXPECT_EQ(view->events[0]->allTouches().size(), 2u);

    // One finger moves: the event still knows both.
    tracker.moved(2, {210, 100}, 1.1);
    EXPECT_EQ(view->seen.back().get(), tracker.touch(2));
    EXPECT_EQ(view->events.back()->allTouches().size(), 2u);

    tracker.ended(1, {100, 100}, 1.2);
    EXPECT_EQ(tracker.activeCount(), 1u);
    EXPECT_EQ(tracker.touch(1), nullptr);
    tracker.cancelAll(1.3);
    EXPECT_EQ(view->log.back(), "cancelled 1");
    EXPECT_EQ(tracker.activeCount(), 0u);
}

TEST_F(TouchTrackerTest, StrayContactsAreIgnored) {
    tracker.moved(5, {100, 100}, 1.0);    // never began
    tracker.ended(5, {100, 100}, 1.0);
    tracker.began(6, {10, 10}, 1.0);      // in the window but outside the view: the window takes it
    tracker.began(8, {100, 100}, 1.0);
    tracker.began(8, {120, 100}, 1.1);    // a second began for an id that is down
    EXPECT_EQ(view->log, (std::vector<std::string>{"began 1"}));
    tracker.began(9, {900, 900}, 1.0);    // outside the window
    EXPECT_EQ(tracker.activeCount(), 2u);
}

TEST_F(TouchTrackerTest, SingleTouchViewTakesOnlyTheFirstFinger) {
    view->setMultipleTouchEnabled(false);
    tracker.began(1, {100, 100}, 1.0);
    tracker.began(2, {200, 100}, 1.0);
    tracker.moved(2, {210, 100}, 1.1);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began 1"}));
    EXPECT_EQ(tracker.touch(2), nullptr);
}

TEST_F(TouchTrackerTest, ExclusiveTouchViewKeepsTheWindowToItself) {
    auto other = base::make<RecordingView>();
    other->initWithFrame({{440, 0}, {40, 40}});
    other->setMultipleTouchEnabled(true);
    window->addSubview(other);
    view->setExclusiveTouch(true);

    tracker.began(1, {100, 100}, 1.0);
    tracker.began(2, {450, 10}, 1.0);  // another view while the exclusive one tracks a touch
    tracker.began(3, {200, 100}, 1.0);  // its own second finger is fine
    EXPECT_EQ(tracker.touch(2), nullptr);
    EXPECT_EQ(view->log, (std::vector<std::string>{"began 1", "began 1"}));

    tracker.send(TouchPhase::Ended, {{1, {100, 100}}, {3, {200, 100}}}, 1.1);
    tracker.began(4, {450, 10}, 1.2);
    tracker.began(5, {100, 100}, 1.2);  // the exclusive view while another one tracks a touch
    EXPECT_EQ(other->log, (std::vector<std::string>{"began 1"}));
    EXPECT_EQ(tracker.touch(5), nullptr);
}

TEST_F(TouchTrackerTest, TapCountGrowsForQuickNearbyTaps) {
    struct Step {
        double at;
        Point where;
        unsigned expected;
    };
    const Step steps[] = {
        {1.00, {100, 100}, 1},
        {1.20, {105, 100}, 2},  // soon and near
        {1.40, {100, 104}, 3},
        {2.50, {100, 100}, 1},  // too late
        {2.60, {200, 200}, 1},  // too far
    };
    for (const Step& s : steps) {
        tracker.began(TouchTracker::kMouseId, s.where, s.at);
        EXPECT_EQ(tracker.touch(TouchTracker::kMouseId)->tapCount(), s.expected) << s.at;
        tracker.ended(TouchTracker::kMouseId, s.where, s.at + 0.05);
    }
}

// A drag or a long hold is no tap: the tap after one counts from 1, however soon and near it comes.
TEST_F(TouchTrackerTest, TapAfterADragOrALongHoldCountsFromOne) {
    const auto tap = [&](double at) {
        tracker.began(TouchTracker::kMouseId, {100, 100}, at);
        const unsigned count = tracker.touch(TouchTracker::kMouseId)->tapCount();
        tracker.ended(TouchTracker::kMouseId, {100, 100}, at + 0.05);
        return count;
    };
    EXPECT_EQ(tap(1.0), 1u);
    // Dragged away and back to where it began.
    tracker.began(TouchTracker::kMouseId, {100, 100}, 1.2);
    tracker.moved(TouchTracker::kMouseId, {200, 100}, 1.25);
    tracker.ended(TouchTracker::kMouseId, {100, 100}, 1.3);
    EXPECT_EQ(tap(1.4), 1u);
    EXPECT_EQ(tap(1.6), 2u);
    // Held still for a second.
    tracker.began(TouchTracker::kMouseId, {100, 100}, 2.0);
    tracker.ended(TouchTracker::kMouseId, {100, 100}, 3.0);
    EXPECT_EQ(tap(3.1), 1u);
    // Moved a little, as a finger does: still a tap.
    tracker.began(TouchTracker::kMouseId, {100, 100}, 3.3);
    tracker.moved(TouchTracker::kMouseId, {104, 103}, 3.32);
    tracker.ended(TouchTracker::kMouseId, {104, 103}, 3.35);
    EXPECT_EQ(tap(3.45), 3u);
}

TEST_F(TouchTrackerTest, TouchOutlivingItsViewReportsNoView) {
    tracker.began(1, {100, 100}, 1.0);
    base::Ref<Touch> touch(tracker.touch(1));
    view->removeFromSuperview();
    view.reset();
    EXPECT_EQ(touch->view(), nullptr);
    tracker.ended(1, {100, 100}, 1.1);  // no view to receive it, and no crash
    EXPECT_EQ(tracker.activeCount(), 0u);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A 100 × 100 point window covered by a recording view.
base::Ref<RecordingView> coveredWindow(base::Ref<Window>& window) {
    window = Window::windowWithFrame({{0, 0}, {100, 100}});
    auto view = base::make<RecordingView>();
    view->initWithFrame(window->bounds());
    window->addSubview(view);
    return view;
}

TEST(TouchTracker, TouchStaysWithTheWindowItBeganIn) {
    base::Ref<Window> first, second;
    auto firstView = coveredWindow(first);
    auto secondView = coveredWindow(second);

    TouchTracker tracker;  // follows the key window
    first->makeKeyAndVisible();
    tracker.began(1, {10, 10}, 1.0);
    second->makeKeyAndVisible();
    tracker.ended(1, {12, 10}, 1.1);
    EXPECT_EQ(firstView->log, (std::vector<std::string>{"began 1", "ended 1"}));
    EXPECT_TRUE(secondView->log.empty());
}

// The key window can go while a finger is down (the window closed over the game's): the touch still
// ends in the window it began in, and its id is free for the next touch.
TEST(TouchTracker, TouchEndsWhileNoWindowIsKey) {
    base::Ref<Window> first;
    auto firstView = coveredWindow(first);
    TouchTracker tracker;  // follows the key window

    for (const TouchPhase end : {TouchPhase::Ended, TouchPhase::Cancelled}) {
        first->makeKeyAndVisible();
        tracker.began(TouchTracker::kMouseId, {10, 10}, 1.0);
        Window::windowWithFrame({{0, 0}, {100, 100}})->makeKeyAndVisible();  // key, then gone at once
        ASSERT_EQ(Window::keyWindow(), nullptr);
        if (end == TouchPhase::Ended) {
            tracker.ended(TouchTracker::kMouseId, {12, 10}, 1.1);
        } else {
            tracker.cancelAll(1.1);
        }
        EXPECT_EQ(tracker.activeCount(), 0u);
    }
    EXPECT_EQ(firstView->log, (std::vector<std::string>{"began 1", "ended 1", "began 1", "cancelled 1"}));
}

// A tap count follows the view, not the address it had: a view made where a tapped one was freed
// starts at one tap.
TEST(TouchTracker, TapCountIsNotInheritedByAViewAtAFreedAddress) {
    base::Ref<Window> window;
    auto first = coveredWindow(window);
    TouchTracker tracker(window.get());
    tracker.began(1, {10, 10}, 1.0);
    tracker.ended(1, {10, 10}, 1.05);
    const View* oldAddress = first.get();
    first->removeFromSuperview();
    first.reset();

    auto second = base::make<RecordingView>();
    if (second.get() != oldAddress) GTEST_SKIP() << "the allocator did not reuse the address";
    second->initWithFrame(window->bounds());
    window->addSubview(second);
    tracker.began(1, {10, 10}, 1.1);
    EXPECT_EQ(tracker.touch(1)->tapCount(), 1u);
}

}  // namespace
}  // namespace host
