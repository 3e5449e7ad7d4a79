// The per-frame cost of the engine's clock and scene graph: stepping many running
// actions on many targets (beside its floor, one virtual call per heap-allocated action),
// alone and through the scheduler tick that drives them, and visiting a large node tree
// under the matrix stack.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXNode.h"
#include "engine/timing/GXActionManager.h"
#include "engine/timing/GXScheduler.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// An interval action whose update does a little arithmetic, like a move would.
class Drift : public GXActionInterval {
public:
    void update(float t) override { value = t * 2.0f - 1.0f; }
    float value = 0;
};

struct World {
    explicit World(int count) {
        targets.reserve(count);
        for (int i = 0; i < count; ++i) {
            targets.push_back(base::make<base::Object>());
            auto drift = base::make<Drift>();
            // Varied durations so cycles end on different frames.
            drift->initWithDuration(0.5f + static_cast<float>(i % 97) * 0.01f);
            auto forever = GXRepeatForever::actionWithAction(drift.get());
            manager->addAction(forever.get(), targets.back().get(), false);
        }
    }
    base::Ref<GXActionManager> manager = base::make<GXActionManager>();
    std::vector<base::Ref<base::Object>> targets;
};

// The floor: each action on the heap, stepped by one virtual call that keeps its own clock and
// does the same arithmetic, restarting its cycle as a repeat-forever would.
class FloorAction {
public:
    virtual ~FloorAction() = default;
    virtual void step(float dt) = 0;
};

class FloorDrift final : public FloorAction {
public:
    explicit FloorDrift(float duration) : _duration(duration) {}
    void step(float dt) override {
        _elapsed += dt;
        if (_elapsed >= _duration) _elapsed -= _duration;
        value = _elapsed / _duration * 2.0f - 1.0f;
    }
    float value = 0;

private:
    float _duration;
    float _elapsed = 0;
};

void BM_StepActions(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    World world(count);
    std::vector<std::unique_ptr<FloorAction>> floor;
    for (int i = 0; i < count; ++i) floor.push_back(std::make_unique<FloorDrift>(0.5f + float(i % 97) * 0.01f));
    bench::sideBySide(
        state, count, [&] { world.manager->update(kFrame); },
        [&] {
            for (auto& action : floor) action->step(kFrame);
            benchmark::ClobberMemory();
        });
}
BENCHMARK(BM_StepActions)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SchedulerTickWithActions(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    auto scheduler = base::make<GXScheduler>();
    scheduler->scheduleUpdateForTarget(world.manager.get(), kGXPrioritySystem, false);
    for (auto _ : state) scheduler->update(kFrame);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SchedulerTickWithActions)->Arg(10000)->Unit(benchmark::kMicrosecond);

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
