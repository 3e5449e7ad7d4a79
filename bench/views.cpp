// The views over the scene: a full-window tree of 200 views (100 labels, 100 image views) above
// the GL view, drawn by the director's frame. Per frame: the engine alone (no views), the tree with
// nothing changed, one label changed (only its area is redrawn), and the whole tree redrawn. CPU
// time per frame; the scene is an empty one, so the view layer's cost stands out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/scene/GXScene.h"
#include "host/ImageView.h"
#include "host/Label.h"
#include "host/Platform.h"
#include "host/Window.h"

namespace {

struct Stage {
    explicit Stage(bool withViews) {
        host::Platform::setHeadless(true);
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8);
        director->setView(view.get());
        director->setProjection(kGXDirectorProjection2D);
        window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
        window->setRootViewController(base::Ref<host::ViewController>(director));
        window->makeKeyAndVisible();
        if (withViews) {
            tree = host::View::viewWithFrame({{0, 0}, {480, 320}});
            std::vector<uint8_t> pixels(24 * 24 * 4, 180);
            auto picture = host::Picture::pictureWithImage(
                host::Image::imageWithPixels(24, 24, std::move(pixels), host::ImageAlphaInfo::Last));
            for (int i = 0; i < 100; ++i) {
                const float x = float(i % 10) * 48, y = float(i / 10) * 32;
                auto image = host::ImageView::imageViewWithImage(picture);
                image->setFrame({{x, y}, {16, 16}});
                tree->addSubview(image);
                auto label = host::Label::labelWithFrame({{x + 16, y}, {32, 16}});
                label->setFont(host::Font::systemFontOfSize(10));
                label->setText("#" + std::to_string(i));
                tree->addSubview(label);
                labels.push_back(label.get());
            }
            window->addSubview(tree);
        }
        director->runWithScene(GXScene::node().get());
        director->drawScene();
    }
    ~Stage() {
        director->end();
        window = nullptr;
        GXShaderCache::purgeSharedShaderCache();
    }

    GXDirector* director = GXDirector::sharedDirector();
    base::Ref<GXGLView> view;
    base::Ref<host::Window> window;
    base::Ref<host::View> tree;
    std::vector<host::Label*> labels;  // held by the tree
};

void BM_EngineOnlyFrame(benchmark::State& state) {
    Stage stage(false);
    for (auto _ : state) stage.director->drawScene();
}
BENCHMARK(BM_EngineOnlyFrame)->Unit(benchmark::kMicrosecond);

void BM_ViewTreeUnchanged(benchmark::State& state) {
    Stage stage(true);
    for (auto _ : state) stage.director->drawScene();
}
BENCHMARK(BM_ViewTreeUnchanged)->Unit(benchmark::kMicrosecond);

void BM_ViewTreeOneLabelChanges(benchmark::State& state) {
    Stage stage(true);
    int tick = 0;
    for (auto _ : state) {
        stage.labels[size_t(tick % 100)]->setText(std::to_string(tick));
        ++tick;
        stage.director->drawScene();
    }
}
BENCHMARK(BM_ViewTreeOneLabelChanges)->Unit(benchmark::kMicrosecond);

void BM_ViewTreeRedrawnWhole(benchmark::State& state) {
    Stage stage(true);
    for (auto _ : state) {
        stage.tree->setNeedsDisplay();
        stage.director->drawScene();
    }
}
BENCHMARK(BM_ViewTreeRedrawnWhole)->Unit(benchmark::kMicrosecond);

}  // namespace
