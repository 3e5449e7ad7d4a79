/*
 * Exercises the action manager through its public calls: adding, stepping, pausing, tag lookup,
 * removal and teardown. The tests drive update() by hand with chosen deltas, then compare what the
 * actions recorded, how many are still running and the retain counts. Hooks that run inside an
 * action's step call back into the manager, which covers changes made to the entries and action
 * arrays while a tick is walking them. The last group repeats such cases for lone repeat-forever
 * actions, whose inner action the tick steps directly, and expects the same results as from the
 * repeat's own step.
 */
#include "engine/timing/GXActionManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/testing/ProbeAction.h"

namespace {

using base::Object;
using base::Ref;

// GoogleTest builds a new instance for every test, so entries, pause flags and retain counts start
// fresh. The references held here account for one of the counts the tests compare; the manager's
// accounts for the other.
class GXActionManagerTest : public ::testing::Test {
protected:
    // The caller gets a reference beside the manager's, so the records can still be read after the
    // manager has let the action go. The paused argument takes effect when the target has no entry
    // yet; otherwise the entry keeps its flag.
    Ref<ProbeAction> run(float duration, Object* target, bool paused = false) {
        auto action = ProbeAction::probe(duration);
        manager->addAction(action.get(), target, paused);
        return action;
    }

    // Members are destroyed in reverse order, so the manager goes last; a target that still has
    // actions lives until then through the entry's reference.
    Ref<GXActionManager> manager = base::make<GXActionManager>();
    Ref<Object> target = base::make<Object>();
    Ref<Object> other = base::make<Object>();
};

TEST_F(GXActionManagerTest, StepsOverScriptedDeltasThenStopsAndRemoves) {
    auto action = run(1, target.get());
    EXPECT_EQ(action->target(), target.get());
    // One count is the fixture's, the other the entry's retain from addAction(). For the action
    // below, the second count belongs to the entry's array.
    EXPECT_EQ(target->retainCount(), 2u);
    EXPECT_EQ(action->retainCount(), 2u);
    for (float dt : {0.5f, 0.25f, 0.25f, 0.4f, 0.3f}) manager->update(dt);
    // The first step sets the clock to 0 whatever its delta, so the 0.5 does not count. The others
    // add up to 0.25, 0.5, 0.9 and 1.2 of a duration of 1, and the last is clamped to 1.
    EXPECT_EQ(action->updates, (std::vector<float>{0, 0.25f, 0.5f, 0.9f, 1}));
    EXPECT_EQ(action->stops, 1);
    EXPECT_EQ(action->target(), nullptr);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);
    EXPECT_EQ(target->retainCount(), 1u);
    EXPECT_EQ(action->retainCount(), 1u);
    manager->update(0.1f);
    EXPECT_EQ(action->steps, 5);
}

TEST_F(GXActionManagerTest, ActionDoneAfterItsFirstStepLeavesInTheSameTick) {
    auto action = base::make<GXAction>();
    action->init();
    manager->addAction(action.get(), target.get(), false);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    // finishStep() clears _stepping before it removes a done action, so this removal does not
    // salvage it. The emptied entry is marked during the walk, and finishEntry() deletes it before
    // the tick ends.
    manager->update(0.016f);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);
    EXPECT_EQ(action->target(), nullptr);
}

TEST_F(GXActionManagerTest, ActionRemovingItselfDuringItsStepIsReleasedAfterwardsAndTheNextStillSteps) {
    ProbeAction* self = nullptr;
    {
        // The inner scope drops the test's own reference, so the manager holds the last one.
        // Without the extra retain in removeActionAtIndex(), the removal would destroy the action
        // while its step is still running.
        auto first = run(1, target.get());
        self = first.get();
        first->onStep = [this](ProbeAction* a) {
            manager->removeAction(a);
            // Still alive: the manager holds it until the step returns.
            a->updates.push_back(-1);
        };
    }
    auto second = run(1, target.get());
    ASSERT_EQ(self->retainCount(), 1u);
    // Removing slot 0 moves second into it and wraps _currentIndex from 0 to UINT32_MAX. The
    // walk's increment brings it back to 0, so second is stepped in this tick.
    manager->update(0.1f);
    EXPECT_EQ(second->steps, 1);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    // A removed action gets no stop.
    EXPECT_EQ(second->stops, 0);
}

