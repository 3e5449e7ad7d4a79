// Image cache lookups per second: a memory hit answered on the calling thread, and a 256 × 256 PNG read
// from disk, decoded and premultiplied as the I/O queue does it for every disk answer.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/fs/testing/TemporaryDirectory.h"
#include "host/Image.h"
#include "net/webimage/WIImageCache.h"
#include "net/webimage/WIImageDecoding.h"

namespace {

std::vector<uint8_t> picturePNG() {
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31 % 253);
    return host::Image::imageWithPixels(256, 256, rgba, host::ImageAlphaInfo::Last)->PNGRepresentation();
}

void MemoryHit(benchmark::State& state) {
    base::testing::TemporaryDirectory dir;
    auto cache = base::make<WIImageCache>("bench", dir.path());
    cache->storeImage(wi_imageWithData(picturePNG()), "http://host/a.png", false);
    for (auto _ : state) {
        cache->queryDiskCacheForKey("http://host/a.png",
                                    [](base::Ref<host::Picture> image, WIImageCacheSource) { benchmark::DoNotOptimize(image); });
    }
}
BENCHMARK(MemoryHit);

void DiskReadAndDecode(benchmark::State& state) {
    base::testing::TemporaryDirectory dir;
    auto cache = base::make<WIImageCache>("bench", dir.path());
    const auto bytes = picturePNG();
    cache->storeImage(wi_imageWithData(bytes), false, &bytes, "http://host/a.png", true);
    (void)cache->getDiskCount();  // the write has happened
    for (auto _ : state) benchmark::DoNotOptimize(cache->diskImageForKey("http://host/a.png"));
}
BENCHMARK(DiskReadAndDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
