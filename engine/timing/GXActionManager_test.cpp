#include "engine/timing/GXActionManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions/testing/ProbeAction.h"

namespace {

using base::Object;
using base::Ref;

class GXActionManagerTest : public ::testing::Test {
protected:
    Ref<ProbeAction> run(float duration, Object* target, bool paused = false) {
        auto action = ProbeAction::probe(duration);
        manager->addAction(action.get(), target, paused);
        return action;
    }

    Ref<GXActionManager> manager = base::make<GXActionManager>();
    Ref<Object> target = base::make<Object>();
    Ref<Object> other = base::make<Object>();
};

TEST_F(GXActionManagerTest, StepsOverScriptedDeltasThenStopsAndRemoves) {
    auto action = run(1, target.get());
    EXPECT_EQ(action->target(), target.get());
    EXPECT_EQ(target->retainCount(), 2u);
    EXPECT_EQ(action->retainCount(), 2u);
    for (float dt : {0.5f, 0.25f, 0.25f, 0.4f, 0.3f}) manager->update(dt);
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
    manager->update(0.016f);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);
    EXPECT_EQ(action->target(), nullptr);
}

TEST_F(GXActionManagerTest, ActionRemovingItselfDuringItsStepIsReleasedAfterwardsAndTheNextStillSteps) {
    ProbeAction* self = nullptr;
    {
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
    manager->update(0.1f);
    EXPECT_EQ(second->steps, 1);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 1u);
    // A removed action gets no stop.
    EXPECT_EQ(second->stops, 0);
}

TEST_F(GXActionManagerTest, ActionRemovingAllActionsOfItsTargetDuringItsStep) {
    auto first = run(1, target.get());
    auto second = run(1, target.get());
    auto later = run(1, other.get());
    first->onStep = [this](ProbeAction*) { manager->removeAllActionsFromTarget(target.get()); };
    manager->update(0.1f);
    EXPECT_EQ(first->steps, 1);
    EXPECT_EQ(second->steps, 0);
    EXPECT_EQ(later->steps, 1);
    EXPECT_EQ(first->stops, 0);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 0u);
    EXPECT_EQ(target->retainCount(), 1u);
    EXPECT_EQ(first->retainCount(), 1u);
}

TEST_F(GXActionManagerTest, TargetSalvagedButGivenANewActionIsKept) {
    auto first = run(1, target.get());
    Ref<ProbeAction> added;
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
        if (!toEarlier) toEarlier = run(5, target.get());
    };
    a->onStep = [&](ProbeAction*) {
        if (!toLater) toLater = run(5, other.get());
        if (!toSelf) toSelf = run(5, target.get());
    };
    manager->update(0.1f);
    EXPECT_EQ(toSelf->steps, 1);
    EXPECT_EQ(toLater->steps, 1);
    EXPECT_EQ(toEarlier->steps, 0);
}

TEST_F(GXActionManagerTest, PausedFlagsBelongToTheTarget) {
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
    for (const auto& action : addedActions) EXPECT_EQ(action->steps, 1);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(target.get()), 2u);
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
    for (int i : {0, 2, 3, 5, 6, 8, 9, 11}) manager->removeAllActionsFromTarget(targets[size_t(i)].get());
    manager->update(0.1f);
    EXPECT_EQ(order, (std::vector<int>{1, 4, 7, 10}));
    // A removed target that comes back goes last; the others are found where they were.
    auto again = run(5, targets[0].get());
    again->onStep = [&order](ProbeAction*) { order.push_back(0); };
    order.clear();
    manager->update(0.1f);
    EXPECT_EQ(order, (std::vector<int>{1, 4, 7, 10, 0}));
    for (int i : {1, 4, 7, 10}) {
        ASSERT_NE(manager->getActionByTag(i, targets[size_t(i)].get()), nullptr) << i;
        EXPECT_EQ(manager->getActionByTag(i, targets[size_t(i)].get())->originalTarget(), targets[size_t(i)].get());
    }
    manager->removeAllActions();
    for (const auto& t : targets) EXPECT_EQ(t->retainCount(), 1u);
}

}  // namespace
