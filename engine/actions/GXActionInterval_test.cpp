/*
 * Checks how an interval action turns raw deltas into the time sent to update(), using a
 * ProbeAction that records those times. It also covers restarting, the stored zero duration, the
 * amplitude exceptions and the basics of GXAction itself.
 */
#include "engine/actions/GXActionInterval.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "base/value/Exception.h"
#include "engine/actions/testing/ProbeAction.h"

namespace {

TEST(GXActionInterval, NormalisedTimeOverScriptedDeltas) {
    struct Case {
        const char* name;
        float duration;
        std::vector<float> deltas;
        std::vector<float> updates;
        std::vector<bool> done;
    };
    // The overshoot row in numbers: 0.1 just starts the clock, 0.4 / 0.5 gives 0.8, and 0.8 / 0.5
    // = 1.6 is clamped to 1. A zero duration is stored as FLT_EPSILON, so a delta of 0.016
    // finishes it, while a delta of 0 leaves elapsed below the duration and the action not done.
    const Case cases[] = {
        {"first step is 0 whatever dt", 1, {0.7f, 0.25f, 0.25f, 0.5f}, {0, 0.25f, 0.5f, 1}, {false, false, false, true}},
        {"overshoot clamps to 1", 0.5f, {0.1f, 0.4f, 0.4f}, {0, 0.8f, 1}, {false, false, true}},
        {"zero duration", 0, {0.016f, 0.016f}, {0, 1}, {false, true}},
        {"zero delta on a zero duration", 0, {0, 0}, {0, 0}, {false, false}},
        {"time running backwards clamps to 0", 1, {0, -0.5f}, {0, 0}, {false, false}},
    };
    for (const Case& c : cases) {
        auto action = ProbeAction::probe(c.duration);
        base::Object target;
        action->startWithTarget(&target);
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            action->step(c.deltas[i]);
            // Asked after each step, since a runner decides at that point whether to drop the
            // action.
            EXPECT_EQ(action->isDone(), c.done[i]) << c.name << " step " << i;
        }
        ASSERT_EQ(action->updates.size(), c.updates.size()) << c.name;
        for (size_t i = 0; i < c.updates.size(); ++i) EXPECT_FLOAT_EQ(action->updates[i], c.updates[i]) << c.name;
    }
}

TEST(GXActionInterval, ZeroDurationIsStoredAsEpsilon) {
    EXPECT_EQ(GXActionInterval::actionWithDuration(0)->duration(), FLT_EPSILON);
    EXPECT_EQ(GXActionInterval::actionWithDuration(2)->duration(), 2);
    GXActionInterval plain;
    EXPECT_FALSE(plain.init());
}

TEST(GXActionInterval, AmplitudeNeedsAnEffect) {
    auto action = GXActionInterval::actionWithDuration(1);
    try {
        action->setAmplitudeRate(0.5f);
        // Reached if nothing was thrown; it records a failure and leaves the test.
        FAIL() << "no exception";
    } catch (const base::Exception& e) {
        EXPECT_EQ(e.name(), "IntervalAction (Amplitude)");
        EXPECT_EQ(e.reason(), "Abstract class needs implementation");
    }
    EXPECT_THROW((void)action->getAmplitudeRate(), base::Exception);
}

TEST(GXActionInterval, RestartResetsTheClock) {
    auto action = ProbeAction::probe(1);
    base::Object target;
    action->startWithTarget(&target);
    action->step(0);
    action->step(0.6f);
    EXPECT_FLOAT_EQ(action->elapsed(), 0.6f);
    action->startWithTarget(&target);
    EXPECT_EQ(action->elapsed(), 0);
    // Counts as a first tick again, so the 0.3 is swallowed and 0 is sent. Without the reset the
    // time would go on to 0.9.
    action->step(0.3f);
    EXPECT_EQ(action->updates.back(), 0);
}

TEST(GXAction, TargetsCopiesAndDescription) {
    auto action = GXAction::action();
    EXPECT_EQ(action->tag(), -1);
    EXPECT_TRUE(action->isDone());
    base::Object target;
    action->startWithTarget(&target);
    EXPECT_EQ(action->target(), &target);
    action->stop();
    EXPECT_EQ(action->target(), nullptr);
    // Stopping clears the current target, but the original one stays known.
    EXPECT_EQ(action->originalTarget(), &target);

    action->setTag(7);
    auto copy = action->copy();
    // A copy takes the tag along but starts without targets, ready for a node of its own.
    EXPECT_EQ(copy->tag(), 7);
    EXPECT_EQ(copy->originalTarget(), nullptr);
    EXPECT_NE(copy.get(), action.get());
    EXPECT_EQ(action->reverse(), nullptr);
    // The address differs from run to run, so just the two ends of the text are compared.
    EXPECT_TRUE(action->description().starts_with("<GXAction = 0x")) << action->description();
    EXPECT_TRUE(action->description().ends_with(" | Tag = 7>"));

    auto interval = GXActionInterval::actionWithDuration(3);
    auto intervalCopy = base::dynamic_ref_cast<GXActionInterval>(interval->copy());
    ASSERT_TRUE(intervalCopy);
    EXPECT_EQ(intervalCopy->duration(), 3);
}

}  // namespace
