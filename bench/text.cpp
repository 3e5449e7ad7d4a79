// Formatting, UTF-16 counting and notification posting: paths that run per
// touch or per frame.
#include <benchmark/benchmark.h>

#include <string>

#include "base/core/NotificationCenter.h"
#include "base/text/Format.h"
#include "base/text/Utf16.h"

namespace {

void FormatMixed(benchmark::State& state) {
    const base::Ref<base::Object> obj = base::make<base::Object>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(base::format("engine: %@ at %.2f, %d of %lu: %s", obj.get(), 1.5, 3, 10ul, "ok"));
    }
}
BENCHMARK(FormatMixed);

void Utf16LengthOfLabel(benchmark::State& state) {
    const std::string text = "Happy birthday! \xF0\x9F\x8E\x82 Gl\xC3\xBC" "ckwunsch \xE6\x97\xA5\xE6\x9C\xAC";
    for (auto _ : state) benchmark::DoNotOptimize(base::utf16Length(text));
}
BENCHMARK(Utf16LengthOfLabel);

// One post to a centre holding `range` observers of other names and one match.
void PostAmongObservers(benchmark::State& state) {
    base::NotificationCenter center;
    std::vector<base::Ref<base::NotificationObserver>> tokens;
    for (int i = 0; i < state.range(0); ++i)
        tokens.push_back(center.addObserverForName("Other" + std::to_string(i), nullptr, nullptr,
                                                   [](base::Notification*) {}));
    int calls = 0;
    tokens.push_back(center.addObserverForName("Match", nullptr, nullptr, [&](base::Notification*) { ++calls; }));
    for (auto _ : state) center.postNotificationName("Match", nullptr);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(PostAmongObservers)->Arg(8)->Arg(64);

}  // namespace
