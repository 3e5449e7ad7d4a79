/*
 * Times picture decoding, premultiplying and framebuffer read-back, with each case building its
 * input once and repeating a single call in the timed loop. The picture cases share one generated
 * sheet, which the decode cases first encode outside the timing.
 */
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include "host/HeadlessGLSurface.h"
#include "host/Image.h"
#include "host/Platform.h"

namespace {

// A 512×512 picture with soft alpha, like a sprite sheet.
base::Ref<host::Image> sheet() {
    std::vector<uint8_t> rgba(512 * 512 * 4);
    // i counts bytes, four to a pixel, so i / 4 % 256 raises alpha by one per pixel; a row of 512
    // runs through 0 to 255 twice.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(i / 7), rgba[i + 1] = static_cast<uint8_t>(i / 13);
        rgba[i + 2] = static_cast<uint8_t>(i / 29), rgba[i + 3] = static_cast<uint8_t>(i / 4 % 256);
    }
    return host::Image::imageWithPixels(512, 512, std::move(rgba), host::ImageAlphaInfo::Last);
}

void DecodePNG(benchmark::State& state) {
    const std::vector<uint8_t> png = sheet()->PNGRepresentation();
    for (auto _ : state) benchmark::DoNotOptimize(host::Image::imageWithData(png));
    // Counts the compressed PNG size, not the 1 MiB of decoded pixels.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(png.size()));
}
BENCHMARK(DecodePNG);

void DecodeJPEG(benchmark::State& state) {
    const std::vector<uint8_t> jpeg = sheet()->JPEGRepresentation(0.9f);
    for (auto _ : state) benchmark::DoNotOptimize(host::Image::imageWithData(jpeg));
}
BENCHMARK(DecodeJPEG);

void Premultiply(benchmark::State& state) {
    auto image = sheet();
    for (auto _ : state) benchmark::DoNotOptimize(image->premultipliedPixels());
}
BENCHMARK(Premultiply);

void ReadBackFrame(benchmark::State& state) {
    host::Platform::setHeadless(true);
    auto surface = host::HeadlessGLSurface::create({.color = host::ColorFormat::RGBA8, .width = 960, .height = 640});
    if (!surface) {
        // SkipWithError does not leave the function, so the return keeps the null surface from
        // being used below.
        state.SkipWithError("no headless GL");
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    for (auto _ : state) benchmark::DoNotOptimize(surface->readPixels());
}
BENCHMARK(ReadBackFrame);

}  // namespace
