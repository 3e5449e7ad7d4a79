#include "engine/actions/GXRepeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/core/AutoreleasePool.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpeed.h"
#include "engine/actions/testing/RecordingAction.h"
#include "engine/scene/GXNode.h"

namespace {

TEST(GXRepeat, CyclesEndRestartAndPlaceTheInnerActionInItsCycle) {
    Recorder r;
    struct Case {
        const char* name;
        uint32_t times;
        std::initializer_list<float> dts;
        ActionLog expected;
        bool done;
    } cases[] = {
        {"cycle by cycle", 2, {0, 0.5f, 0.6f, 0.4f, 0.5f},
         {"A start", "A 0", "A 0.5", "A 1", "A stop", "A start", "A 0.1", "A 0.5", "A 1", "A stop"}, true},
        // Exactly at a boundary the cycle is at its end but not yet restarted.
        {"on a boundary", 2, {0, 1, 0.5f}, {"A start", "A 0", "A 1", "A 1", "A stop", "A start", "A 0.5"}, false},
        // 0.4 straight to 1: the loop ends cycle one, the end counts cycle two.
        {"jump to the end", 2, {0, 0.8f, 1.2f}, {"A start", "A 0", "A 0.8", "A 1", "A stop", "A start", "A 1", "A stop"},
         true},
        // A frame that crosses a boundary lands where it is inside the new cycle.
        {"across a boundary", 2, {0, 1.2f, 0.2f}, {"A start", "A 0", "A 1", "A stop", "A start", "A 0.2", "A 0.4"},
         false},
        {"three at once", 3, {0, 3}, {"A start", "A 0", "A 1", "A stop", "A start", "A 1", "A stop", "A start", "A 1",
                                     "A stop"}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto repeat = GXRepeat::actionWithAction(r.interval("A", 1).get(), c.times);
        EXPECT_EQ(repeat->duration(), static_cast<float>(c.times));
        drive(repeat.get(), c.dts);
        EXPECT_EQ(r.take(), c.expected);
        EXPECT_EQ(repeat->isDone(), c.done);
    }
}

TEST(GXRepeat, AnInstantActionStartsAsOftenAsAskedButIsUpdatedOnceLess) {
    Recorder r;
    auto repeat = GXRepeat::actionWithAction(r.instant("X").get(), 3);
    drive(repeat.get(), {0, 1});
    EXPECT_TRUE(repeat->isDone());
    EXPECT_EQ(r.take(), (ActionLog{"X start", "X 1", "X stop", "X start", "X 1", "X stop", "X start"}));

    // Copies and reverses keep the count asked for instead of lowering it again.
    for (const auto& again : {repeat->copy(), repeat->reverse()}) {
        ASSERT_TRUE(again);
        drive(again.get(), {0, 1});
        EXPECT_EQ(r.take().size(), 7u);
    }
    auto once = GXRepeat::actionWithAction(r.instant("X").get(), 1);
    auto onceCopy = base::dynamic_ref_cast<GXRepeat>(once->copy());
    ASSERT_TRUE(onceCopy);
    drive(onceCopy.get(), {0});
    EXPECT_TRUE(onceCopy->isDone());
    EXPECT_EQ(r.take(), (ActionLog{"X' start"}));
    // A count of 0 stays 0 rather than wrapping round.
    auto never = GXRepeat::actionWithAction(r.instant("X").get(), 0);
    drive(never.get(), {0});
    EXPECT_TRUE(never->isDone());
}

// Every start of the inner action is matched by one stop, by the last cycle or by the repeat's stop, never two;
// and the inner action is not started again once its last cycle is over. An inner repeat of an instant action
// starts that action as it starts, so a restart there would act once too often (a grid reused once more). With
// 12 cycles their ends sum to just under 1 and the loop ends the last one.
TEST(GXRepeat, TheInnerActionIsStartedOncePerCycleAndStoppedOncePerStart) {
    const auto count = [](const ActionLog& log, const std::string& entry) {
        return static_cast<uint32_t>(std::count(log.begin(), log.end(), entry));
    };
    for (uint32_t times : {1u, 2u, 3u, 12u}) {
        SCOPED_TRACE(times);
        Recorder r;
        auto nested = GXRepeat::actionWithAction(GXRepeat::actionWithAction(r.instant("X").get(), 3).get(), times);
        drive(nested.get(), {0, 1});
        EXPECT_TRUE(nested->isDone());
        nested->stop();
        const ActionLog log = r.take();
        EXPECT_EQ(count(log, "X start"), 3 * times) << "as often as each inner repeat asks, for each cycle";
        EXPECT_EQ(count(log, "X 1"), 2 * times);
        EXPECT_EQ(count(log, "X stop"), 3 * times);

        auto plain = GXRepeat::actionWithAction(r.interval("A", 1).get(), times);
        drive(plain.get(), {0, static_cast<float>(times)});
        EXPECT_TRUE(plain->isDone());
        plain->stop();
        const ActionLog plainLog = r.take();
        EXPECT_EQ(count(plainLog, "A start"), times);
        EXPECT_EQ(count(plainLog, "A 1"), times);
        EXPECT_EQ(count(plainLog, "A stop"), times);
    }
}

TEST(GXRepeat, RelativeActionsAddUpExactlyWhateverTheCount) {
    // With 12 cycles the cycle ends sum to just under 1, so the last one ends
    // inside the loop; the restarted move must not run a thirteenth time. Frames
    // that land on a cycle boundary must not jump back to the cycle's start.
    for (uint32_t times : {2u, 3u, 7u, 12u, 19u}) {
        SCOPED_TRACE(times);
        auto node = GXNode::node();
        auto repeat = GXRepeat::actionWithAction(GXMoveBy::actionWithDuration(1, {1, 0}).get(), times);
        repeat->startWithTarget(node.get());
        repeat->step(0);
        for (uint32_t i = 1; i <= 2 * times; ++i) {
            repeat->step(0.5f);
            EXPECT_NEAR(node->position().x, 0.5f * static_cast<float>(i), 1e-3f) << "step " << i;
        }
        EXPECT_TRUE(repeat->isDone());
        repeat->stop();
        EXPECT_FLOAT_EQ(node->position().x, static_cast<float>(times));
    }
}

TEST(GXRepeat, ReverseRepeatsTheInnerReverse) {
    auto node = GXNode::node();
    auto there = GXRepeat::actionWithAction(GXMoveBy::actionWithDuration(1, {2, 1}).get(), 3);
    auto back = base::dynamic_ref_cast<GXRepeat>(there->reverse());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->duration(), 3);
    back->startWithTarget(node.get());
    back->step(0);
    back->step(3);
    EXPECT_EQ(node->position(), (CGPoint{-6, -3}));
    EXPECT_FALSE(GXRepeat::actionWithAction(GXMoveTo::actionWithDuration(1, {1, 1}).get(), 2)->reverse());
    EXPECT_FALSE(GXRepeat::actionWithAction(nullptr, 2));
}

TEST(GXRepeat, WithItsInnerActionTakenAwayItEndsAtOnceInsteadOfCrashing) {
    Recorder r;
    auto repeat = GXRepeat::actionWithAction(r.interval("A", 1).get(), 3);
    repeat->setInnerAction(nullptr);
    drive(repeat.get(), {0});
    EXPECT_TRUE(repeat->isDone());
    repeat->step(0.5f);
    repeat->stop();
    EXPECT_EQ(repeat->target(), nullptr);
    EXPECT_FALSE(repeat->reverse()) << "nothing to reverse";
    auto copy = base::dynamic_ref_cast<GXRepeat>(repeat->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->duration(), 3);
    drive(copy.get(), {0, 1});
    EXPECT_TRUE(copy->isDone());
    EXPECT_TRUE(r.take().empty());
}

TEST(GXRepeat, WrappersWhoseInnerActionTheInnerActionItselfReplacesCarryOn) {
    // The inner action, held by its wrapper alone, replaces itself from a call back inside its own
    // update (a loop switched from its own last step): it must outlive that update, and the
    // wrapper must not go on with what is no longer its inner action.
    base::AutoreleasePool pool;
    Recorder r;
    struct Case {
        const char* name;
        bool replaced;  // by another action, else taken away
        std::function<base::Ref<GXAction>(GXActionInterval*)> wrap;
        std::function<void(GXAction*, GXActionInterval*)> setInner;
    } cases[] = {
        {"repeat, taken away", false,
         [](GXActionInterval* inner) { return base::Ref<GXAction>(GXRepeat::actionWithAction(inner, 3)); },
         [](GXAction* a, GXActionInterval* inner) { static_cast<GXRepeat*>(a)->setInnerAction(inner); }},
        {"repeat, replaced", true,
         [](GXActionInterval* inner) { return base::Ref<GXAction>(GXRepeat::actionWithAction(inner, 3)); },
         [](GXAction* a, GXActionInterval* inner) { static_cast<GXRepeat*>(a)->setInnerAction(inner); }},
        {"repeat for ever, taken away", false,
         [](GXActionInterval* inner) { return base::Ref<GXAction>(GXRepeatForever::actionWithAction(inner)); },
         [](GXAction* a, GXActionInterval* inner) { static_cast<GXRepeatForever*>(a)->setInnerAction(inner); }},
        {"repeat for ever, replaced", true,
         [](GXActionInterval* inner) { return base::Ref<GXAction>(GXRepeatForever::actionWithAction(inner)); },
         [](GXAction* a, GXActionInterval* inner) { static_cast<GXRepeatForever*>(a)->setInnerAction(inner); }},
        {"speed, replaced", true,
         [](GXActionInterval* inner) { return base::Ref<GXAction>(GXSpeed::actionWithAction(inner, 1)); },
         [](GXAction* a, GXActionInterval* inner) { static_cast<GXSpeed*>(a)->setInnerAction(inner); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Ref<GXActionInterval> next = c.replaced ? r.interval("B", 1) : nullptr;
        GXAction* wrapper = nullptr;
        base::Ref<GXAction> held;
        {
            auto own = base::dynamic_ref_cast<GXActionInterval>(GXSequence::actionOne(
                GXDelayTime::actionWithDuration(0.5f).get(),
                GXCallBlock::actionWithBlock([&] { c.setInner(wrapper, next.get()); }).get()));
            held = c.wrap(own.get());
        }
        wrapper = held.get();
        auto node = GXNode::node();
        wrapper->startWithTarget(node.get());
        wrapper->step(0);
        wrapper->step(1);  // runs the call back
        if (next) next->startWithTarget(node.get());
        wrapper->step(0.25f);
        const ActionLog log = r.take();
        if (c.replaced) {
            EXPECT_GE(log.size(), 2u) << "the replacement is the one stepped";
        } else {
            EXPECT_TRUE(log.empty());
        }
        pool.drain();
    }
}

}  // namespace
