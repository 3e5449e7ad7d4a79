#include "host/ScrollView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

namespace host {
namespace {

struct Rests : ScrollViewDelegate {
    int ended = 0;
    void scrollViewDidEndDecelerating(ScrollView*) override { ++ended; }
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManualClock::install();
        window = Window::windowWithFrame({{0, 0}, {200, 200}});
        window->makeKeyAndVisible();
        scroll = ScrollView::scrollViewWithFrame({{0, 0}, {200, 200}});
        scroll->setContentSize({200, 2000});
        scroll->setDelegate(&rests);
        window->addSubview(scroll);
    }
    void TearDown() override {
        scroll->removeFromSuperview();
        scroll = nullptr;
        ManualClock::uninstall();
    }
    // A flick: the finger moves dy points (negative: up) evenly in five steps of 20 ms, the last
    // one where it lifts.
    void flick(float y, float dy) {
        touches.began(1, {100, y}, time);
        for (int i = 1; i < 5; ++i) touches.moved(1, {100, y + dy * float(i) / 5}, time += 0.02);
        touches.ended(1, {100, y + dy}, time += 0.02);
        time += 1;
    }
    // Steps the display until the content rests (at most 20 s); the offsets on the way go to seen.
    void settle(std::vector<float>* seen = nullptr) {
        for (int frame = 0; frame < 1200 && scroll->isDecelerating(); ++frame) {
            ManualClock::advance();
            if (seen) seen->push_back(scroll->contentOffset().y);
        }
        EXPECT_FALSE(scroll->isDecelerating());
    }

    base::Ref<Window> window;
    base::Ref<ScrollView> scroll;
    Rests rests;
    TouchTracker touches{nullptr};
    double time = 0;
};

TEST_F(ScrollViewTest, AFlickGlidesOnAndSlowsToRestAtTheDecelerationRate) {
    // The finger leaves at 1000 points per second; the content then travels v / -ln(rate per second)
    // (less the last crawl below the resting speed).
    struct Case {
        float rate;
        float travel;
    };
    for (const Case c : {Case{ScrollViewDecelerationRateNormal, 1000 / 2.002f},
                         Case{ScrollViewDecelerationRateFast, 1000 / 10.05f}}) {
        scroll->setContentOffset({0, 0});
        scroll->setDecelerationRate(c.rate);
        rests.ended = 0;
        flick(190, -100);  // 20 points per 20 ms
        const float released = scroll->contentOffset().y;
        EXPECT_FLOAT_EQ(released, 100);
        EXPECT_TRUE(scroll->isDecelerating());
        std::vector<float> seen;
        settle(&seen);
        EXPECT_NEAR(scroll->contentOffset().y - released, c.travel, 6) << c.rate;
        EXPECT_EQ(rests.ended, 1);
        // Every frame moves on, each less than the one before.
        for (size_t i = 2; i < seen.size(); ++i) {
            EXPECT_GE(seen[i], seen[i - 1]);
            EXPECT_LE(seen[i] - seen[i - 1], seen[i - 1] - seen[i - 2] + 1e-3f);
        }
    }

    // A finger that stops before it lifts throws nothing.
    scroll->setDecelerationRate(ScrollViewDecelerationRateNormal);
    touches.began(1, {100, 190}, time);
    touches.moved(1, {100, 90}, time += 0.05);
    touches.ended(1, {100, 90}, time += 0.2);
    EXPECT_FALSE(scroll->isDecelerating());

    // A touch on gliding content stops it where it is.
    flick(190, -100);
    ManualClock::advance(10);
    const float caught = scroll->contentOffset().y;
    touches.began(1, {100, 100}, time);
    touches.ended(1, {100, 100}, time += 0.05);
    ManualClock::advance(10);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset().y, caught);

    // Scrolling switched off: the flick moves nothing.
    scroll->setScrollEnabled(false);
    flick(190, -100);
    ManualClock::advance(10);
    EXPECT_EQ(scroll->contentOffset().y, caught);
}

