// The per-frame cost of many moving sprites, each beside its floor in one run: the same quads (each
// turned by its own constant angle about its centre and moved) written into texture atlases by hand
// and drawn with one call per atlas. The sprites are drawn by the director into a headless surface,
// either under batch nodes (their quads rewritten in the batches' atlases, one draw call per batch)
// or unbatched (one draw call each).
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteBatchNode.h"
#include "engine/textures/GXTextureAtlas.h"
#include "host/Image.h"
#include "host/Platform.h"

namespace {

// What one batch (and one floor atlas) holds: an atlas addresses at most 16,384 quads.
constexpr int kPerAtlas = 12500;
constexpr float kSide = 16;  // the texture's size, and so each sprite's

// Each sprite's constant angle, in degrees clockwise.
float angleOf(size_t i) { return float(i % 360); }

// Waits (blocked, costing this thread no CPU) until the driver's rasterizing threads have drawn the
// frame, so that neither side's frame runs beside the other's rasterizing and pays for its share of
// the caches.
void settle() { glFinish(); }

CGPoint placeAt(size_t i, int tick) {
    const float phase = float(i) * 0.01f + float(tick) * 0.05f;
    return CGPoint{240 + 200 * std::cos(phase), 160 + 140 * std::sin(phase * 1.3f)};
}

struct Stage {
    Stage(int count, bool batched) {
        host::Platform::setHeadless(true);
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8);
        director->setView(view.get());
        view->layoutIfNeeded();
        director->setProjection(kGXDirectorProjection2D);

        std::vector<uint8_t> pixels(size_t(kSide * kSide * 4), 200);
        auto image = host::Image::imageWithPixels(int(kSide), int(kSide), pixels, host::ImageAlphaInfo::Last);
        texture = base::make<GXTexture2D>();
        texture->initWithCGImage(image.get(), kGXResolutionUnknown);

        scene = GXScene::node();
        GXNode* parent = scene.get();
        sprites.reserve(count);
        for (int i = 0; i < count; ++i) {
            if (batched && i % kPerAtlas == 0) {
                auto batch = GXSpriteBatchNode::batchNodeWithTexture(texture.get(), uint32_t(std::min(kPerAtlas, count - i)));
                scene->addChild(batch.get());
                parent = batch.get();
            }
            auto sprite = GXSprite::spriteWithTexture(texture.get());
            sprite->setRotation(angleOf(size_t(i)));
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

    void moveAndDraw() {
        tick += 1;
        for (size_t i = 0; i < sprites.size(); ++i) sprites[i]->setPosition(placeAt(i, tick));
        director->drawScene();
        settle();
    }

    GXDirector* director = GXDirector::sharedDirector();
    base::Ref<GXGLView> view;
    base::Ref<GXTexture2D> texture;
    base::Ref<GXScene> scene;
    std::vector<GXSprite*> sprites;  // held by the scene
    int tick = 0;
};

// The same quads placed by hand in atlases of the stage's texture, one draw call per atlas: the least
// a sprite's frame needs (its corners turned about its centre and moved, with each angle's cosine and
// sine worked out once, as a sprite keeps them), without any node.
struct AtlasFloor {
    AtlasFloor(Stage& stage, int count) : stage(stage) {
        gxV3F_C4B_T2F_Quad quad{};
        quad.bl = {{0, 0, 0}, {255, 255, 255, 255}, {0, 1}};
        quad.br = {{kSide, 0, 0}, {255, 255, 255, 255}, {1, 1}};
        quad.tl = {{0, kSide, 0}, {255, 255, 255, 255}, {0, 0}};
        quad.tr = {{kSide, kSide, 0}, {255, 255, 255, 255}, {1, 0}};
        for (int first = 0; first < count; first += kPerAtlas) {
            const auto size = uint32_t(std::min(kPerAtlas, count - first));
            atlases.push_back(GXTextureAtlas::textureAtlasWithTexture(stage.texture.get(), size));
            for (uint32_t i = 0; i < size; ++i) atlases.back()->updateQuad(&quad, i);
        }
        turns.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const float radians = angleOf(size_t(i)) * 0.017453292f;
            turns.push_back({std::cos(radians), std::sin(radians)});
        }
    }

    void moveAndDraw() {
        tick += 1;
        GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        size_t i = 0;
        for (auto& atlas : atlases) {
            gxV3F_C4B_T2F_Quad* quads = atlas->quads();
            for (uint32_t q = 0; q < atlas->totalQuads(); ++q, ++i) {
                const CGPoint p = placeAt(i, tick);
                // Clockwise by the angle: x' = x cos + y sin, y' = -x sin + y cos, about the centre.
                const float c = turns[i].cos, s = turns[i].sin, h = kSide / 2;
                const float ux = c * h, uy = -s * h;  // half the bottom edge
                const float vx = s * h, vy = c * h;   // half the left edge
                quads[q].bl.vertices = {p.x - ux - vx, p.y - uy - vy, 0};
                quads[q].br.vertices = {p.x + ux - vx, p.y + uy - vy, 0};
                quads[q].tl.vertices = {p.x - ux + vx, p.y - uy + vy, 0};
                quads[q].tr.vertices = {p.x + ux + vx, p.y + uy + vy, 0};
            }
            program->use();
            program->setUniformsForBuiltins();
            atlas->drawQuads();
        }
        stage.view->swapBuffers();
        settle();
    }

    struct Turn {
        float cos, sin;
    };
    Stage& stage;
    std::vector<base::Ref<GXTextureAtlas>> atlases;
    std::vector<Turn> turns;
    int tick = 0;
};

void run(benchmark::State& state, bool batched) {
    const auto count = static_cast<int>(state.range(0));
    Stage stage(count, batched);
    AtlasFloor floor(stage, count);
    bench::sideBySide(state, count, [&] { stage.moveAndDraw(); }, [&] { floor.moveAndDraw(); });
}

void BM_BatchedSprites(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_BatchedSprites)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_UnbatchedSprites(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_UnbatchedSprites)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
