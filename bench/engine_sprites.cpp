// The per-frame cost of many unbatched sprites: 10,000 sprites of one texture move every frame and
// the director draws the scene (one draw call each) into a headless surface. Beside it, the same
// number of quads moved in one texture atlas and drawn with a single call, and the same sprites under
// a batch node (their quads rewritten in the atlas, one draw call).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/scene/GXScene.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteBatchNode.h"
#include "engine/textures/GXTextureAtlas.h"
#include "host/Image.h"
#include "host/Platform.h"

namespace {

struct Stage {
    explicit Stage(int count, bool batched = false) {
        host::Platform::setHeadless(true);
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8);
        director->setView(view.get());
        view->layoutIfNeeded();
        director->setProjection(kGXDirectorProjection2D);

        std::vector<uint8_t> pixels(16 * 16 * 4, 200);
        auto image = host::Image::imageWithPixels(16, 16, pixels, host::ImageAlphaInfo::Last);
        texture = base::make<GXTexture2D>();
        texture->initWithCGImage(image.get(), kGXResolutionUnknown);

        scene = GXScene::node();
        GXNode* parent = scene.get();
        if (batched) {
            batch = GXSpriteBatchNode::batchNodeWithTexture(texture.get(), uint32_t(count));
            scene->addChild(batch.get());
            parent = batch.get();
        }
        sprites.reserve(count);
        for (int i = 0; i < count; ++i) {
            auto sprite = GXSprite::spriteWithTexture(texture.get());
            sprite->setRotation(float(i % 360));
            parent->addChild(sprite.get());
            sprites.push_back(sprite.get());
        }
        director->runWithScene(scene.get());
    }
    ~Stage() {
        director->end();
        // The programs belong to this stage's context, which goes with the view.
        GXShaderCache::purgeSharedShaderCache();
    }

    void move() {
        tick += 1;
        for (size_t i = 0; i < sprites.size(); ++i) {
            const float phase = float(i) * 0.01f + float(tick) * 0.05f;
            sprites[i]->setPosition(CGPoint{240 + 200 * std::cos(phase), 160 + 140 * std::sin(phase * 1.3f)});
        }
    }

    GXDirector* director = GXDirector::sharedDirector();
    base::Ref<GXGLView> view;
    base::Ref<GXTexture2D> texture;
    base::Ref<GXScene> scene;
    base::Ref<GXSpriteBatchNode> batch;
    std::vector<GXSprite*> sprites;  // held by the scene
    int tick = 0;
};

void BM_MoveAndDrawSprites(benchmark::State& state) {
    Stage stage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        stage.move();
        stage.director->drawScene();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoveAndDrawSprites)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MoveAndDrawBatchedSprites(benchmark::State& state) {
    Stage stage(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        stage.move();
        stage.director->drawScene();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoveAndDrawBatchedSprites)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MoveAndDrawAtlasQuads(benchmark::State& state) {
    Stage stage(0);
    const auto count = static_cast<uint32_t>(state.range(0));
    auto atlas = GXTextureAtlas::textureAtlasWithTexture(stage.texture.get(), count);
    GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor);
    gxV3F_C4B_T2F_Quad quad{};
    quad.bl = {{0, 0, 0}, {255, 255, 255, 255}, {0, 1}};
    quad.br = {{16, 0, 0}, {255, 255, 255, 255}, {1, 1}};
    quad.tl = {{0, 16, 0}, {255, 255, 255, 255}, {0, 0}};
    quad.tr = {{16, 16, 0}, {255, 255, 255, 255}, {1, 0}};
    for (uint32_t i = 0; i < count; ++i) atlas->updateQuad(&quad, i);
    int tick = 0;
    for (auto _ : state) {
        tick += 1;
        gxV3F_C4B_T2F_Quad* quads = atlas->quads();
        for (uint32_t i = 0; i < count; ++i) {
            const float phase = float(i) * 0.01f + float(tick) * 0.05f;
            const float x = 240 + 200 * std::cos(phase), y = 160 + 140 * std::sin(phase * 1.3f);
            quads[i].bl.vertices = {x, y, 0};
            quads[i].br.vertices = {x + 16, y, 0};
            quads[i].tl.vertices = {x, y + 16, 0};
            quads[i].tr.vertices = {x + 16, y + 16, 0};
        }
        program->use();
        program->setUniformsForBuiltins();
        atlas->drawQuads();
        stage.view->swapBuffers();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoveAndDrawAtlasQuads)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
