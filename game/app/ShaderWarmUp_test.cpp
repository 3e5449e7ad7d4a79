#include "game/app/ShaderWarmUp.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine-extras/transitions/GXTransitionScene.h"
#include "engine/director/GXGLView.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTextureCache.h"
#include "game/app/testing/GameLaunch.h"
#include "game/objects/testing/GameStage.h"
#include "game/scenes/MainMenuLayer.h"
#include "game/scenes/testing/ScreenResources.h"
#include "host/GLSurface.h"

namespace {

// A still window: a half-transparent layer over the start screen's background, drawn every frame. Its
// pixels stay the same from frame to frame only while the warm-up leaves the window's framebuffer and
// viewport bound and the state cache agreeing with GL (a program, texture or blend function the cache
// believes in but GL no longer has would draw the scene otherwise).
class ShaderWarmUpTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        gametesting::writeSheet(folder, "Start.plist", {{"Play_button.png", 100, 50}});
        folder.writePNG("StartBackground.jpg", 480, 320, 40, 120, 200);
        view->surface()->setKeepsLastFrame(true);
        auto scene = GXScene::node();
        auto background = GXSprite::spriteWithFile("StartBackground.jpg");
        background->setPosition(CGPoint{200, 150});
        background->setScale(0.5f);
        scene->addChild(background.get());
        scene->addChild(GXLayerColor::layerWithColor(gxColor4B{255, 0, 0, 128}, 100, 100).get());
        director->runWithScene(scene.get());
        host::ManualClock::advance(1);
        still = view->surface()->readPixels();
        ASSERT_FALSE(still.empty());
    }
    void TearDown() override {
        ShaderWarmUp::finish();
        GXTextureCache::sharedTextureCache()->removeAllTextures();
        GameStage::TearDown();
    }
    static void loadStartPictures() {
        for (const char* picture : {"Start.png", "StartBackground.jpg"}) {
            ASSERT_TRUE(GXTextureCache::sharedTextureCache()->addImage(picture)) << picture;
        }
    }
    // A frame; false when the window's pixels changed or GL is left with another target or viewport.
    bool stillFrame() {
        host::ManualClock::advance(1);  // the director draws a frame
        GLint framebuffer = -1;
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        return framebuffer == 0 && viewport == std::array<GLint, 4>{0, 0, 480, 320} &&
               view->surface()->readPixels() == still && glGetError() == GL_NO_ERROR;
    }

    gametesting::ResourceFolder folder;
    std::vector<uint8_t> still;
};

TEST_F(ShaderWarmUpTest, DrawsAFewFramesOffScreenOnceThePicturesHaveCome) {
    ShaderWarmUp::start();
    for (int frame = 0; frame < 30; ++frame) ASSERT_TRUE(stillFrame()) << "frame " << frame;
    EXPECT_TRUE(ShaderWarmUp::isRunning()) << "it waits for the start screen's pictures";

    loadStartPictures();
    int frames = 0;
    for (; ShaderWarmUp::isRunning() && frames < 60; ++frames) ASSERT_TRUE(stillFrame()) << "frame " << frames;
    EXPECT_FALSE(ShaderWarmUp::isRunning());
    EXPECT_GT(frames, 1) << "one drawing a frame";
    EXPECT_TRUE(stillFrame());
}

TEST_F(ShaderWarmUpTest, FinishDrawsWhatIsLeftAtOnceOutsideAFrame) {
    loadStartPictures();
    ShaderWarmUp::start();
    ASSERT_TRUE(stillFrame());
    ShaderWarmUp::finish();
    EXPECT_FALSE(ShaderWarmUp::isRunning());
    EXPECT_TRUE(stillFrame());
}

using WarmUpLaunch = gametesting::GameLaunch;

}  // namespace

// The intro skipped at once, before the warm-up's first frame: the cross-fade into the start screen
// begins with it done.
TEST_F(WarmUpLaunch, TheShaderWarmUpIsOverWhenASkippedIntroGivesWayToTheStartScreen) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    ASSERT_TRUE(launch());
    EXPECT_TRUE(ShaderWarmUp::isRunning());
    const CGSize window = GXDirector::sharedDirector()->winSize();
    tap({window.width / 2, window.height / 2});
    ASSERT_TRUE(framesUntil(
        [] { return dynamic_cast<GXTransitionScene*>(GXDirector::sharedDirector()->runningScene()) != nullptr; }, 60));
    EXPECT_FALSE(ShaderWarmUp::isRunning());
}
