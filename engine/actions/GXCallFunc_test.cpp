/*
 * Tests the call actions and the block actions by running them on a node and looking at what the
 * callbacks recorded. Receiver notes the raw pointers it is given, so its lists add nothing to the
 * retain counts that the tests compare. The cases cover the arguments passed, ownership of the
 * callback object and payload, copies and reverses, the description text, and actions with nothing
 * to call.
 */
#include "engine/actions/GXCallFunc.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/actions/GXCallBlock.h"
#include "engine/scene/GXNode.h"

namespace {

// Records what reaches each kind of callback.
class Receiver : public base::Object {
public:
    void call() { ++calls; }
    void withObject(base::Object* o) { objects.push_back(o); }
    void withData(base::Object* node, void* d) {
        objects.push_back(node);
        data.push_back(d);
    }
    void other(base::Object*, void*) { ++others; }

    int calls = 0;
    int others = 0;
    std::vector<base::Object*> objects;
    std::vector<void*> data;
};

// Starts the action and steps it once, which is enough for an instant action to fire. Callers may
// pass get() of a temporary reference, since the temporary lives until the whole call statement
// ends.
void runOn(GXAction* action, base::Object* target) {
    action->startWithTarget(target);
    action->step(0.5f);
}

TEST(GXCallFunc, CallsTheMemberFunctionWithWhatEachKindPasses) {
    auto receiver = base::make<Receiver>();
    auto node = GXNode::node();
    auto payload = base::make<base::Object>();
    int cookie = 0;

    runOn(GXCallFunc::actionWithTarget(receiver.get(), gxSelector(&Receiver::call)).get(), node.get());
    EXPECT_EQ(receiver->calls, 1);
    // N passes the node the action runs on, not the callback object.
    runOn(GXCallFuncN::actionWithTarget(receiver.get(), gxSelector(&Receiver::withObject)).get(), node.get());
    runOn(GXCallFuncO::actionWithTarget(receiver.get(), gxSelector(&Receiver::withObject), payload.get()).get(),
          node.get());
    auto nd = GXCallFuncND::actionWithTarget(receiver.get(), gxSelector(&Receiver::withData), &cookie);
    runOn(nd.get(), node.get());
    // One shared list shows all three kinds in running order: N gave the node, O the payload and
    // ND the node again.
    EXPECT_EQ(receiver->objects,
              (std::vector<base::Object*>{node.get(), payload.get(), node.get()}));
    EXPECT_EQ(receiver->data, (std::vector<void*>{&cookie}));

    // Changing the method of an ND action changes what is called.
    nd->setCallbackMethod(gxSelector(&Receiver::other));
    runOn(nd.get(), node.get());
    EXPECT_EQ(receiver->others, 1);
    // Still the single entry from the first run, so withData was not called a second time.
    EXPECT_EQ(receiver->data.size(), 1u);
}

TEST(GXCallFunc, RetainsItsCallbackObjectAndObjectAndCopiesCallTheSame) {
    auto receiver = base::make<Receiver>();
    auto payload = base::make<base::Object>();
    auto node = GXNode::node();
    {
        auto action = GXCallFuncO::actionWithTarget(receiver.get(), gxSelector(&Receiver::withObject), payload.get());
        // One count is the local reference and the other is held by the action; the payload is
        // counted the same way.
        EXPECT_EQ(receiver->retainCount(), 2u);
        EXPECT_EQ(payload->retainCount(), 2u);
        auto copy = base::dynamic_ref_cast<GXCallFuncO>(action->copy());
        // Stops the test here if the cast gave null, before the copy is dereferenced below.
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->targetCallback(), receiver.get());
        EXPECT_EQ(copy->object(), payload.get());
        runOn(copy.get(), node.get());
        runOn(action->reverse().get(), node.get());
        EXPECT_EQ(receiver->objects, (std::vector<base::Object*>{payload.get(), payload.get()}));
    }
    // The action and its copy went out of scope with the block, so only the local references
    // remain.
    EXPECT_EQ(receiver->retainCount(), 1u);
    EXPECT_EQ(payload->retainCount(), 1u);

    int cookie = 0;
    auto nd = GXCallFuncND::actionWithTarget(receiver.get(), gxSelector(&Receiver::withData), &cookie);
    runOn(nd->copy().get(), node.get());
    EXPECT_EQ(receiver->data, (std::vector<void*>{&cookie}));

    // Without a callback object nothing is called.
    runOn(GXCallFunc::actionWithTarget(nullptr, gxSelector(&Receiver::call)).get(), node.get());

    const std::string text = GXCallFunc::actionWithTarget(receiver.get(), gxSelector(&Receiver::call))->description();
    // rfind with position 0 can match only at the very start, so this checks the prefix without
    // fixing the address that follows.
    EXPECT_EQ(text.rfind("<GXCallFunc = 0x", 0), 0u) << text;
    // An action that was given no tag shows -1.
    EXPECT_NE(text.find(" | Tag = -1 | selector = "), std::string::npos) << text;
}

TEST(GXCallBlock, RunsTheBlockWithNothingTheNodeOrTheObject) {
    auto node = GXNode::node();
    auto payload = base::make<base::Object>();
    int plain = 0;
    std::vector<GXNode*> nodes;
    std::vector<base::Object*> objects;

    // The blocks capture the counter and lists by reference, so these locals have to outlive every
    // run below.
    auto block = GXCallBlock::actionWithBlock([&] { ++plain; });
    auto blockN = GXCallBlockN::actionWithBlock([&](GXNode* n) { nodes.push_back(n); });
    auto blockO = GXCallBlockO::actionWithBlock([&](base::Object* o) { objects.push_back(o); }, payload.get());
    EXPECT_EQ(payload->retainCount(), 2u);
    // The three actions have different types, so each is cast to the common base to share one
    // list.
    for (GXAction* a : {static_cast<GXAction*>(block.get()), static_cast<GXAction*>(blockN.get()),
                        static_cast<GXAction*>(blockO.get())}) {
        runOn(a, node.get());
        // The copy runs as well, which is why each kind is expected to have recorded two calls.
        runOn(a->copy().get(), node.get());
    }
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(nodes, (std::vector<GXNode*>{node.get(), node.get()}));
    EXPECT_EQ(objects, (std::vector<base::Object*>{payload.get(), payload.get()}));
    blockO.reset();
    // The copies were temporaries and are already gone, so resetting blockO drops the last count
    // held by an action.
    EXPECT_EQ(payload->retainCount(), 1u);

    // An empty block does nothing.
    runOn(GXCallBlock::actionWithBlock(nullptr).get(), node.get());
}

}  // namespace
