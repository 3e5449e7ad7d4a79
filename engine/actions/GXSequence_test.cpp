/*
 * Checks the exact order in which a sequence starts, updates and stops its members, using
 * recording actions that log each call. Other tests run moves on a node and compare positions.
 * Reading the log with take also empties it, so each expected list holds only what happened since
 * the last read.
 */
#include "engine/actions/GXSequence.h"

#include <gtest/gtest.h>

#include "engine/actions/GXMoveBy.h"
#include "engine/actions/testing/RecordingAction.h"
#include "engine/scene/GXNode.h"

namespace {

TEST(GXSequence, MembersRunOneAfterTheOther) {
    Recorder r;
    // Times in the expected lists are those of the member, not of the sequence. With two members
    // of 1 s the split is 0.5, so 0.5 s in, sequence time 0.25 reaches A as 0.5. The zero-length
    // interval Z differs from an instant: it is still updated at 0 on the first frame, which means
    // its split lies just above 0.
    struct Case {
        const char* name;
        base::Ref<GXFiniteTimeAction> one, two;
        std::initializer_list<float> dts;
        ActionLog expected;
    } cases[] = {
        {"two intervals", r.interval("A", 1), r.interval("B", 1), {0, 0.5f, 1, 0.5f},
         {"A start", "A 0", "A 0.5", "A 1", "A stop", "B start", "B 0.5", "B 1"}},
        {"time jumps past the split", r.interval("A", 1), r.interval("B", 1), {0, 5},
         {"A start", "A 0", "A 1", "A stop", "B start", "B 1"}},
        // Split 0: the first update finishes the instant member, then the second
        // member starts at 0; once it is done nothing more happens.
        {"two instants", r.instant("X"), r.instant("Y"), {0, 1, 1},
         {"X start", "X 1", "X stop", "Y start", "Y 0"}},
        {"instant then interval", r.instant("X"), r.interval("B", 1), {0, 0.5f, 0.5f},
         {"X start", "X 1", "X stop", "B start", "B 0", "B 0.5", "B 1"}},
        // Split 1: the instant member runs on the last frame.
        {"interval then instant", r.interval("A", 1), r.instant("Y"), {0, 0.5f, 0.5f},
         {"A start", "A 0", "A 0.5", "A 1", "A stop", "Y start", "Y 1"}},
        {"zero-length interval first", r.interval("Z", 0), r.interval("B", 1), {0, 0.5f, 0.6f},
         {"Z start", "Z 0", "Z 1", "Z stop", "B start", "B 0.5", "B 1"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seq = GXSequence::actionOne(c.one.get(), c.two.get());
        ASSERT_TRUE(seq);
        // The sequence is started and stepped but not stopped, which is why no list ends with a
        // stop of the second member.
        drive(seq.get(), c.dts);
        EXPECT_TRUE(seq->isDone());
        EXPECT_EQ(r.take(), c.expected);
    }
}

TEST(GXSequence, TimeRunningBackwardsRewindsTheSecondMemberAndStopStopsTheCurrentOne) {
    Recorder r;
    // The sequence retains both members, so they outlive the temporaries made in this call.
    auto seq = GXSequence::actionOne(r.interval("A", 1).get(), r.interval("B", 1).get());
    base::Object target;
    seq->startWithTarget(&target);
    // The split is 0.5, so A is started and finished in one go and B gets (0.75 - 0.5) / 0.5 =
    // 0.5.
    seq->update(0.75f);
    // Going back takes B to 0 and stops it, then starts A anew at 0.25 / 0.5 = 0.5. The stop that
    // follows reaches A alone.
    seq->update(0.25f);
    seq->stop();
    EXPECT_EQ(r.take(), (ActionLog{"A start", "A 1", "A stop", "B start", "B 0.5", "B 0", "B stop", "A start",
                                   "A 0.5", "A stop"}));
    // A restart begins the bookkeeping again.
    seq->startWithTarget(&target);
    // Had the index of the last member stayed at 0 from the run before, A would be updated here
    // without a start.
    seq->update(0.25f);
    EXPECT_EQ(r.take(), (ActionLog{"A start", "A 0.5"}));
}

TEST(GXSequence, ListsNestToTheLeft) {
    Recorder r;
    auto a = r.interval("A", 1), b = r.interval("B", 2), c = r.interval("C", 3);
    // The null between the members is dropped, leaving a pair of A and B as the first member and C
    // as the second.
    auto chain = base::dynamic_ref_cast<GXSequence>(GXSequence::actions({a.get(), nullptr, b.get(), c.get()}));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->duration(), 6);
    EXPECT_EQ(chain->actionAt(1), c.get());
    auto inner = dynamic_cast<GXSequence*>(chain->actionAt(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->actionAt(0), a.get());
    EXPECT_EQ(inner->actionAt(1), b.get());

    EXPECT_EQ(GXSequence::actions({a.get()}).get(), a.get());
    EXPECT_FALSE(GXSequence::actions({}));
    EXPECT_FALSE(GXSequence::actionOne(a.get(), nullptr));
    auto fromArray = GXSequence::actionsWithArray({a, b});
    ASSERT_TRUE(fromArray);
    EXPECT_EQ(fromArray->duration(), 3);

    // The outer split is 3 / 6 = 0.5 and the inner one 1/3. After 1.5 s the outer time is 0.25 and
    // the inner time 0.5, so B gets (0.5 - 1/3) / (2/3) = 0.25. After 4.5 s the inner pair is
    // finished and C is halfway.
    drive(chain.get(), {0, 1.5f, 3, 1.5f});
    EXPECT_EQ(r.take(), (ActionLog{"A start", "A 0", "A 1", "A stop", "B start", "B 0.25", "B 1", "B stop",
                                   "C start", "C 0.5", "C 1"}));
}

TEST(GXSequence, ReverseRunsTheReversedMembersInTheOtherOrder) {
    auto node = GXNode::node();
    auto there = GXSequence::actions({GXMoveBy::actionWithDuration(1, {10, 0}).get(),
                                      GXMoveBy::actionWithDuration(1, {0, 5}).get()});
    auto back = there->reverse();
    ASSERT_TRUE(base::dynamic_ref_cast<GXSequence>(back));
    back->startWithTarget(node.get());
    back->step(0);
    back->step(1);
    // The forward sequence was never run on this node, so the reverse starts from the origin:
    // first 5 down, then 10 to the left.
    EXPECT_EQ(node->position(), (CGPoint{0, -5}));
    back->step(1);
    EXPECT_EQ(node->position(), (CGPoint{-10, -5}));

    // A member without a reverse leaves the sequence without one.
    auto toAndBy = GXSequence::actionOne(GXMoveTo::actionWithDuration(1, {1, 1}).get(),
                                         GXMoveBy::actionWithDuration(1, {1, 1}).get());
    EXPECT_FALSE(toAndBy->reverse());
}

TEST(GXSequence, ACopyRunsCopiesOfTheMembers) {
    Recorder r;
    auto seq = GXSequence::actionOne(r.interval("A", 1).get(), r.interval("B", 2).get());
    auto copy = base::dynamic_ref_cast<GXSequence>(seq->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->duration(), 3);
    drive(copy.get(), {0, 3});
    // The prime marks a copied member; no plain A or B in the log shows that the originals were
    // left alone.
    EXPECT_EQ(r.take(), (ActionLog{"A' start", "A' 0", "A' 1", "A' stop", "B' start", "B' 1"}));
}

}  // namespace