// The first action removes itself and then a later one: the action between them still steps.
TEST_F(GXActionManagerTest, ActionRemovingItselfThenALaterOneLeavesTheOneBetweenSteppingInTheSameTick) {
    auto first = run(1, target.get());
    auto second = run(1, target.get());
    auto third = run(1, target.get());
    // The first removal wraps _currentIndex to UINT32_MAX, with second now in slot 0 and third in
    // slot 1. If the second removal lowered the index again, the increment would give UINT32_MAX
    // instead of 0, and second would be skipped.
    first->onStep = [this, third = third.get()](ProbeAction* a) {
        manager->removeAction(a);
        manager->removeAction(third);
    };
    manager->update(0.1f);
    EXPECT_EQ(second->steps, 1);
    EXPECT_EQ(third->steps, 0);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
}

TEST_F(GXActionManagerTest, ActionRemovingAllActionsOfItsTargetDuringItsStep) {
    auto first = run(1, target.get());
    auto second = run(1, target.get());
    auto later = run(1, other.get());
    // The entry being walked is emptied, not deleted. The index then goes from 0 to 1 against a
    // count of 0, which ends the walk before second, and finishEntry() deletes the entry.
    first->onStep = [this](ProbeAction*) { manager->removeAllActionsFromTarget(target.get()); };
    manager->update(0.1f);
    EXPECT_EQ(first->steps, 1);
    EXPECT_EQ(second->steps, 0);
    EXPECT_EQ(later->steps, 1);
    EXPECT_EQ(first->stops, 0);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);
    EXPECT_EQ(target->retainCount(), 1u);
    // The reference that kept the action alive through its step has been given back by
    // finishStep(), which leaves the test's own.
    EXPECT_EQ(first->retainCount(), 1u);
}

TEST_F(GXActionManagerTest, TargetSalvagedButGivenANewActionIsKept) {
    auto first = run(1, target.get());
    Ref<ProbeAction> added;
    // The emptied entry can still be looked up, so the new action goes into it and no second entry
    // is made. finishEntry() deletes a salvaged entry when its count is 0; here it is 1.
    first->onStep = [&](ProbeAction*) {
        manager->removeAllActionsFromTarget(target.get());
        added = run(1, target.get());
    };
    manager->update(0.1f);
    // Emptying the array left the index past the new slot: it steps from the next tick.
    EXPECT_EQ(added->steps, 0);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    EXPECT_EQ(target->retainCount(), 2u);
    manager->update(0.1f);
    EXPECT_EQ(added->steps, 1);
}

TEST_F(GXActionManagerTest, ActionsAddedDuringTheTickToEarlierAndLaterTargets) {
    auto a = run(5, target.get());
    auto b = run(5, other.get());
    Ref<ProbeAction> toEarlier, toLater, toSelf;
    b->onStep = [&](ProbeAction*) {
        // The hook runs at every step of its action, so the check keeps it to one addition.
        if (!toEarlier) toEarlier = run(5, target.get());
    };
    a->onStep = [&](ProbeAction*) {
        if (!toLater) toLater = run(5, other.get());
        if (!toSelf) toSelf = run(5, target.get());
    };
    // The entry of target is walked first. The walk reads the count again at each turn, so toSelf
    // in slot 1 is reached, and toLater is in place before other's turn. By the time toEarlier is
    // added, its entry has been passed.
    manager->update(0.1f);
    EXPECT_EQ(toSelf->steps, 1);
    EXPECT_EQ(toLater->steps, 1);
    EXPECT_EQ(toEarlier->steps, 0);
}