TEST_F(ScrollViewTest, AFlickAtTheEndBouncesBackOrStopsThere) {
    const float end = 2000 - 200;
    for (const bool bounces : {true, false}) {
        scroll->setBounces(bounces);
        scroll->setContentOffset({0, end - 150});
        flick(190, -150);  // 1500 points per second, 150 points from the end
        std::vector<float> seen;
        settle(&seen);
        const float furthest = *std::max_element(seen.begin(), seen.end());
        if (bounces) {
            EXPECT_GT(furthest, end + 5);
            EXPECT_LT(furthest, end + 200);
        } else {
            EXPECT_EQ(furthest, end);
        }
        EXPECT_EQ(scroll->contentOffset().y, end) << bounces;
    }
}

// Content no taller than the view never moves up or down: a slanted flick on content that scrolls
// sideways glides sideways only.
TEST_F(ScrollViewTest, ASlantedFlickGlidesOnlyAlongTheAxisThatScrolls) {
    scroll->setContentSize({2000, 200});
    touches.began(1, {150, 150}, time);
    for (int i = 1; i < 5; ++i) touches.moved(1, {150.f - 20 * i, 150.f - 10 * i}, time += 0.02);
    touches.ended(1, {50, 100}, time += 0.02);
    ASSERT_TRUE(scroll->isDecelerating());
    std::vector<float> seen;
    settle(&seen);
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 0);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 0);
    EXPECT_GT(scroll->contentOffset().x, 200);
}

TEST_F(ScrollViewTest, PulledPastTheTopItResistsThenSpringsBack) {
    touches.began(1, {100, 10}, time);
    touches.moved(1, {100, 110}, time += 0.05);
    touches.moved(1, {100, 160}, time += 0.05);
    // Pulled 150 points, the content follows less and less.
    const float at150 = scroll->contentOffset().y;
    touches.moved(1, {100, 310}, time += 0.05);
    const float at300 = scroll->contentOffset().y;
    EXPECT_LT(at150, -30);
    EXPECT_GT(at150, -100);
    EXPECT_LT(at300, at150);
    EXPECT_GT(at300, at150 * 2);  // the second 150 points count for less than the first
    touches.ended(1, {100, 310}, time += 0.3);  // held still, then let go
    std::vector<float> seen;
    settle(&seen);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_LT(seen.size(), 60u);  // back within a second
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);  // no overshoot on the way

    // A pull the window cancels (its touches lost) springs back too.
    touches.began(1, {100, 10}, time += 1);
    touches.moved(1, {100, 110}, time += 0.05);
    ASSERT_LT(scroll->contentOffset().y, 0);
    touches.cancelAll(time += 0.05);
    EXPECT_FALSE(scroll->isDragging());
    settle();
    EXPECT_EQ(scroll->contentOffset().y, 0);

    // Without bouncing the pull stops at the edge.
    scroll->setBounces(false);
    touches.began(1, {100, 10}, time);
    touches.moved(1, {100, 160}, time += 0.05);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    touches.ended(1, {100, 160}, time += 0.05);
}

// Content caught while it springs back from past the top goes on from where it was caught: pulled further it
// goes further, less than the finger, and pushed back it follows towards the edge; it jumped back towards the
// edge on either move.
TEST_F(ScrollViewTest, ContentCaughtPastAnEdgeFollowsTheFingerFromWhereItWas) {
    touches.began(1, {100, 10}, time);
    touches.moved(1, {100, 110}, time += 0.05);
    touches.moved(1, {100, 210}, time += 0.05);
    touches.ended(1, {100, 210}, time += 0.3);
    ManualClock::advance(3);
    const float caught = scroll->contentOffset().y;
    ASSERT_LT(caught, -20);
    touches.began(1, {100, 100}, time += 0.1);
    EXPECT_EQ(scroll->contentOffset().y, caught);
    touches.moved(1, {100, 112}, time += 0.05);
    const float pulled = scroll->contentOffset().y;
    EXPECT_LT(pulled, caught);
    EXPECT_GT(pulled, caught - 12);
    touches.moved(1, {100, 88}, time += 0.05);
    const float pushed = scroll->contentOffset().y;
    EXPECT_GT(pushed, caught);
    EXPECT_LT(pushed, caught + 12);
    touches.ended(1, {100, 88}, time += 0.3);
    settle();
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, ADecelerationRateOfOneOrMoreOrNoneStillComesToRest) {
    for (const float rate : {1.0f, 5.0f, -1.0f, NAN}) {
        scroll->setContentOffset({0, 0});
        scroll->setDecelerationRate(rate);
        EXPECT_GE(scroll->decelerationRate(), 0) << rate;
        EXPECT_LT(scroll->decelerationRate(), 1) << rate;
        rests.ended = 0;
        flick(190, -100);
        settle();
        const float y = scroll->contentOffset().y;
        EXPECT_TRUE(std::isfinite(y)) << rate;
        EXPECT_GE(y, 0) << rate;
        EXPECT_LE(y, 2000 - 200) << rate;
        EXPECT_EQ(rests.ended, 1) << rate;
    }
}

