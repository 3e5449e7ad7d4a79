#include "engine/actions/GXAction.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXRepeat.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/GXSpeed.h"
#include "engine/actions/testing/ProbeAction.h"
#include "engine/timing/GXActionManager.h"

namespace {

// Done as soon as it has been stepped once, whatever its duration.
class DoneAfterOneStep : public GXActionInterval {
public:
    [[nodiscard]] bool isDone() const override { return _elapsed >= 0 && !_firstTick; }
};

// Counts its starts, each cycle's restart by a repeat included.
class CountsStarts : public GXActionInterval {
public:
    void startWithTarget(base::Object* target) override {
        ++starts;
        GXActionInterval::startWithTarget(target);
    }
    int starts = 0;
};

// Never finishes its inner action's cycles on its own: steps it at half speed.
class HalfSpeedForever : public GXRepeatForever {
public:
    void step(float dt) override { GXRepeatForever::step(dt / 2); }
};

TEST(GXAction, KeptStepsFollowWhatTheClassOverrides) {
    using A = GXAction;
    const auto probe = ProbeAction::probe(1);
    const auto interval = GXActionInterval::actionWithDuration(1);
    const auto doneEarly = base::make<DoneAfterOneStep>();
    doneEarly->initWithDuration(1);
    const auto repeat = GXRepeat::actionWithAction(GXActionInterval::actionWithDuration(1).get(), 2);
    const auto forever = GXRepeatForever::actionWithAction(GXActionInterval::actionWithDuration(1).get());
    const auto halfSpeed = base::make<HalfSpeedForever>();
    halfSpeed->initWithAction(GXActionInterval::actionWithDuration(1).get());
    const auto speed = GXSpeed::actionWithAction(GXActionInterval::actionWithDuration(1).get(), 2);
    const auto plain = GXAction::action();
    const auto countsStarts = base::make<CountsStarts>();
    countsStarts->initWithDuration(1);
    const struct {
        const char* name;
        GXAction* action;
        uint8_t kept;
    } cases[] = {
        {"interval", interval.get(), A::kKeepsIntervalStep | A::kKeepsIntervalDone | A::kKeepsIntervalStart},
        {"own step", probe.get(), A::kKeepsIntervalDone | A::kKeepsIntervalStart},
        {"own done check", doneEarly.get(), A::kKeepsIntervalStep | A::kKeepsIntervalStart},
        {"own start", countsStarts.get(), A::kKeepsIntervalStep | A::kKeepsIntervalDone},
        {"repeat counts its cycles", repeat.get(), A::kKeepsIntervalStep},
        {"repeat forever", forever.get(), A::kKeepsForeverStep | A::kKeepsForeverDone},
        {"own forever step", halfSpeed.get(), A::kKeepsForeverDone},
        {"other actions", speed.get(), 0},
        {"the base", plain.get(), 0},
    };
    base::Object target;
    for (const auto& c : cases) {
        EXPECT_EQ(c.action->keptSteps(), 0) << c.name << ": nothing is known before the start";
        c.action->startWithTarget(&target);
        EXPECT_EQ(c.action->keptSteps(), c.kept) << c.name;
    }
}

TEST(GXAction, TheManagerAndRepeatsStepThroughOverrides) {
    auto manager = base::make<GXActionManager>();
    auto target = base::make<base::Object>();

    auto doneEarly = base::make<DoneAfterOneStep>();
    doneEarly->initWithDuration(10);
    manager->addAction(doneEarly.get(), target.get(), false);
    auto inner = ProbeAction::probe(0.5f);
    auto halfSpeed = base::make<HalfSpeedForever>();
    halfSpeed->initWithAction(inner.get());
    manager->addAction(halfSpeed.get(), target.get(), false);

    // Restarted in place by the manager, through its own start.
    auto countsStarts = base::make<CountsStarts>();
    countsStarts->initWithDuration(0.5f);
    auto other = base::make<base::Object>();
    manager->addAction(GXRepeatForever::actionWithAction(countsStarts.get()).get(), other.get(), false);

    for (int i = 0; i < 3; ++i) manager->update(0.5f);
    EXPECT_EQ(countsStarts->starts, 1 + 2);  // ends its cycle at the second and third ticks
    // Its own done check ended it after one step; the repeat's own step halved the deltas and
    // the inner probe's own step counted every one of them.
    EXPECT_EQ(doneEarly->target(), nullptr);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    EXPECT_EQ(inner->steps, 3 + 2);  // two more for the restart after the 0.5 s cycle
    ASSERT_EQ(inner->updates.size(), 5u);
    EXPECT_FLOAT_EQ(inner->updates[1], 0.5f);
    EXPECT_FLOAT_EQ(inner->updates[2], 1);
    EXPECT_FLOAT_EQ(inner->updates[4], 0);
}

}  // namespace
