/*
 * Checks the fade and tint actions by stepping them by hand on a node and comparing what it shows
 * with worked-out values. The shared helper starts an action and samples it at every quarter, so
 * most tests need only a list of expected results. The rest cover copies, reverses, targets
 * without opacity and times that an ease pushes past the ends.
 */
#include "engine/actions/GXFadeTo.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/actions/GXEaseBack.h"
#include "engine/actions/GXEaseElastic.h"
#include "engine/actions/GXTintTo.h"
#include "engine/scene/GXNodeRGBA.h"

namespace {

// What the node shows after the first tick and after each quarter of a 1 s action.
template <class Read>
auto quarters(GXAction* action, GXNodeRGBA* node, Read read) {
    // Starting comes first because the actions look up the target, and some read its current
    // value, at that point.
    action->startWithTarget(node);
    std::vector<decltype(read(node))> seen;
    // The step of 0 records the start, so index 2 holds the halfway value and index 4 the end.
    // Quarters add up to 1 exactly in float.
    for (float dt : {0.0f, 0.25f, 0.25f, 0.25f, 0.25f}) {
        action->step(dt);
        seen.push_back(read(node));
    }
    return seen;
}

TEST(GXFadeTo, OpacityOverAScriptedSecondTruncates) {
    // The in and out cases begin at 40 to show that they ignore the node's own opacity. Truncation
    // shows at the quarters: 255 × 0.25 = 63.75 is seen as 63.
    struct Case {
        const char* name;
        base::Ref<GXAction> action;
        uint8_t from;
        std::vector<uint8_t> seen;
    } cases[] = {
        {"in", GXFadeIn::actionWithDuration(1), 40, {0, 63, 127, 191, 255}},
        {"out", GXFadeOut::actionWithDuration(1), 40, {255, 191, 127, 63, 0}},
        {"to 0", GXFadeTo::actionWithDuration(1, 0), 255, {255, 191, 127, 63, 0}},
        {"to 200", GXFadeTo::actionWithDuration(1, 200), 100, {100, 125, 150, 175, 200}},
    };
    for (auto& c : cases) {
        auto node = GXNodeRGBA::node();
        node->setOpacity(c.from);
        EXPECT_EQ(quarters(c.action.get(), node.get(), [](GXNodeRGBA* n) { return n->opacity(); }), c.seen) << c.name;
        // A copy after the run fades the same way from the same start.
        node->setOpacity(c.from);
        EXPECT_EQ(quarters(c.action->copy().get(), node.get(), [](GXNodeRGBA* n) { return n->opacity(); }), c.seen)
            << c.name;
    }
}

TEST(GXFadeTo, ReversesAndTargetsWithoutOpacity) {
    auto in = GXFadeIn::actionWithDuration(2);
    auto out = base::dynamic_ref_cast<GXFadeOut>(in->reverse());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->duration(), 2);
    EXPECT_TRUE(base::dynamic_ref_cast<GXFadeIn>(out->reverse()));
    // A fade or tint to a fixed value does not know where it will start, so there is no reverse to
    // build.
    EXPECT_FALSE(GXFadeTo::actionWithDuration(1, 9)->reverse());
    EXPECT_FALSE(GXTintTo::actionWithDuration(1, 1, 2, 3)->reverse());

    // A plain node has no opacity or colour to set. There is nothing to compare here: the loop
    // passes if starting and stepping do not crash.
    auto plain = GXNode::node();
    for (const auto& action : {base::Ref<GXAction>(in), base::Ref<GXAction>(GXFadeTo::actionWithDuration(1, 9)),
                               base::Ref<GXAction>(GXTintBy::actionWithDuration(1, 1, 1, 1))}) {
        action->startWithTarget(plain.get());
        action->step(0);
        action->step(1);
    }
}

