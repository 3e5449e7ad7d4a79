// The CPU cost of one frame of a 10,000-particle system, beside its floor in one run. The project side
// is the director's frame: the scheduler updates the emitter (birth, motion, colour, size, the quad of
// each particle) and the scene draws it with one call. The floor moves as many particles by hand
// (velocity and gravity only), writes their quads into one atlas and draws it. Both report the
// thread's CPU time per frame (items = 1 frame).
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <vector>

#include "bench/SideBySide.h"
#include "engine-extras/particles/GXParticleSystemQuad.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXTextureAtlas.h"
#include "host/Image.h"
#include "host/Platform.h"

namespace {

constexpr uint32_t kParticles = 10000;
constexpr float kFrame = 1.0f / 60;

struct Stage {
    Stage() {
        host::Platform::setHeadless(true);
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8);
        director->setView(view.get());
        view->layoutIfNeeded();
        director->setProjection(kGXDirectorProjection2D);

        std::vector<uint8_t> pixels(16 * 16 * 4, 200);
        auto image = host::Image::imageWithPixels(16, 16, pixels, host::ImageAlphaInfo::Last);
        texture = base::make<GXTexture2D>();
        texture->initWithCGImage(image.get(), kGXResolutionUnknown);

        system = GXParticleSystemQuad::particleWithTotalParticles(kParticles);
        system->setTexture(texture.get());
        system->setDuration(kGXParticleDurationInfinity);
        system->setLife(1000);
        system->setEmissionRate(1e9f);
        system->setPosition(CGPoint{240, 160});
        system->setGravity(CGPoint{0, -10});
        system->setSpeed(40);
        system->setSpeedVar(30);
        system->setAngleVar(180);
        system->setRadialAccel(5);
        system->setTangentialAccel(8);
        system->setStartSize(8);
        system->setEndSize(2);
        system->setStartSpin(0);
        system->setEndSpin(180);
        system->setStartColor(gxColor4F{1, 0.6f, 0.2f, 1});
        system->setEndColor(gxColor4F{0.2f, 0.2f, 1, 0});
        system->update(kFrame);  // a full pool from the start

        scene = GXScene::node();
        scene->addChild(system.get());
        director->runWithScene(scene.get());
    }
    ~Stage() {
        director->end();
        GXShaderCache::purgeSharedShaderCache();
    }

    GXDirector* director = GXDirector::sharedDirector();
    base::Ref<GXGLView> view;
    base::Ref<GXTexture2D> texture;
    base::Ref<GXParticleSystemQuad> system;
    base::Ref<GXScene> scene;
};

// The same number of particles moved by hand, their quads written into one atlas and drawn.
struct Floor {
    explicit Floor(Stage& stage) : stage(stage) {
        atlas = GXTextureAtlas::textureAtlasWithTexture(stage.texture.get(), kParticles);
        particles.resize(kParticles);
        for (uint32_t i = 0; i < kParticles; ++i) {
            const float a = float(i) * 0.0628f;
            particles[i] = {240, 160, 40 * std::cos(a), 40 * std::sin(a)};
        }
    }

    void moveAndDraw() {
        gxV3F_C4B_T2F_Quad* quads = atlas->quads();
        for (uint32_t i = 0; i < kParticles; ++i) {
            Particle& p = particles[i];
            p.vy -= 10 * kFrame;
            p.x += p.vx * kFrame;
            p.y += p.vy * kFrame;
            const gxColor4B c{255, 150, 50, 255};
            quads[i].bl = {{p.x - 4, p.y - 4, 0}, c, {0, 1}};
            quads[i].br = {{p.x + 4, p.y - 4, 0}, c, {1, 1}};
            quads[i].tl = {{p.x - 4, p.y + 4, 0}, c, {0, 0}};
            quads[i].tr = {{p.x + 4, p.y + 4, 0}, c, {1, 0}};
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor);
        program->use();
        program->setUniformsForBuiltins();
        atlas->drawNumberOfQuads(kParticles, 0);
        stage.view->swapBuffers();
    }

    struct Particle {
        float x, y, vx, vy;
    };
    Stage& stage;
    base::Ref<GXTextureAtlas> atlas;
    std::vector<Particle> particles;
};

void BM_ParticleSystemFrame(benchmark::State& state) {
    Stage stage;
    Floor floor(stage);
    bench::sideBySide(state, 1, [&] { stage.director->drawScene(); }, [&] { floor.moveAndDraw(); });
    state.counters["particles"] = double(stage.system->particleCount());
}
BENCHMARK(BM_ParticleSystemFrame)->Unit(benchmark::kMillisecond);

}  // namespace
