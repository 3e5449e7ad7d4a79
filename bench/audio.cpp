#include <benchmark/benchmark.h>

#include <vector>

#include "audio/engine/AUSoundEngine.h"
#include "audio/faders/AUFloatInterpolator.h"

namespace {

// One effect started per iteration on a group of 32 sources, each start
// cutting off the oldest sound: the path of every sound the game plays.
void BM_PlaySoundRoundRobin(benchmark::State& state) {
    auto engine = AUSoundEngine::soundEngine();
    if (!engine->functioning()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    std::vector<int16_t> samples(44100, 1000);
    engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, static_cast<int32_t>(samples.size() * 2), 44100);
    for (auto _ : state) benchmark::DoNotOptimize(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false));
    engine->stopAllSounds();
}
BENCHMARK(BM_PlaySoundRoundRobin);

void BM_InterpolateCurves(benchmark::State& state) {
    auto curve = base::make<AUFloatInterpolator>();
    curve->init(static_cast<int>(state.range(0)), 0.0f, 1.0f);
    float t = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve->interpolate(t));
        t = t >= 1.0f ? 0.0f : t + 0.001f;
    }
}
BENCHMARK(BM_InterpolateCurves)->Arg(AUFloatInterpolator::kIT_Linear)->Arg(AUFloatInterpolator::kIT_SCurve)->Arg(AUFloatInterpolator::kIT_Exponential);

}  // namespace
