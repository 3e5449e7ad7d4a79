// The director's share of an asynchronous texture load: the file is decoded on the loading queue,
// and the texture is made from the decoded picture (premultiplied and uploaded) on the director's
// thread, inside one turn of its run loop. Square pictures with alpha, as the game's sheets are.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "base/core/Ref.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/gl/testing/GLTestSurface.h"
#include "engine/textures/GXTexture2D.h"
#include "host/Image.h"

namespace {

void BM_UploadDecodedPicture(benchmark::State& state) {
    gxtesting::GLTestSurface gl;
    if (!gl.ready()) return state.SkipWithError(gl.error().c_str());
    const int side = int(state.range(0));
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    const base::Ref<host::Image> picture =
        host::Image::imageWithPixels(side, side, std::move(rgba), host::ImageAlphaInfo::Last);
    for (auto _ : state) {
        auto texture = base::make<GXTexture2D>();
        if (!texture->initWithCGImage(picture.get(), kGXResolutionUnknown)) return state.SkipWithError("no texture");
        glFinish();  // the driver's copy belongs to the frame that made the texture
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    GXShaderCache::purgeSharedShaderCache();
}
BENCHMARK(BM_UploadDecodedPicture)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The driver's part of it: the upload of pixels already premultiplied and laid out.
void BM_UploadPreparedPixels(benchmark::State& state) {
    gxtesting::GLTestSurface gl;
    if (!gl.ready()) return state.SkipWithError(gl.error().c_str());
    const uint32_t side = uint32_t(state.range(0));
    const std::vector<uint8_t> rgba(size_t(side) * side * 4, 0x80);
    for (auto _ : state) {
        auto texture = base::make<GXTexture2D>();
        if (!texture->initWithData(rgba.data(), kGXPixelFormatRGBA8888, side, side, CGSize{float(side), float(side)}))
            return state.SkipWithError("no texture");
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    GXShaderCache::purgeSharedShaderCache();
}
BENCHMARK(BM_UploadPreparedPixels)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
