// JSON of an analytics batch, a sprite-sheet property list, and copies of big values.
#include <benchmark/benchmark.h>

#include <string>

#include "base/value/JSONSerialization.h"
#include "base/value/PropertyListSerialization.h"

namespace {

using base::Value;

// A batch of 50 tracked events, as an analytics flush sends it.
Value eventBatch() {
    Value batch = Value::array();
    for (int i = 0; i < 50; ++i) {
        batch.append(Value::dictionary({
            {"event", "Theme Selected"},
            {"properties", Value::dictionary({{"distinct_id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
                                              {"time", 1700000000 + i},
                                              {"$duration", 1.234f},
                                              {"theme", "unicorn"},
                                              {"$app_version", "1.2.0"},
                                              {"first_launch", i == 0}})},
        }));
    }
    return batch;
}

// A sprite sheet of 200 frames.
Value spriteSheet() {
    Value frames = Value::dictionary();
    for (int i = 0; i < 200; ++i) {
        frames.set("frame_" + std::to_string(i) + ".png",
                   Value::dictionary({{"frame", "{{0,0},{64,64}}"}, {"offset", "{0,0}"}, {"rotated", false},
                                      {"sourceSize", "{64,64}"}}));
    }
    return Value::dictionary({{"frames", frames}, {"metadata", Value::dictionary({{"format", 2}})}});
}

void JSONWriteBatch(benchmark::State& state) {
    const Value batch = eventBatch();
    for (auto _ : state) benchmark::DoNotOptimize(base::JSONSerialization::dataWithJSONObject(batch));
}
BENCHMARK(JSONWriteBatch);

void JSONReadBatch(benchmark::State& state) {
    const std::string text = base::JSONSerialization::dataWithJSONObject(eventBatch());
    for (auto _ : state) benchmark::DoNotOptimize(base::JSONSerialization::JSONObjectWithData(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(JSONReadBatch);

void PropertyListReadSpriteSheet(benchmark::State& state) {
    const auto format = static_cast<base::PropertyListFormat>(state.range(0));
    const base::Data data = base::PropertyListSerialization::dataWithPropertyList(spriteSheet(), format);
    for (auto _ : state) benchmark::DoNotOptimize(base::PropertyListSerialization::propertyListWithData(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(PropertyListReadSpriteSheet)->Arg(100)->Arg(200);

// XML of one long run of closing tags that all end at one '>': refused in time that grows with its length.
void PropertyListRefuseUnclosedTags(benchmark::State& state) {
    std::string xml;
    for (int64_t i = 0; i < state.range(0); ++i) xml += "</array ";
    xml += ">";
    for (auto _ : state) benchmark::DoNotOptimize(base::PropertyListSerialization::propertyListWithData(xml));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(PropertyListRefuseUnclosedTags)->Arg(1 << 14)->Arg(1 << 17);

void PropertyListWriteBinary(benchmark::State& state) {
    const Value sheet = spriteSheet();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            base::PropertyListSerialization::dataWithPropertyList(sheet, base::PropertyListFormat::Binary));
    }
}
BENCHMARK(PropertyListWriteBinary);

// Copies share storage: the cost must not grow with the size of the value.
void CopyBigValue(benchmark::State& state) {
    const Value sheet = spriteSheet();
    for (auto _ : state) {
        Value copy = sheet;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyBigValue);

}  // namespace
