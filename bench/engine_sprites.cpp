// The per-frame cost of many unbatched sprites: 10,000 sprites of one texture move every frame and
// the director draws the scene (one draw call each) into a headless surface.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "host/Image.h"
#include "host/Platform.h"

namespace {

struct Stage {
    explicit Stage(int count) {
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
        sprites.reserve(count);
        for (int i = 0; i < count; ++i) {
            auto sprite = GXSprite::spriteWithTexture(texture.get());
            sprite->setRotation(float(i % 360));
            scene->addChild(sprite.get());
            sprites.push_back(sprite.get());
        }
        director->runWithScene(scene.get());
    }
    ~Stage() { director->end(); }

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

}  // namespace
