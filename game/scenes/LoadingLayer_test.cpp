#include "game/scenes/LoadingLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/Log.h"
#include "base/thread/RunLoop.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/LoadsLanded.h"
#include "game/objects/testing/GameStage.h"
#include "game/play/GameplayLayer.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/testing/ResourceFolder.h"
#include "host/ManualClock.h"

namespace {

class LoadingLayerTest : public GameStage {
protected:
    void TearDown() override {
        DelayedBlocks::shared().cancelAll();
        GameStage::TearDown();
        GXTextureCache::sharedTextureCache()->removeAllTextures();
    }
    // A frame, then the call backs of the texture loads under way, however long a busy machine takes to
    // decode them.
    static void frame() {
        host::ManualClock::advance(1);
        base::RunLoop::main()->runOnce(0);
        ASSERT_TRUE(gxtest::loadsLanded()) << "texture loads still under way";
    }
    static GameplayLayer* playLayer(GXScene* scene) {
        return scene && scene->children()
                   ? dynamic_cast<GameplayLayer*>(static_cast<GXNode*>(scene->children()->objectAtIndex(0)))
                   : nullptr;
    }

    gametesting::ResourceFolder folder;
};

TEST_F(LoadingLayerTest, LoadsOneTextureAtATimeFromTheEndThenGoesToPlay) {
    // Two of the eighteen pictures are there; the others are missing and the chain goes on without them.
    folder.writePNG("Dragon_Table_cloth.png", 8, 8);
    folder.writePNG("Tray.png", 8, 8);
    auto scene = LoadingLayer::scene();
    auto* loading = static_cast<LoadingLayer*>(static_cast<GXNode*>(scene->children()->objectAtIndex(0)));
    ASSERT_EQ(loading->texturesToLoad().size(), 18u);
    EXPECT_EQ(loading->texturesToLoad().back(), "Dragon_Table_cloth.png");
    EXPECT_EQ(loading->texturesToLoad().front(), "Tray.png");

    base::LogCapture log;
    director->runWithScene(scene.get());
    EXPECT_EQ(loading->loading(), "");
    host::ManualClock::advance(1);  // 0.01 s after entering; its call back waits for the main loop
    EXPECT_EQ(loading->loading(), "Dragon_Table_cloth.png");
    EXPECT_EQ(loading->texturesToLoad().size(), 17u);

    for (int i = 0; i < 600 && !loading->texturesToLoad().empty(); ++i) frame();
    ASSERT_TRUE(loading->texturesToLoad().empty());
    for (int i = 0; i < 600 && !loading->loading().empty(); ++i) frame();
    EXPECT_TRUE(log.contains("Loading: Mask.png could not be loaded"));
    EXPECT_FALSE(log.contains("Loading: Tray.png could not be loaded"));

    // The play scene is asked for 0.2 s (12 frames) after the last texture, behind a 0.15 s cross-fade.
    int waited = 0;
    while (waited < 60 && director->runningScene() == scene.get()) {
        frame();
        ++waited;
    }
    EXPECT_GE(waited, 12);
    EXPECT_LE(waited, 14);
    ASSERT_TRUE(director->runningScene()->isTransitionScene());
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_NE(playLayer(director->runningScene()), nullptr);
}

}  // namespace
