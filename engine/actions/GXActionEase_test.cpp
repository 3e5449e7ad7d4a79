/*
 * Checks the ease family by wrapping a ProbeAction, whose updates list shows which remapped time
 * reached the inner action. The curve tests call update() directly, with no target and no clock,
 * because a curve needs neither. The test of a running ease goes through startWithTarget(), step()
 * and stop() in that order. Others look at what reverse() and copy() hand back: its class, the
 * parameter it carries and the inner action it wraps. The elastic tests with a period of 0 depend
 * on call order, since update() itself replaces the stored period.
 */
#include "engine/actions/GXActionEase.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "engine/actions/GXEaseBack.h"
#include "engine/actions/GXEaseBounce.h"
#include "engine/actions/GXEaseElastic.h"
#include "engine/actions/GXEaseExponential.h"
#include "engine/actions/GXEasePolynomial.h"
#include "engine/actions/GXEaseSine.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRotateTo.h"
#include "engine/actions/testing/ProbeAction.h"
#include "engine/scene/GXNode.h"

namespace {

using Make = std::function<base::Ref<GXActionEase>(GXActionInterval*)>;

// Erases the concrete ease class to GXActionEase, so that curves of unrelated classes fit one
// table and are driven through the virtual update() and copy().
template <class E>
Make plain() {
    return [](GXActionInterval* a) { return base::Ref<GXActionEase>(E::actionWithAction(a)); };
}

// Sets the order while the concrete type is still known, since GXActionEase has no setter for it.
// The new ease is used without a null test, so the factory must be given a real action.
template <class E>
Make withOrder(uint32_t order) {
    return [order](GXActionInterval* a) {
        auto e = E::actionWithAction(a);
        e->setPolynomialOrder(order);
        return base::Ref<GXActionEase>(e);
    };
}

// One row of the curve table: the label for failure messages, the factory, and the inner times
// expected at the quarter points.
struct Curve {
    const char* name;
    Make make;
    float at[5];  // at t = 0, 0.25, 0.5, 0.75, 1
};

TEST(GXActionEase, EachCurveAtQuarterTimes) {
    // Some rows worked out: rate 2 at t = 0.25 gives 0.25^2 = 0.0625 for In and 0.25^(1/2) = 0.5
    // for Out, while InOut gives 0.5 * (2 * 0.25)^2 = 0.125. The polynomial rows without an order
    // match order 6, as 0.5^6 = 0.015625. Elastic and back values leave 0..1 on purpose, so an
    // ease must not clamp its result. The ends are exact: ExponentialIn expects 0 at t = 0, where
    // 2^-10, about 0.00098, would miss the tolerance.
    const Curve curves[] = {
        {"In rate 2", [](GXActionInterval* a) { return base::Ref<GXActionEase>(GXEaseIn::actionWithAction(a, 2)); },
         {0, 0.0625f, 0.25f, 0.5625f, 1}},
        {"Out rate 2", [](GXActionInterval* a) { return base::Ref<GXActionEase>(GXEaseOut::actionWithAction(a, 2)); },
         {0, 0.5f, 0.7071068f, 0.8660254f, 1}},
        {"InOut rate 2",
         [](GXActionInterval* a) { return base::Ref<GXActionEase>(GXEaseInOut::actionWithAction(a, 2)); },
         {0, 0.125f, 0.5f, 0.875f, 1}},
        {"ExponentialIn", plain<GXEaseExponentialIn>(), {0, 0.005524272f, 0.03125f, 0.1767767f, 1}},
        {"ExponentialOut", plain<GXEaseExponentialOut>(), {0, 0.8232233f, 0.96875f, 0.9944757f, 1}},
        {"ExponentialInOut", plain<GXEaseExponentialInOut>(), {0, 0.015625f, 0.5f, 0.984375f, 1}},
        {"PolynomialIn", plain<GXEasePolynomialIn>(), {0, 0.0002441406f, 0.015625f, 0.1779785f, 1}},
        {"PolynomialOut", plain<GXEasePolynomialOut>(), {0, 0.8220215f, 0.984375f, 0.9997559f, 1}},
        {"PolynomialInOut", plain<GXEasePolynomialInOut>(), {0, 0.0078125f, 0.5f, 0.9921875f, 1}},
        {"PolynomialIn order 3", withOrder<GXEasePolynomialIn>(3), {0, 0.015625f, 0.125f, 0.421875f, 1}},
        {"PolynomialOut order 3", withOrder<GXEasePolynomialOut>(3), {0, 0.578125f, 0.875f, 0.984375f, 1}},
        {"PolynomialInOut order 3", withOrder<GXEasePolynomialInOut>(3), {0, 0.0625f, 0.5f, 0.9375f, 1}},
        {"SineIn", plain<GXEaseSineIn>(), {0, 0.07612047f, 0.2928932f, 0.6173166f, 1}},
        {"SineOut", plain<GXEaseSineOut>(), {0, 0.3826834f, 0.7071068f, 0.9238795f, 1}},
        {"SineInOut", plain<GXEaseSineInOut>(), {0, 0.1464466f, 0.5f, 0.8535534f, 1}},
        {"ElasticIn", plain<GXEaseElasticIn>(), {0, -0.005524272f, -0.015625f, 0.08838835f, 1}},
        {"ElasticOut", plain<GXEaseElasticOut>(), {0, 0.9116117f, 1.015625f, 1.005524f, 1}},
        {"ElasticInOut", plain<GXEaseElasticInOut>(), {0, -0.0078125f, 0.5f, 1.007812f, 1}},
        {"BounceIn", plain<GXEaseBounceIn>(), {0, 0.02734375f, 0.234375f, 0.5273438f, 1}},
        {"BounceOut", plain<GXEaseBounceOut>(), {0, 0.4726562f, 0.765625f, 0.9726562f, 1}},
        {"BounceInOut", plain<GXEaseBounceInOut>(), {0, 0.1171875f, 0.5f, 0.8828125f, 1}},
        {"BackIn", plain<GXEaseBackIn>(), {0, -0.06413656f, -0.0876975f, 0.1825903f, 1}},
        {"BackOut", plain<GXEaseBackOut>(), {0, 0.8174097f, 1.087697f, 1.064137f, 1}},
        {"BackInOut", plain<GXEaseBackInOut>(), {0, -0.09968184f, 0.5f, 1.099682f, 1}},
    };
    // The indices match Curve::at, so the two arrays must keep the same length and order.
    const float times[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (const auto& c : curves) {
        // A new probe for each curve keeps the recorded updates of one row out of the next.
        auto probe = ProbeAction::probe(1);
        auto ease = c.make(probe.get());
        ASSERT_TRUE(ease) << c.name;
        for (int i = 0; i < 5; ++i) {
            ease->update(times[i]);
            // The newest entry is the time the ease has just passed on. The tolerance of 2e-6
            // allows for float rounding in the powers and sines.
            EXPECT_NEAR(probe->updates.back(), c.at[i], 2e-6f) << c.name << " at " << times[i];
        }
        // A copy is the same curve of the same class around its own copy of the inner action.
        auto copy = base::dynamic_ref_cast<GXActionEase>(ease->copy());
        ASSERT_TRUE(copy) << c.name;
        // typeid looks at the dynamic class, so a curve that merely inherited copy() from its base
        // would be caught here even if the cast above succeeded.
        EXPECT_EQ(typeid(*copy), typeid(*ease)) << c.name;
        auto* copiedProbe = dynamic_cast<ProbeAction*>(copy->inner());
        // The pointer is null if the inner copy lost its own class, and equal to the original if
        // the ease shared its inner action instead of copying it.
        ASSERT_TRUE(copiedProbe && copiedProbe != probe.get()) << c.name;
        // Running the copy through the same times shows that its parameter came along: a copy of
        // the order 3 row that fell back to the default would give 0.015625 instead of 0.125 at t
        // = 0.5.
        for (int i = 0; i < 5; ++i) {
            copy->update(times[i]);
            EXPECT_NEAR(copiedProbe->updates.back(), c.at[i], 2e-6f) << c.name << " copy at " << times[i];
        }
    }
}

// Follows one ease through a whole run. The move covers 100 points in 2 seconds, and the ease
// takes over that duration, so its own clock can drive the inner action without the inner clock
// being stepped.
TEST(GXActionEase, RunsTheInnerActionOnItsTargetOverTheSameDuration) {
    auto node = GXNode::node();
    auto move = GXMoveBy::actionWithDuration(2, {100, 0});
    auto ease = GXEaseIn::actionWithAction(move.get(), 2);
    EXPECT_EQ(ease->duration(), 2);
    EXPECT_EQ(ease->inner(), move.get());
    ease->startWithTarget(node.get());
    EXPECT_EQ(move->target(), node.get());
    // The first step just starts the clock. One second later the time is 1/2, which the curve
    // turns into 0.5^2 = 0.25, hence 25 points instead of the 50 of an even move. The next second
    // reaches time 1, and the curve ends at the full 100.
    ease->step(0);
    ease->step(1);
    EXPECT_FLOAT_EQ(node->position().x, 25);
    ease->step(1);
    EXPECT_FLOAT_EQ(node->position().x, 100);
    EXPECT_TRUE(ease->isDone());
    // Stopping the ease must stop the inner action too, or the move would keep pointing at the
    // node.
    ease->stop();
    EXPECT_EQ(move->target(), nullptr);

    // Without an inner action the factory gives an empty ref, so callers can test the result
    // instead of meeting an ease that has nothing to drive.
    EXPECT_FALSE(GXEaseSineIn::actionWithAction(nullptr));
}

// The reverse's class, its own parameter, and whether it wraps the inner reverse.
TEST(GXActionEase, ReversesMirrorTheCurveAroundTheInnerReverse) {
    // The factories are plain function pointers, which works because the lambdas capture nothing.
    // The expected class is held by reference, since type_info objects can't be copied and last as
    // long as the program.
    struct Case {
        const char* name;
        base::Ref<GXAction> (*make)(GXActionInterval*);
        const std::type_info& reversed;
    } cases[] = {
        {"plain", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXActionEase::actionWithAction(a); },
         typeid(GXActionEase)},
        {"ExpIn", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseExponentialIn::actionWithAction(a); },
         typeid(GXEaseExponentialOut)},
        {"ExpOut", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseExponentialOut::actionWithAction(a); },
         typeid(GXEaseExponentialIn)},
        {"ExpInOut",
         [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseExponentialInOut::actionWithAction(a); },
         typeid(GXEaseExponentialInOut)},
        {"SineIn", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseSineIn::actionWithAction(a); },
         typeid(GXEaseSineOut)},
        {"SineOut", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseSineOut::actionWithAction(a); },
         typeid(GXEaseSineIn)},
        {"SineInOut", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseSineInOut::actionWithAction(a); },
         typeid(GXEaseSineInOut)},
        {"BounceIn", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseBounceIn::actionWithAction(a); },
         typeid(GXEaseBounceOut)},
        {"BounceOut", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseBounceOut::actionWithAction(a); },
         typeid(GXEaseBounceIn)},
        {"BounceInOut",
         [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseBounceInOut::actionWithAction(a); },
         typeid(GXEaseBounceInOut)},
        {"BackIn", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseBackIn::actionWithAction(a); },
         typeid(GXEaseBackOut)},
        {"BackOut", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseBackOut::actionWithAction(a); },
         typeid(GXEaseBackIn)},
        {"BackInOut", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseBackInOut::actionWithAction(a); },
         typeid(GXEaseBackInOut)},
        {"PolyIn", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEasePolynomialIn::actionWithAction(a); },
         typeid(GXEasePolynomialOut)},
        {"ElasticOut", [](GXActionInterval* a) -> base::Ref<GXAction> { return GXEaseElasticOut::actionWithAction(a); },
         typeid(GXEaseElasticIn)},
    };
    for (const auto& c : cases) {
        // The temporary probe ref is gone after this statement; the inner action lives on because
        // the ease retains it.
        auto ease = c.make(ProbeAction::probe(3).get());
        auto back = base::dynamic_ref_cast<GXActionEase>(ease->reverse());
        ASSERT_TRUE(back) << c.name;
        const GXActionEase& b = *back;
        EXPECT_EQ(typeid(b), c.reversed) << c.name;
        // The length of 3 seconds comes through the reversed inner action, so it shows that the
        // reverse was set up from that action and not left with a default duration.
        EXPECT_EQ(back->duration(), 3) << c.name;
        // The flag tells a reversed probe from a mere copy. With a copy inside, the motion would
        // run forwards again under a mirrored curve.
        EXPECT_TRUE(static_cast<ProbeAction*>(back->inner())->reversed) << c.name;
    }

    // The rate family reverses by inverting the rate within the same class, not by swapping In and
    // Out: In with 2 becomes In with 1/2, and Out with 4 becomes Out with 1/4. Both results are
    // powers of two, so the exact comparison holds. InOut keeps its 3.
    auto probe = ProbeAction::probe(1);
    auto in = base::dynamic_ref_cast<GXEaseIn>(GXEaseIn::actionWithAction(probe.get(), 2)->reverse());
    ASSERT_TRUE(in);
    EXPECT_EQ(in->rate(), 0.5f);
    auto out = base::dynamic_ref_cast<GXEaseOut>(GXEaseOut::actionWithAction(probe.get(), 4)->reverse());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rate(), 0.25f);
    auto inOut = base::dynamic_ref_cast<GXEaseInOut>(GXEaseInOut::actionWithAction(probe.get(), 3)->reverse());
    ASSERT_TRUE(inOut);
    EXPECT_EQ(inOut->rate(), 3);

    // Elastic curves do swap In and Out, and the period must travel along; a period other than the
    // default 0.3 makes a lost one visible.
    auto elasticIn = GXEaseElasticIn::actionWithAction(probe.get(), 0.5f);
    auto elasticOut = base::dynamic_ref_cast<GXEaseElasticOut>(elasticIn->reverse());
    ASSERT_TRUE(elasticOut);
    EXPECT_EQ(elasticOut->period(), 0.5f);
    auto elasticInOut = base::dynamic_ref_cast<GXEaseElasticInOut>(
        GXEaseElasticInOut::actionWithAction(probe.get(), 0.7f)->reverse());
    ASSERT_TRUE(elasticInOut);
    EXPECT_EQ(elasticInOut->period(), 0.7f);
    // The elastic base class has no mirrored curve to offer, so its reverse is null even though
    // the probe inside can be reversed.
    EXPECT_FALSE(GXEaseElastic::actionWithAction(probe.get())->reverse());

    // A custom polynomial order survives reversing; the default stays the default.
    for (uint32_t order : {3u, 6u}) {
        // Order 3 would expose a reverse that dropped the setting, and 6 is the value an untouched
        // polynomial ease uses in the curve table.
        auto polyIn = GXEasePolynomialIn::actionWithAction(probe.get());
        polyIn->setPolynomialOrder(order);
        auto polyOut = base::dynamic_ref_cast<GXEasePolynomialOut>(polyIn->reverse());
        ASSERT_TRUE(polyOut);
        EXPECT_EQ(polyOut->polynomialOrder(), order);
        // Reversing twice leads back to the In class with the same order, so repeated reversing
        // does not drift.
        auto polyOutBack = base::dynamic_ref_cast<GXEasePolynomialIn>(polyOut->reverse());
        ASSERT_TRUE(polyOutBack);
        EXPECT_EQ(polyOutBack->polynomialOrder(), order);
        auto polyInOut = GXEasePolynomialInOut::actionWithAction(probe.get());
        polyInOut->setPolynomialOrder(order);
        auto back = base::dynamic_ref_cast<GXEasePolynomialInOut>(polyInOut->reverse());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->polynomialOrder(), order);
    }

    // Around an action without a reverse there is none.
    auto rotate = GXRotateTo::actionWithDuration(1, 90);
    // Three kinds of ease are tried, one without a parameter, one with a rate and one with a
    // period, as each kind has its own factory arguments. Callers must therefore test the result
    // of reverse() before they use it.
    EXPECT_FALSE(GXEaseSineIn::actionWithAction(rotate.get())->reverse());
    EXPECT_FALSE(GXEaseIn::actionWithAction(rotate.get(), 2)->reverse());
    EXPECT_FALSE(GXEaseElasticOut::actionWithAction(rotate.get())->reverse());
}

