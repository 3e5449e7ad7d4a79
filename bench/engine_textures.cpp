// The two halves of an asynchronous texture load after the file is decoded: laying the picture out
// for its texture (premultiplied, padded, repacked) on the loading queue, and the upload the
// director's thread pays inside one turn of its run loop. Square pictures with alpha, as the game's
// sheets are.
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

base::Ref<host::Image> squarePicture(int side) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    return host::Image::imageWithPixels(side, side, std::move(rgba), host::ImageAlphaInfo::Last);
}

void BM_PrepareDecodedPicture(benchmark::State& state) {
    gxtesting::GLTestSurface gl;  // the device's limits are read once from a context
    if (!gl.ready()) return state.SkipWithError(gl.error().c_str());
    const GXTexture2D::ImageLimits limits = GXTexture2D::currentImageLimits();
    const int side = int(state.range(0));
    const base::Ref<host::Image> picture = squarePicture(side);
    for (auto _ : state) {
        GXTexture2D::PreparedImage prepared;
        if (!GXTexture2D::prepareImage(*picture, limits, &prepared)) return state.SkipWithError("refused");
        benchmark::DoNotOptimize(prepared.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}
BENCHMARK(BM_PrepareDecodedPicture)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_UploadPreparedPicture(benchmark::State& state) {
    gxtesting::GLTestSurface gl;
    if (!gl.ready()) return state.SkipWithError(gl.error().c_str());
    const int side = int(state.range(0));
    GXTexture2D::PreparedImage prepared;
    if (!GXTexture2D::prepareImage(*squarePicture(side), GXTexture2D::currentImageLimits(), &prepared))
        return state.SkipWithError("refused");
    for (auto _ : state) {
        auto texture = base::make<GXTexture2D>();
        if (!texture->initWithPreparedImage(prepared, kGXResolutionUnknown)) return state.SkipWithError("no texture");
        glFinish();  // the driver's copy belongs to the turn that made the texture
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
    GXShaderCache::purgeSharedShaderCache();
}
BENCHMARK(BM_UploadPreparedPicture)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
