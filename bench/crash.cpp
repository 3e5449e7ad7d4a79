// Folding custom keys into the compacted key file: the time should grow in step with the number of distinct keys
// (a file left to grow by failed compactions holds many).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "crash/TRMUserLogging.h"

namespace {

namespace fs = std::filesystem;

// `range` distinct keys, compacted once; each iteration folds the compacted file again.
void CompactDistinctKeys(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("bench-crash-keys-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string incremental = (dir / "incremental.trmrecord").string();
    const std::string compacted = (dir / "compacted.trmrecord").string();
    const auto count = static_cast<uint32_t>(state.range(0));
    const TRMUserLoggingKVStorage storage{incremental.c_str(), compacted.c_str(), count + 1, count};
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string key = "com.darir.key." + std::to_string(i);
        TRMUserLoggingWriteKeyValue(key.c_str(), "value", &storage, &written);
    }
    TRMUserLoggingCompactKVEntries(&storage);
    for (auto _ : state) TRMUserLoggingCompactKVEntries(&storage);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
    fs::remove_all(dir);
}
BENCHMARK(CompactDistinctKeys)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

}  // namespace
