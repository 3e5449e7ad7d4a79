/*
 * Checks the delayed closures against a manual clock, where time moves only when a test advances
 * it, so due times can be probed to the frame. The queue under test is shared by the whole
 * process, which is why each case has to leave it empty.
 */
#include "game/support/DelayedBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/thread/Thread.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "host/ManualClock.h"

namespace {

class DelayedBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { host::ManualClock::install(); }
    // The queue's clock comes from the installed manual clock, so it is let go before that is
    // uninstalled. Cancelling also drops closures that refer to a finished test's locals.
    void TearDown() override {
        DelayedBlocks::shared().cancelAll();
        host::ManualClock::uninstall();
    }
    // Frames of 1/60 s until the manual time reaches seconds.
    static void advanceTo(double seconds) {
        while (host::ManualClock::now() < seconds - 1e-9) host::ManualClock::advance();
    }

    std::vector<std::string> ran;
};

TEST_F(DelayedBlocksTest, BlocksRunWhenTheirTimeComesInDueOrder) {
    performBlockAfterDelay([&] { ran.push_back("late"); }, 0.5);
    performBlockAfterDelay([&] { ran.push_back("early"); }, 0.2);
    performBlockAfterDelay([&] { ran.push_back("late too"); }, 0.5);
    performBlockAfterDelay([&] {
        ran.push_back("now");
        // Scheduled while blocks run: counts from here, never in the same refresh.
        performBlockAfterDelay([&] { ran.push_back("next"); }, 0);
    }, 0);

    host::ManualClock::advance();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    host::ManualClock::advance();
    EXPECT_EQ(ran.back(), "next");

    // One frame before the due time nothing more may have run; the next frame must bring the
    // block. The same pair of checks is made around 0.5.
    advanceTo(0.2 - 1.0 / 60);
    EXPECT_EQ(ran.size(), 2u);
    advanceTo(0.2);
    EXPECT_EQ(ran.back(), "early");
    advanceTo(0.5 - 1.0 / 60);
    EXPECT_EQ(ran.size(), 3u);
    advanceTo(0.5);
    // Both late blocks are due at 0.5, so the order of asking decides between them.
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "next", "early", "late", "late too"}));
    EXPECT_EQ(DelayedBlocks::shared().pendingCount(), 0u);
    EXPECT_EQ(host::ManualClock::runningCount(), 0);  // nothing pending, no clock kept running
}

TEST_F(DelayedBlocksTest, APausedDirectorDoesNotHoldThemBack) {
    GXDirector* director = GXDirector::sharedDirector();
    auto scene = GXScene::node();
    auto node = GXNode::node();
    scene->addChild(node);
    director->runWithScene(scene);
    director->startAnimation();
    host::ManualClock::advance();
    // The pause comes before the action gets a frame, so x must still be 0 after a second that
    // would have taken it to 100.
    node->runAction(GXMoveBy::actionWithDuration(1, CGPointMake(100, 0)));
    performBlockAfterDelay([&] { ran.push_back("done"); }, 1.0);

    director->pause();
    advanceTo(host::ManualClock::now() + 1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"done"}));
    EXPECT_EQ(node->position().x, 0);  // actions stand still meanwhile

    director->resume();
    director->end();
}

TEST_F(DelayedBlocksTest, BlocksFromOtherThreadsRunOnTheMainThread) {
    bool onMain = false;
    bool done = false;
    std::thread worker([&] {
        performBlockAfterDelay([&] {
            onMain = base::Thread::isMainThread();
            done = true;
        }, 0.1);
    });
    worker.join();
    // Joining the worker only proves that the request was posted. The main queue has to turn
    // before the entry exists, and its 0.1 s count from then.
    ASSERT_TRUE(base::testing::turnUntil([] { return DelayedBlocks::shared().pendingCount() == 1; }, 5));
    advanceTo(0.2);
    EXPECT_TRUE(done);
    EXPECT_TRUE(onMain);
}

TEST_F(DelayedBlocksTest, CancelAllForgetsPendingBlocks) {
    performBlockAfterDelay([&] { ran.push_back("never"); }, 0.1);
    DelayedBlocks::shared().cancelAll();
    advanceTo(0.5);
    EXPECT_TRUE(ran.empty());
}

}  // namespace
