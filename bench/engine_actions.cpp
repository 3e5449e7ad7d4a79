// The per-frame cost of the engine's clock: stepping many running actions on
// many targets, alone and through the scheduler tick that drives them.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXRepeatForever.h"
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

void BM_StepActions(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    for (auto _ : state) world.manager->update(kFrame);
    state.SetItemsProcessed(state.iterations() * state.range(0));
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

}  // namespace
