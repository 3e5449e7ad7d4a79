// Handing work between threads: a serial queue's async path (analytics and
// attribution queues) and one turn of a run loop serving queued calls.
#include <benchmark/benchmark.h>

#include "base/thread/DispatchQueue.h"
#include "base/thread/RunLoop.h"

namespace {

// `range` blocks queued on a serial queue, then a sync that waits for them.
void SerialQueueAsyncBatch(benchmark::State& state) {
    const base::Ref<base::DispatchQueue> queue = base::DispatchQueue::create("bench.serial");
    long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) queue->async([&sum, i] { sum += i; });
        queue->sync([] {});
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SerialQueueAsyncBatch)->Arg(1)->Arg(100);

// `range` calls queued on this thread's run loop, served by one turn.
void RunLoopTurnWithCalls(benchmark::State& state) {
    base::RunLoop* loop = base::RunLoop::current();
    int calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) loop->perform([&calls] { ++calls; });
        loop->runOnce(0);
    }
    benchmark::DoNotOptimize(calls);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(RunLoopTurnWithCalls)->Arg(1)->Arg(100);

}  // namespace
