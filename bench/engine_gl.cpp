// What a sprite pays per draw before GL sees anything: the state cache's answers to repeated binds
// and the uniform cache's answer to a repeated matrix (one hash lookup and one comparison), against
// a value that changes every time; and a file lookup answered from its cache.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/gl/testing/GLTestSurface.h"
#include "engine/support/GXFileUtils.h"

namespace {

void BM_RepeatedBinds(benchmark::State& state) {
    gxtesting::GLTestSurface gl;
    if (!gl.ready()) return state.SkipWithError(gl.error().c_str());
    GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    for (auto _ : state) {
        program->use();
        glStateBindTexture(texture);
        glStateBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glStateEnableVertexAttribs(kGXVertexAttribFlag_PosColorTex);
    }
    glStateDeleteTexture(texture);
    GXShaderCache::purgeSharedShaderCache();
}
BENCHMARK(BM_RepeatedBinds);

void BM_UniformMatrix(benchmark::State& state) {
    gxtesting::GLTestSurface gl;
    if (!gl.ready()) return state.SkipWithError(gl.error().c_str());
    GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor);
    program->use();
    const int32_t location = program->uniform(kGXUniformMVPMatrix);
    const bool changing = state.range(0) != 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        if (changing) matrix[12] += 1;
        program->setUniformLocationWithMatrix4fv(location, matrix, 1);
    }
    state.SetLabel(changing ? "changes every time" : "repeated");
    GXShaderCache::purgeSharedShaderCache();
}
BENCHMARK(BM_UniformMatrix)->Arg(0)->Arg(1);

void BM_CachedFileLookup(benchmark::State& state) {
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    // Absolute names are answered without the disk; others are cached after the first search.
    files->setFilenameLookup({});
    (void)files->fullPathForFilename("bench-missing.png");
    for (auto _ : state) benchmark::DoNotOptimize(files->standarizePath("sheets/../sprites/cake-hd.png"));
}
BENCHMARK(BM_CachedFileLookup);

}  // namespace