TEST_F(GXActionManagerTest, PausedFlagsBelongToTheTarget) {
    // This call creates the entry and sets its flag. The false passed with the second action is
    // ignored because the entry exists, so both wait for resumeTarget().
    auto first = run(1, target.get(), true);
    auto second = run(1, target.get(), false);
    manager->update(0.1f);
    EXPECT_EQ(second->steps, 0);
    manager->resumeTarget(target.get());
    manager->update(0.1f);
    EXPECT_EQ(first->steps, 1);
    EXPECT_EQ(second->steps, 1);

    auto running = run(1, other.get());
    auto third = base::make<Object>();
    run(1, third.get(), true);
    // Targets already paused are left out of the answer, so resuming the set later does not wake
    // third, whose action stays counted without being stepped.
    const GXTargetSet paused = manager->pauseAllRunningActions();
    EXPECT_EQ(paused.size(), 2u);
    EXPECT_FALSE(paused.contains(Ref<Object>(third.get())));
    manager->update(0.1f);
    EXPECT_EQ(running->steps, 0);
    manager->resumeTargets(paused);
    manager->update(0.1f);
    EXPECT_EQ(running->steps, 1);
    EXPECT_EQ(first->steps, 2);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(third.get()), 1u);
}

TEST_F(GXActionManagerTest, TagsFindAndRemoveAsWritten) {
    auto first = run(1, target.get());
    auto second = run(1, target.get());
    first->setTag(4);
    second->setTag(4);
    // Both actions carry tag 4; the scan runs in order of addition, so first is found until it is
    // removed.
    EXPECT_EQ(manager->getActionByTag(4, target.get()), first.get());
    EXPECT_EQ(manager->getActionByTag(5, target.get()), nullptr);
    EXPECT_EQ(manager->getActionByTag(4, other.get()), nullptr);
    manager->removeActionByTag(4, target.get());
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    EXPECT_EQ(manager->getActionByTag(4, target.get()), second.get());

    // Found by tag whatever its original target; removed by tag only when it matches.
    second->setOriginalTarget(other.get());
    EXPECT_EQ(manager->getActionByTag(4, target.get()), second.get());
    manager->removeActionByTag(4, target.get());
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    // removeAction() finds the entry through the original target. With other still set there it
    // would find no entry and remove nothing.
    second->setOriginalTarget(target.get());
    manager->removeAction(second.get());
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);
    EXPECT_EQ(target->retainCount(), 1u);
}

TEST_F(GXActionManagerTest, RemovingWhatIsNotThereAndTearingDown) {
    auto unknown = ProbeAction::probe(1);
    manager->removeAction(unknown.get());
    manager->removeAction(nullptr);
    manager->removeActionByTag(1, other.get());
    manager->removeAllActionsFromTarget(nullptr);
    manager->addAction(nullptr, target.get(), false);
    manager->addAction(unknown.get(), nullptr, false);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);

    auto action = run(1, target.get());
    run(1, other.get());
    // No target is null: asked about null, the manager answers for none of its targets and
    // leaves them all as they were.
    action->setTag(3);
    EXPECT_EQ(manager->getActionByTag(3, nullptr), nullptr);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(nullptr), 0u);
    manager->pauseTarget(nullptr);
    manager->removeActionByTag(3, nullptr);
    manager->removeAction(unknown.get());
    manager->update(0.5f);
    EXPECT_EQ(action->steps, 1);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    // The destructor goes through removeAllActions(), so dropping the manager gives back its
    // references to both targets and to their actions.
    manager.reset();
    EXPECT_EQ(target->retainCount(), 1u);
    EXPECT_EQ(other->retainCount(), 1u);
    EXPECT_EQ(action->retainCount(), 1u);
}

TEST_F(GXActionManagerTest, TargetsAddedDuringAStepMoveTheEntriesAndTheTickGoesOn) {
    std::vector<Ref<Object>> added;
    std::vector<Ref<ProbeAction>> addedActions;
    auto first = run(1, target.get());
    first->onStep = [&](ProbeAction*) {
        // Enough new targets to move every entry, and a second action for this one.
        if (!added.empty()) return;
        for (int i = 0; i < 100; ++i) {
            added.push_back(base::make<Object>());
            addedActions.push_back(run(1, added.back().get()));
        }
        addedActions.push_back(run(1, target.get()));
    };
    auto later = run(1, other.get());
    manager->update(0.1f);
    EXPECT_EQ(first->steps, 1);
    EXPECT_EQ(later->steps, 1);
    // update() reads the number of entries again at every turn, so the 100 targets appended during
    // the walk are reached in the same tick. Entries are addressed by index because the growth
    // moves them in memory.
    for (const auto& action : addedActions) EXPECT_EQ(action->steps, 1);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 2u);
}