TEST_F(ScrollViewTest, GlidingStoppedByAnotherViewsStepDoesNotStepOnOrReportRest) {
    // Two views side by side; while the left one glides, it stops the right one's gliding.
    struct StopsOther : ScrollViewDelegate {
        ScrollView* other = nullptr;
        void scrollViewDidScroll(ScrollView*) override {
            if (other->isDecelerating()) other->setContentOffset(other->contentOffset());
        }
    };
    scroll->setFrame({{0, 0}, {100, 200}});
    scroll->setContentSize({100, 2000});
    auto right = ScrollView::scrollViewWithFrame({{100, 0}, {100, 200}});
    right->setContentSize({100, 2000});
    Rests rightRests;
    right->setDelegate(&rightRests);
    window->addSubview(right);
    StopsOther stops;
    stops.other = right.get();
    scroll->setDelegate(&stops);
    for (const float x : {50.f, 150.f}) {
        touches.began(1, {x, 190}, time);
        for (int i = 1; i <= 5; ++i) touches.moved(1, {x, 190 - 20.f * float(i)}, time += 0.02);
        touches.ended(1, {x, 90}, time += 0.02);
        time += 1;
    }
    ASSERT_TRUE(scroll->isDecelerating());
    ASSERT_TRUE(right->isDecelerating());
    const float rightAt = right->contentOffset().y;
    ManualClock::advance();  // takes the time
    ManualClock::advance();  // the left view moves and stops the right one
    EXPECT_FALSE(right->isDecelerating());
    EXPECT_EQ(right->contentOffset().y, rightAt);
    EXPECT_EQ(rightRests.ended, 0);
    scroll->setDelegate(&rests);
    right->removeFromSuperview();
}

// A drag that began on a plain subview (which leaves its touches to the scroll view) follows the finger to its
// end when that subview is taken out meanwhile, whether something still holds the subview or it is gone.
TEST_F(ScrollViewTest, ADragGoesOnWhenTheSubviewItBeganOnIsTakenOut) {
    struct EndsDragging : ScrollViewDelegate {
        int ended = 0;
        void scrollViewDidEndDragging(ScrollView*, bool) override { ++ended; }
    } ends;
    scroll->setDelegate(&ends);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "gone");
        scroll->setContentOffset({0, 0});
        auto row = View::viewWithFrame({{0, 50}, {200, 100}});
        scroll->addSubview(row);
        touches.began(1, {100, 100}, time += 1);
        ASSERT_EQ(touches.touch(1)->view(), row.get());
        touches.moved(1, {100, 80}, time += 0.05);
        EXPECT_EQ(scroll->contentOffset().y, 20);
        row->removeFromSuperview();
        if (!held) row = nullptr;
        touches.moved(1, {100, 40}, time += 0.05);
        EXPECT_EQ(scroll->contentOffset().y, 60);
        touches.ended(1, {100, 40}, time += 0.3);  // held still, then let go: no glide
        EXPECT_FALSE(scroll->isDragging());
        EXPECT_FALSE(scroll->isDecelerating());
        EXPECT_EQ(scroll->contentOffset().y, 60);
        EXPECT_EQ(ends.ended, held ? 1 : 2);
    }
}

}  // namespace
}  // namespace host