// Eases that overshoot hand a fade times below 0 and above 1: the opacity stops at the end it
// passed instead of wrapping round to the other (a fade-in flashing opaque as it starts).
TEST(GXFadeTo, OvershootingEasesHoldTheOpacityAtItsEnds) {
    // At 0.25 the back ease gives about -0.064, so a fade-in computes about -16, which would wrap
    // to 240 in a byte; the fade-out computes about 271, which would wrap to 15. At 0.15 the
    // elastic ease gives about 1.354, so the values are about 345 and -90.
    struct Case {
        const char* name;
        base::Ref<GXAction> action;
        float time;
        uint8_t seen;
    } cases[] = {
        // The back ease's curve is below 0 at a quarter.
        {"in, back", GXEaseBackIn::actionWithAction(GXFadeIn::actionWithDuration(1).get()), 0.25f, 0},
        {"out, back", GXEaseBackIn::actionWithAction(GXFadeOut::actionWithDuration(1).get()), 0.25f, 255},
        {"to, back", GXEaseBackIn::actionWithAction(GXFadeTo::actionWithDuration(1, 255).get()), 0.25f, 0},
        // The elastic ease's curve is above 1 at 0.15.
        {"in, elastic", GXEaseElasticOut::actionWithAction(GXFadeIn::actionWithDuration(1).get()), 0.15f, 255},
        {"out, elastic", GXEaseElasticOut::actionWithAction(GXFadeOut::actionWithDuration(1).get()), 0.15f, 0},
        {"to, elastic", GXEaseElasticOut::actionWithAction(GXFadeTo::actionWithDuration(1, 255).get()), 0.15f, 255},
    };
    for (auto& c : cases) {
        auto node = GXNodeRGBA::node();
        // Gives the GXFadeTo cases their start; the in and out fades do not read it.
        node->setOpacity(0);
        c.action->startWithTarget(node.get());
        c.action->step(0);
        // The actions last 1 s, so the seconds stepped equal the time that the ease receives.
        c.action->step(c.time);
        EXPECT_EQ(node->opacity(), c.seen) << c.name;
    }
}

TEST(GXTintTo, ChannelsMoveFromTheStartColourTruncated) {
    auto node = GXNodeRGBA::node();
    auto tint = GXTintTo::actionWithDuration(1, 0, 128, 255);
    const auto seen = quarters(tint.get(), node.get(), [](GXNodeRGBA* n) { return n->color(); });
    // The numbers rely on a new node being white: halfway from 255 to 0 is 127.5 and from 255 to
    // 128 is 191.5, both cut down.
    EXPECT_EQ(seen[2], (gxColor3B{127, 191, 255}));
    EXPECT_EQ(seen[4], (gxColor3B{0, 128, 255}));
    auto copy = base::dynamic_ref_cast<GXTintTo>(tint->copy());
    ASSERT_TRUE(copy);
    // A different start colour shows that the copy ends at the tint's own colour wherever it
    // begins.
    node->setColor({10, 10, 10});
    EXPECT_EQ(quarters(copy.get(), node.get(), [](GXNodeRGBA* n) { return n->color(); })[4],
              (gxColor3B{0, 128, 255}));
}

TEST(GXTintBy, AddsSignedAmountsHeldWithinAByteAndReversesBack) {
    auto node = GXNodeRGBA::node();
    node->setColor({100, 100, 100});
    auto tint = GXTintBy::actionWithDuration(1, -50, 100, 120);
    const auto seen = quarters(tint.get(), node.get(), [](GXNodeRGBA* n) { return n->color(); });
    // Half of each amount is added to 100: -25, +50 and +60.
    EXPECT_EQ(seen[2], (gxColor3B{75, 150, 160}));
    EXPECT_EQ(seen[4], (gxColor3B{50, 200, 220}));
    // The reverse starts from the tinted colour the node now has and undoes the amounts, so this
    // run has to follow the first one.
    auto back = tint->reverse();
    ASSERT_TRUE(base::dynamic_ref_cast<GXTintBy>(back));
    EXPECT_EQ(quarters(back.get(), node.get(), [](GXNodeRGBA* n) { return n->color(); })[4],
              (gxColor3B{100, 100, 100}));

    // Past either end a channel stays at the end instead of wrapping round.
    node->setColor({10, 250, 128});
    // Unheld sums would be -290 and 550, which a byte would wrap to 222 and 38; the third channel
    // has amount 0 and must stay put.
    auto far = GXTintBy::actionWithDuration(1, -300, 300, 0);
    EXPECT_EQ(quarters(far.get(), node.get(), [](GXNodeRGBA* n) { return n->color(); })[4],
              (gxColor3B{0, 255, 128}));
}

}  // namespace
