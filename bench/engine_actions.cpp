// The per-frame cost of the engine's clock and scene graph: stepping many running
// actions on many targets (beside its floor, one virtual call per heap-allocated action:
// bench/engine_actions_floor.h),
// alone and through the scheduler tick that drives them, frame animations of many sprites, and
// visiting a large node tree under the matrix stack.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "bench/engine_actions_floor.h"
#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXAnimate.h"
#include "engine/actions/GXAnimation.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXNode.h"
#include "engine/timing/GXActionManager.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/timing/GXScheduler.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// An interval action whose update does a little arithmetic on its target's property, like a
// move would.
class Drift : public GXActionInterval {
public:
    void update(float t) override { static_cast<bench::Body*>(_target)->value = t * 2.0f - 1.0f; }
};

// Varied durations so cycles end on different frames.
float durationOf(int i) { return 0.5f + static_cast<float>(i % 97) * 0.01f; }

struct World {
    explicit World(int count) {
        targets.reserve(count);
        for (int i = 0; i < count; ++i) {
            targets.push_back(base::make<bench::Body>());
            auto drift = base::make<Drift>();
            drift->initWithDuration(durationOf(i));
            auto forever = GXRepeatForever::actionWithAction(drift.get());
            forevers.push_back(forever.get());
            manager->addAction(forever.get(), targets.back().get(), false);
        }
    }
    base::Ref<GXActionManager> manager = base::make<GXActionManager>();
    std::vector<base::Ref<bench::Body>> targets;
    std::vector<GXRepeatForever*> forevers;
};

// The floor's actions beside the world's.
std::vector<std::unique_ptr<bench::FloorAction>> floorFor(const World& world) {
    std::vector<bench::Body*> targets;
    std::vector<float> durations;
    for (size_t i = 0; i < world.targets.size(); ++i) {
        targets.push_back(world.targets[i].get());
        durations.push_back(durationOf(int(i)));
    }
    return bench::makeFloorActions(targets, durations);
}

void stepFloor(const std::vector<std::unique_ptr<bench::FloorAction>>& floor) {
    for (const auto& action : floor) action->step(kFrame);
    benchmark::ClobberMemory();
}

// 1,000 actions stay in the caches; 10,000 stream from memory.
void BM_StepActions(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    const auto floor = floorFor(world);
    bench::sideBySide(state, state.range(0), [&] { world.manager->update(kFrame); }, [&] { stepFloor(floor); });
}
BENCHMARK(BM_StepActions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same actions stepped one after the other without the manager: what the actions and
// their targets cost by themselves (an action here is two objects, the repeat and its inner
// action, where the floor's is one).
void BM_StepRepeatsAlone(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    const auto floor = floorFor(world);
    bench::sideBySide(
        state, state.range(0),
        [&] {
            // As the manager calls them.
            for (GXRepeatForever* forever : world.forevers) forever->GXRepeatForever::step(kFrame);
            benchmark::ClobberMemory();
        },
        [&] { stepFloor(floor); });
}
BENCHMARK(BM_StepRepeatsAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SchedulerTickWithActions(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    auto scheduler = base::make<GXScheduler>();
    scheduler->scheduleUpdateForTarget(world.manager.get(), kGXPrioritySystem, false);
    for (auto _ : state) scheduler->update(kFrame);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SchedulerTickWithActions)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Sprites each playing an 8-frame animation for ever, started a frame apart so that they change
// frames on different ticks: most ticks show no new frame, as in a game at 60 frames a second
// playing animations at 12 to 30.
void BM_StepFrameAnimations(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<base::Ref<GXSpriteFrame>> spriteFrames;
    for (int i = 0; i < 8; ++i) {
        spriteFrames.push_back(GXSpriteFrame::frameWithTexture(nullptr, CGRectMake(float(i) * 16, 0, 16, 16)));
    }
    auto animation = GXAnimation::animationWithSpriteFrames(spriteFrames, 1.0f / 15);
    auto manager = base::make<GXActionManager>();
    std::vector<base::Ref<GXSprite>> sprites;
    for (int i = 0; i < count; ++i) {
        sprites.push_back(base::make<GXSprite>());
        sprites.back()->init();
        auto forever = GXRepeatForever::actionWithAction(GXAnimate::actionWithAnimation(animation.get()).get());
        manager->addAction(forever.get(), sprites.back().get(), false);
        manager->update(kFrame);
    }
    for (auto _ : state) manager->update(kFrame);
    state.SetItemsProcessed(state.iterations() * count);
    manager->removeAllActions();
}
BENCHMARK(BM_StepFrameAnimations)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A root with 100 children of 99 children each: 10,000 nodes with mixed z
// orders, positions, rotations and anchors.
void BM_VisitNodeTree(benchmark::State& state) {
    auto root = GXNode::node();
    for (int i = 0; i < 100; ++i) {
        auto branch = GXNode::node();
        branch->setPosition({static_cast<float>(i * 4), static_cast<float>(i * 3)});
        branch->setRotation(static_cast<float>(i));
        for (int j = 0; j < 99; ++j) {
            auto leaf = GXNode::node();
            leaf->setPosition({static_cast<float>(j), static_cast<float>(-j)});
            leaf->setContentSize({16, 16});
            leaf->setAnchorPoint({0.5f, 0.5f});
            leaf->setScale(1.0f + static_cast<float>(j % 3) * 0.25f);
            branch->addChild(leaf.get(), (j % 5) - 2, -1);
        }
        root->addChild(branch.get(), i % 3 - 1, -1);
    }
    matrixMode(MX_MODELVIEW);
    matrixLoadIdentity();
    for (auto _ : state) root->visit();
    state.SetItemsProcessed(state.iterations() * 10000);
    root->removeAllChildrenWithCleanup(true);
}
BENCHMARK(BM_VisitNodeTree)->Unit(benchmark::kMicrosecond);

}  // namespace