TEST_F(GXActionManagerTest, ManyActionsOnOneTargetGrowItsListEvenDuringAStep) {
    // Six before the tick, then ten more added by the first one's step: the list outgrows its
    // slot, then its first heap block, then that block again while it is being walked.
    std::vector<Ref<ProbeAction>> actions;
    for (int i = 0; i < 6; ++i) actions.push_back(run(i + 1, target.get()));
    std::vector<Ref<ProbeAction>> added;
    actions.front()->onStep = [&](ProbeAction*) {
        if (!added.empty()) return;
        for (int i = 0; i < 10; ++i) added.push_back(run(1, target.get()));
    };
    manager->update(0.5f);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 16u);
    for (const auto& action : actions) EXPECT_EQ(action->steps, 1);
    for (const auto& action : added) EXPECT_EQ(action->steps, 1) << "added during the walk, stepped in it";
    manager->removeAction(actions[3].get());
    // The first tick set every clock to 0, so 14 ticks of 0.5 make 7 seconds, past the longest
    // duration of 6.
    for (int i = 0; i < 14; ++i) manager->update(0.5f);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);
    // The action at index 3 was removed by hand, which sends no stop; the others ran to their end.
    for (size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i]->stops, i == 3 ? 0 : 1) << i;
    for (const auto& action : added) EXPECT_EQ(action->stops, 1);
    EXPECT_EQ(target->retainCount(), 1u);
}

TEST_F(GXActionManagerTest, RemovedTargetsLeaveTheOrderAndTheLookupsAsTheyWere) {
    std::vector<Ref<Object>> targets;
    std::vector<int> order;
    for (int i = 0; i < 12; ++i) {
        targets.push_back(base::make<Object>());
        auto action = run(5, targets.back().get());
        action->setTag(i);
        action->onStep = [&order, i](ProbeAction*) { order.push_back(i); };
    }
    // Eight of the twelve entries are marked removed but stay in the array. The next update()
    // skips them and compacts at its end, since 8 * 4 is at least 12, which moves the remaining
    // four to indices 0 to 3.
    for (int i : {0, 2, 3, 5, 6, 8, 9, 11}) manager->removeAllActionsFromTarget(targets[size_t(i)].get());
    manager->update(0.1f);
    EXPECT_EQ(order, (std::vector<int>{1, 4, 7, 10}));
    // A removed target that comes back goes last; the others are found where they were.
    auto again = run(5, targets[0].get());
    again->onStep = [&order](ProbeAction*) { order.push_back(0); };
    order.clear();
    manager->update(0.1f);
    EXPECT_EQ(order, (std::vector<int>{1, 4, 7, 10, 0}));
    // Compaction rewrote the index kept for each moved target; a stale one would lead to another
    // target's entry or past the end.
    for (int i : {1, 4, 7, 10}) {
        ASSERT_NE(manager->getActionByTag(i, targets[size_t(i)].get()), nullptr) << i;
        EXPECT_EQ(manager->getActionByTag(i, targets[size_t(i)].get())->originalTarget(), targets[size_t(i)].get());
    }
    manager->removeAllActions();
    for (const auto& t : targets) EXPECT_EQ(t->retainCount(), 1u);
}

// An interval action that keeps the interval's own step and records what it is sent, so that
// the manager steps a repeat-forever of it in place, without the repeat.
class Recorder : public GXActionInterval {
public:
    static Ref<Recorder> record(float duration) {
        auto a = base::make<Recorder>();
        a->initWithDuration(duration);
        return a;
    }
    Ref<GXAction> copy() const override { return record(_duration); }
    // The time is recorded before the hook runs, so a hook that looks at the number of updates
    // counts the current one too.
    void update(float t) override {
        updates.push_back(t);
        if (onUpdate) onUpdate();
    }

    std::vector<float> updates;
    std::function<void()> onUpdate;
};

// Adds repeats of the kind entryChanged() accepts for stepping in place. They stay on that path
// while the repeat is the sole action of an unpaused target; otherwise walkEntry() steps them.
class GXActionManagerInPlaceTest : public GXActionManagerTest {
protected:
    Ref<GXRepeatForever> forever(Recorder* inner, Object* on) {
        auto repeat = GXRepeatForever::actionWithAction(inner);
        manager->addAction(repeat.get(), on, false);
        return repeat;
    }
};

