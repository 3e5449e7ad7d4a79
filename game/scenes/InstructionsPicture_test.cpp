#include "game/scenes/InstructionsPicture.h"

#include <gtest/gtest.h>

#include "base/value/UserDefaults.h"
#include "engine-extras/menus/GXMenu.h"
#include "engine-extras/menus/GXMenuItem.h"
#include "engine/scene/GXScene.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "game/objects/testing/GameStage.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

class InstructionsPictureTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        // The phone's picture; its bytes are a PNG, which the decoder tells by its signature.
        folder.writePNG("Info_screen.jpg", 200, 160);
        InstructionsPicture::resetSessionForTesting();
        base::UserDefaults::standardUserDefaults()->removeObjectForKey("InstructionsShownCount");
    }
    void TearDown() override {
        InstructionsPicture::resetSessionForTesting();
        GameStage::TearDown();
    }
    static int64_t shownCount() {
        return base::UserDefaults::standardUserDefaults()->integerForKey("InstructionsShownCount");
    }

    gametesting::ResourceFolder folder;
};

TEST_F(InstructionsPictureTest, ShownOnceARunAndOnFiveRunsInAll) {
    for (int run = 1; run <= 7; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // A new process: the count comes back from the defaults file, the once-a-run mark does not.
        base::UserDefaults::standardUserDefaults()->synchronize();
        base::UserDefaults::resetStandardUserDefaults();
        InstructionsPicture::resetSessionForTesting();

        auto picture = InstructionsPicture::object();
        int continued = 0;
        picture->maybeShowWithContinuation([&continued] { ++continued; });
        const bool shows = run <= InstructionsPicture::kMaximumShows;
        EXPECT_EQ(picture->picture() != nullptr, shows);
        EXPECT_EQ(continued, shows ? 0 : 1);
        EXPECT_EQ(shownCount(), std::min<int64_t>(run, InstructionsPicture::kMaximumShows));

        // The second candle phase of the run goes straight on.
        auto again = InstructionsPicture::object();
        again->maybeShowWithContinuation([&continued] { ++continued; });
        EXPECT_EQ(again->picture(), nullptr);
        EXPECT_EQ(continued, shows ? 1 : 2);
    }
}

TEST_F(InstructionsPictureTest, ATapAnywhereHidesItAndGoesOnOnce) {
    auto picture = InstructionsPicture::object();
    auto scene = GXScene::node();
    scene->addChild(picture->node(), 15);
    director->runWithScene(scene.get());
    int continued = 0;
    picture->maybeShowWithContinuation([&continued] { ++continued; });
    ASSERT_NE(picture->picture(), nullptr);
    EXPECT_EQ(shownCount(), 1);  // counted when it appears
    // Scaled to cover the 480 × 320 window.
    auto* item = static_cast<GXMenuItem*>(picture->picture()->children()->objectAtIndex(0));
    EXPECT_FLOAT_EQ(item->scale(), 2.4f);
    EXPECT_EQ(picture->tapRect(), (CGRect{{0, 0}, {480, 320}}));
    const std::string key = GXFileUtils::sharedFileUtils()->standarizePath(InstructionsPicture::pictureFile());
    EXPECT_NE(GXTextureCache::sharedTextureCache()->textureForKey(key), nullptr);

    down(1, {5, 310});
    up(1, {5, 310});
    EXPECT_EQ(picture->picture(), nullptr);
    EXPECT_EQ(picture->node()->childrenCount(), 0u);
    // Never shown again this run: the cache lets go of it.
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->textureForKey(key), nullptr);
    EXPECT_EQ(continued, 1);
    picture->hide();
    EXPECT_EQ(continued, 1);
}

// A picture that cannot be read would leave an item too small to tap in the way, and the candles
// would never come: the phase goes on at once, and the run is not counted as a showing.
TEST_F(InstructionsPictureTest, AnUnreadablePictureLetsThePhaseGoOn) {
    folder.write("Info_screen.jpg", "not a picture");
    auto picture = InstructionsPicture::object();
    int continued = 0;
    picture->maybeShowWithContinuation([&continued] { ++continued; });
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(picture->picture(), nullptr);
    EXPECT_EQ(picture->node()->childrenCount(), 0u);
    EXPECT_EQ(shownCount(), 0);
}

}  // namespace