TEST(GXActionEase, CopiesWrapACopyAndKeepTheirParameters) {
    auto probe = ProbeAction::probe(2);
    auto in = GXEaseIn::actionWithAction(probe.get(), 3);
    auto inCopy = base::dynamic_ref_cast<GXEaseIn>(in->copy());
    ASSERT_TRUE(inCopy);
    EXPECT_EQ(inCopy->rate(), 3);
    // An inner action has a single target and clock, so two eases sharing one would disturb each
    // other.
    EXPECT_NE(inCopy->inner(), probe.get());
    EXPECT_EQ(inCopy->inner()->duration(), 2);

    auto elastic = GXEaseElasticInOut::actionWithAction(probe.get(), 0.6f);
    auto elasticCopy = base::dynamic_ref_cast<GXEaseElasticInOut>(elastic->copy());
    ASSERT_TRUE(elasticCopy);
    EXPECT_EQ(elasticCopy->period(), 0.6f);

    auto poly = GXEasePolynomialOut::actionWithAction(probe.get());
    poly->setPolynomialOrder(5);
    auto polyCopy = base::dynamic_ref_cast<GXEasePolynomialOut>(poly->copy());
    ASSERT_TRUE(polyCopy);
    EXPECT_EQ(polyCopy->polynomialOrder(), 5);
    // With the odd order 5 the power of (t - 1) is negative and is added to 1. With an even order
    // it is positive and has to be subtracted, as in the order 6 row, where 1 - 0.5^6 = 0.984375.
    // Both signs are thus covered.
    polyCopy->update(0.5f);
    EXPECT_NEAR(static_cast<ProbeAction*>(polyCopy->inner())->updates.back(), 0.96875f, 1e-6f);  // 1 + (-0.5)^5

    // Running the copy leaves the original's inner action untouched.
    base::Object target;
    // A bare object will do as target, because the probe records times and moves nothing.
    polyCopy->startWithTarget(&target);
    polyCopy->step(0);
    EXPECT_EQ(probe->target(), nullptr);
    EXPECT_TRUE(probe->updates.empty());
}