TEST_F(GXActionManagerInPlaceTest, RepeatsStepAsTheirOwnStepWouldThroughCyclesPausesAndOtherActions) {
    // Cycles that end exactly, with an overshoot, and with more than a cycle over.
    const std::vector<float> deltas{0.1f, 0.25f, 0.05f, 0.4f, 0.7f, 0.0f, 0.33f, 0.3f, 0.61f};
    // Index of the 0.33 delta. The paused target misses that tick, and its reference run leaves
    // out the same delta.
    constexpr size_t kPausedTick = 6;
    // Stepped through the repeat's own (virtual) step: what the targets below must see.
    const auto expected = [&](bool paused) {
        auto inner = Recorder::record(0.3f);
        auto alone = GXRepeatForever::actionWithAction(inner.get());
        alone->startWithTarget(target.get());
        for (size_t i = 0; i < deltas.size(); ++i) {
            if (!paused || i != kPausedTick) static_cast<GXAction*>(alone.get())->step(deltas[i]);
        }
        return inner->updates;
    };

    auto plain = Recorder::record(0.3f);
    forever(plain.get(), target.get());
    // Second to a short action that leaves after two ticks, and so alone in an array of its own.
    auto joined = Recorder::record(0.3f);
    auto third = base::make<Object>();
    // The tick of 0.1 sets this action's clock to 0 and the tick of 0.25 takes it past 0.05, so it
    // is removed. Its removal runs entryChanged(), and from the third tick on the repeat left
    // behind is stepped in place.
    run(0.05f, third.get());
    forever(joined.get(), third.get());
    auto paused = Recorder::record(0.3f);
    forever(paused.get(), other.get());
    for (size_t i = 0; i < deltas.size(); ++i) {
        if (i == kPausedTick) manager->pauseTarget(other.get());
        if (i == kPausedTick + 1) manager->resumeTarget(other.get());
        manager->update(deltas[i]);
    }
    // The floats are compared exactly: stepping in place must do the same arithmetic in the same
    // order as the repeat's own step, not just come close.
    EXPECT_EQ(plain->updates, expected(false));
    EXPECT_EQ(joined->updates, expected(false));
    EXPECT_EQ(paused->updates, expected(true));
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(third.get()), 1u);
}

TEST_F(GXActionManagerInPlaceTest, RepeatRemovedDuringItsInnerUpdateLeavesAfterTheStepAndTheTickGoesOn) {
    const std::vector<std::function<void(GXActionManager&, GXRepeatForever*, Object*)>> removals{
        [](GXActionManager& m, GXRepeatForever* r, Object*) { m.removeAction(r); },
        [](GXActionManager& m, GXRepeatForever*, Object* t) { m.removeAllActionsFromTarget(t); },
        [](GXActionManager& m, GXRepeatForever*, Object* t) { m.removeActionByTag(7, t); },
        [](GXActionManager& m, GXRepeatForever*, Object*) { m.removeAllActions(); },
    };
    for (size_t c = 0; c < removals.size(); ++c) {
        manager = base::make<GXActionManager>();
        auto first = Recorder::record(0.25f);
        // The returned reference is dropped at once, so the manager's is the last one and a
        // removal inside the hook puts the repeat's lifetime to the test.
        GXRepeatForever* repeat = forever(first.get(), target.get()).get();
        repeat->setTag(7);
        auto later = Recorder::record(1);
        forever(later.get(), other.get());
        first->onUpdate = [&, c, repeat] {
            if (first->updates.size() != 2) return;
            removals[c](*manager, repeat, target.get());
            // Still alive, and the cycle it ends here restarts as the repeat's step would.
            EXPECT_EQ(repeat->innerAction(), first.get());
        };
        manager->update(0);
        // The inner action lasts 0.25, so 0.375 ends the cycle at 1 with 0.125 left over. The next
        // cycle starts at 0 and takes the rest, 0.125 / 0.25 = 0.5. The removal happens at the 1,
        // yet the restart still follows.
        manager->update(0.375f);
        EXPECT_EQ(first->updates, (std::vector<float>{0, 1, 0, 0.5f})) << c;
        // Case 3, removeAllActions(), also deletes other's entry before the walk reaches it, so
        // later keeps just the update from the tick of 0.
        EXPECT_EQ(later->updates.size(), c == 3 ? 1u : 2u) << c;
        EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u) << c;
        EXPECT_EQ(target->retainCount(), 1u) << c;
        // The repeat is gone with its last reference (its inner action only outlives it here).
        EXPECT_EQ(first->retainCount(), 1u) << c;
        manager->update(0.1f);
        EXPECT_EQ(first->updates.size(), 4u) << c;
    }
}

