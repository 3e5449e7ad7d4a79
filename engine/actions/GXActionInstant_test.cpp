/*
 * Checks the instant actions both under a GXActionManager and driven by hand through
 * startWithTarget() and step() or update(). It covers the effect on the node, targets that are no
 * nodes, and what reverse() and copy() return.
 */
#include "engine/actions/GXActionInstant.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "engine/scene/GXNode.h"
#include "engine/timing/GXActionManager.h"

namespace {

TEST(GXActionInstant, ActsOnTheStepAfterItIsAddedAndIsDoneAtOnce) {
    auto manager = base::make<GXActionManager>();
    auto node = GXNode::node();
    auto hide = GXHide::action();
    EXPECT_EQ(hide->duration(), 0);
    manager->addAction(hide.get(), node.get(), false);
    // Adding the action changes nothing yet; the node is touched in the manager's next update.
    EXPECT_TRUE(node->visible());
    manager->update(0.016f);
    EXPECT_FALSE(node->visible());
    // A single update runs the whole life of the action: it is stepped, found done, removed and
    // stopped, which clears its target.
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(node.get()), 0u);
    EXPECT_EQ(hide->target(), nullptr);
}

TEST(GXActionInstant, VisibilityAndPlacement) {
    auto node = GXNode::node();
    struct Case {
        const char* name;
        base::Ref<GXAction> action;
        bool visibleBefore, visibleAfter;
    } cases[] = {
        {"show", GXShow::action(), false, true},
        {"show shown", GXShow::action(), true, true},
        {"hide", GXHide::action(), true, false},
        {"toggle on", GXToggleVisibility::action(), false, true},
        {"toggle off", GXToggleVisibility::action(), true, false},
    };
    for (auto& c : cases) {
        // The node is shared by the rows, so its visibility is set anew before each one.
        node->setVisible(c.visibleBefore);
        c.action->startWithTarget(node.get());
        c.action->step(0);
        EXPECT_EQ(node->visible(), c.visibleAfter) << c.name;
        EXPECT_TRUE(c.action->isDone()) << c.name;
    }
    auto place = GXPlace::actionWithPosition({12, -3});
    place->startWithTarget(node.get());
    place->update(0);  // as a sequence sends it: the value does not matter
    EXPECT_EQ(node->position(), (CGPoint{12, -3}));

    // Targets that are no nodes are left alone.
    base::Object other;
    // There is nothing to compare here: the test passes if the step simply finds no node and
    // returns.
    GXShow::action()->startWithTarget(&other);
    place->startWithTarget(&other);
    place->step(0);
}

TEST(GXActionInstant, ReversesAndCopies) {
    // Toggle and place have no reverse() of their own and inherit the one that returns a copy, so
    // they expect their own class.
    struct Case {
        base::Ref<GXAction> action;
        const std::type_info& reversed;
    } cases[] = {
        {GXShow::action(), typeid(GXHide)},
        {GXHide::action(), typeid(GXShow)},
        {GXToggleVisibility::action(), typeid(GXToggleVisibility)},
        {GXPlace::actionWithPosition({1, 2}), typeid(GXPlace)},
    };
    for (auto& c : cases) {
        auto back = c.action->reverse();
        ASSERT_TRUE(back);
        const GXAction& b = *back;
        EXPECT_EQ(typeid(b), c.reversed);
        auto copy = c.action->copy();
        const GXAction& k = *copy;
        const GXAction& o = *c.action;
        EXPECT_EQ(typeid(k), typeid(o));
        // Even an action without any state must yield a new object, since each action holds its
        // own target.
        EXPECT_NE(copy.get(), c.action.get());
    }
    auto node = GXNode::node();
    // The reverse of a placement keeps the position, so it puts the node at the same point and not
    // back where it was.
    auto placed = GXPlace::actionWithPosition({7, 8})->reverse();
    placed->startWithTarget(node.get());
    placed->step(0);
    EXPECT_EQ(node->position(), (CGPoint{7, 8}));
}

}  // namespace