TEST(GXActionEase, ElasticInOutWithPeriodZeroUsesAndKeepsOnePointFiveTimesTheDefault) {
    auto probe = ProbeAction::probe(1);
    auto ease = GXEaseElasticInOut::actionWithAction(probe.get(), 0);
    ease->update(0);  // the end tests come first
    // An end time is passed through before the period is looked at, so the 0 is still stored after
    // update(0).
    EXPECT_EQ(ease->period(), 0);
    ease->update(0.25f);
    // The first time between the ends replaces the period for good: 0.3 * 1.5 = 0.45.
    EXPECT_FLOAT_EQ(ease->period(), 0.45f);
    EXPECT_NEAR(probe->updates.back(), 0.01196944f, 2e-6f);
    // Uses the period stored by the previous call. The curve is symmetric about the middle, so
    // this value and the one at 0.25 add up to 1.
    ease->update(0.75f);
    EXPECT_NEAR(probe->updates.back(), 0.9880306f, 2e-6f);
}

// A period of 0 would take the curve through NaN and leave the target there for good (a node's
// position never recovers); the in and out curves take the default 0.3 instead, as the in-out takes
// its own.
TEST(GXActionEase, ElasticInAndOutWithPeriodZeroUseAndKeepTheDefault) {
    using Elastic = base::Ref<GXEaseElastic>;
    const struct {
        const char* name;
        Elastic (*make)(GXActionInterval*, float);
    } curves[] = {
        {"In", [](GXActionInterval* a, float p) { return Elastic(GXEaseElasticIn::actionWithAction(a, p)); }},
        {"Out", [](GXActionInterval* a, float p) { return Elastic(GXEaseElasticOut::actionWithAction(a, p)); }},
    };
    for (const auto& c : curves) {
        SCOPED_TRACE(c.name);
        // Two probes run side by side, one ease given 0 and the other the default spelled out, so
        // the expected values need no table.
        auto zero = ProbeAction::probe(1), usual = ProbeAction::probe(1);
        auto fromZero = c.make(zero.get(), 0);
        auto fromUsual = c.make(usual.get(), 0.3f);
        for (float t : {0.0f, 0.25f, 0.75f, 1.0f}) {
            fromZero->update(t);
            fromUsual->update(t);
            // A NaN equals nothing, itself included, so this comparison also catches a curve that
            // divided by the zero period.
            EXPECT_FLOAT_EQ(zero->updates.back(), usual->updates.back()) << t;
        }
        // The replacement is written back to the ease, so a later period() reports 0.3 and no
        // longer the 0 it was made with.
        EXPECT_FLOAT_EQ(fromZero->period(), 0.3f);
    }
}

TEST(GXActionEase, BounceTimeEndsAtOne) {
    // At 1 a small tolerance is left for rounding, while 0 must come out exactly.
    EXPECT_NEAR(GXEaseBounce::bounceTime(1), 1, 1e-6f);
    EXPECT_EQ(GXEaseBounce::bounceTime(0), 0);
}

}  // namespace