TEST_F(GXActionManagerInPlaceTest, ActionsAndTargetsAddedDuringAnInnerUpdate) {
    auto first = Recorder::record(1);
    forever(first.get(), target.get());
    auto later = Recorder::record(1);
    forever(later.get(), other.get());
    std::vector<Ref<Object>> added;
    std::vector<Ref<ProbeAction>> addedActions;
    Ref<ProbeAction> toSelf;
    first->onUpdate = [&] {
        if (toSelf) return;
        // A second action takes the entry off the in-place path. stepInPlaceFrom() sees that the
        // change count moved, finishes the repeat's step and hands the rest of the entry to
        // stepActionsFrom(), which reaches this action in slot 1.
        toSelf = run(1, target.get());
        // Enough new targets to move every entry.
        for (int i = 0; i < 100; ++i) {
            added.push_back(base::make<Object>());
            addedActions.push_back(run(1, added.back().get()));
        }
    };
    manager->update(0.1f);
    EXPECT_EQ(toSelf->steps, 1);
    EXPECT_EQ(later->updates.size(), 1u);
    for (const auto& action : addedActions) EXPECT_EQ(action->steps, 1);
    // Now target has two actions and is walked the general way, while other is still stepped in
    // place; both must advance by one step.
    manager->update(0.1f);
    EXPECT_EQ(first->updates.size(), 2u);
    EXPECT_EQ(toSelf->steps, 2);
    EXPECT_EQ(later->updates.size(), 2u);
}

TEST_F(GXActionManagerInPlaceTest, InnerActionsSetDuringAndBetweenTicksAreTheOnesStepped) {
    auto replacement = Recorder::record(1);
    auto otherReplacement = Recorder::record(1);
    auto first = Recorder::record(1);
    Ref<GXRepeatForever> otherRepeat;
    Ref<GXRepeatForever> repeat = forever(first.get(), target.get());
    {
        // Held by its repeat alone, so a step of it once replaced would read freed memory.
        auto second = Recorder::record(1);
        otherRepeat = forever(second.get(), other.get());
    }
    first->onUpdate = [&] {
        // At this point other's in-place slot still points to the inner action being replaced.
        // finishEntry() notices that the count of inner action changes has moved and works out all
        // slots again before the walk reaches other.
        otherRepeat->setInnerAction(otherReplacement.get());
        repeat->setInnerAction(replacement.get());
    };
    manager->update(0.1f);
    EXPECT_EQ(first->updates.size(), 1u);
    // Replaced before its own step in this tick: the other repeat steps its new inner action.
    EXPECT_EQ(replacement->updates.size(), 0u);
    EXPECT_EQ(otherReplacement->updates, (std::vector<float>{0}));
    // This is the first step of replacement, so it records 0 and the 0.5 is not counted. The other
    // one had its first step in the previous tick and moves on to 0.5.
    manager->update(0.5f);
    EXPECT_EQ(replacement->updates, (std::vector<float>{0}));
    EXPECT_EQ(otherReplacement->updates, (std::vector<float>{0, 0.5f}));

    auto between = Recorder::record(1);
    between->startWithTarget(target.get());
    // No step is under way here, so finishEntry() cannot pick up the change; the comparison at the
    // start of update() does, before any entry is stepped.
    repeat->setInnerAction(between.get());
    manager->update(0.25f);
    EXPECT_EQ(between->updates, (std::vector<float>{0}));
    EXPECT_EQ(replacement->updates.size(), 1u);
    EXPECT_EQ(first->updates.size(), 1u);
}

}  // namespace
