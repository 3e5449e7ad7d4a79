// Item records, home sprites, sizing, numbered animations, the debug rectangle and the random source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/Log.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/testing/GLTestSurface.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXTextureCache.h"
#include "game/support/DraggableItem.h"
#include "game/support/GameRandom.h"
#include "game/support/NumberedAnimations.h"
#include "game/support/Rectangle.h"
#include "game/support/SpriteSizing.h"
#include "game/support/SpriteWithHome.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

// Gives each test a GL surface to make textures on and a resource folder of its own to load them
// from.
class SupportClassesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.error(); }
    // Runs before the members are destroyed, so the cache lets go of its textures while the GL
    // surface still exists. It also stops a later test from finding this one's picture under the
    // same name.
    void TearDown() override { GXTextureCache::purgeSharedTextureCache(); }

    // Writes a white picture and loads it by name through the shared cache, the route the game's
    // own pictures take.
    base::Ref<GXTexture2D> picture(const std::string& name, int width, int height) {
        folder.writePNG(name, width, height);
        return GXTextureCache::sharedTextureCache()->addImage(name);
    }

    // Declared first and so destroyed last: the folder's destructor purges the sprite-frame cache
    // while the surface is still there.
    gxtesting::GLTestSurface gl;
    gametesting::ResourceFolder folder;
};

// The factors are wanted size over content size: 100 / 200 = 0.5 across and 50 / 200 = 0.25 up.
TEST_F(SupportClassesTest, ResizingScalesEachAxisToTheWantedSize) {
    auto sprite = GXSprite::spriteWithTexture(picture("Tray.png", 200, 200).get());
    ASSERT_TRUE(sprite);
    resizeTo(sprite.get(), CGSizeMake(100, 50));
    EXPECT_FLOAT_EQ(sprite->scaleX(), 0.5f);
    EXPECT_FLOAT_EQ(sprite->scaleY(), 0.25f);
    EXPECT_EQ(spriteSize(sprite.get()), CGSizeMake(100, 50));
    sprite->setRotation(90);  // the bounding box turns with it
    // A quarter turn swaps the sides of the 100 × 50 box. The tolerance allows for rounding in the
    // rotation.
    EXPECT_NEAR(spriteWidth(sprite.get()), 50, 1e-3);
    EXPECT_NEAR(spriteHeight(sprite.get()), 100, 1e-3);
}

TEST_F(SupportClassesTest, CopiedItemsShowTheSamePicturesOnNewSprites) {
    auto texture = picture("Plates.png", 64, 32);
    auto home = GXNode::node();
    auto item = InteractiveItem::object();
    item->setName("Plate_blue.png");
    // The big and small sprites show different parts of the texture, so a copy that mixed them up
    // would fail the rectangle check below.
    item->setBigSprite(GXSprite::spriteWithTexture(texture.get(), CGRectMake(0, 0, 32, 32)));
    item->setSmallSprite(GXSprite::spriteWithTexture(texture.get(), CGRectMake(32, 0, 16, 16)));
    item->setHomeNode(home);
    item->setHomePosition(CGPointMake(120, 80));
    item->setHomeZ(3);
    item->setStates({"Cake_piece1_1.png", "Cake_piece1_2.png"});

    // Held as the base type, so the cast below shows that copy() keeps the class of the original.
    base::Ref<DraggableItem> copy = item->copy();
    auto* interactive = dynamic_cast<InteractiveItem*>(copy.get());
    ASSERT_NE(interactive, nullptr);  // the same class
    EXPECT_EQ(interactive->states(), item->states());
    EXPECT_EQ(copy->name(), "Plate_blue.png");
    EXPECT_EQ(copy->homeNode(), home.get());
    EXPECT_EQ(copy->homePosition(), CGPointMake(120, 80));
    EXPECT_EQ(copy->homeZ(), 3);
    for (auto [original, copied] : {std::pair{item->bigSprite(), copy->bigSprite()},
                                    std::pair{item->smallSprite(), copy->smallSprite()}}) {
        ASSERT_NE(copied, nullptr);
        // The copy has a sprite object of its own but shares the texture object, so no second
        // picture is needed.
        EXPECT_NE(copied, original);
        EXPECT_EQ(copied->texture(), original->texture());
        EXPECT_EQ(copied->textureRect(), original->textureRect());
    }

    auto plain = DraggableItem::object();
    EXPECT_EQ(dynamic_cast<InteractiveItem*>(plain->copy().get()), nullptr);
    EXPECT_EQ(plain->copy()->bigSprite(), nullptr);  // nothing to copy, nothing made
    EXPECT_TRUE(InteractiveItem::object()->states().empty());
}

// The cake outlives its home here, which shows that the link back to the home neither keeps it
// alive nor dangles.
TEST_F(SupportClassesTest, HomeSpritesForgetAHomeThatWent) {
    auto texture = picture("Cake_big.png", 16, 16);
    auto cake = ScalingItemSprite::spriteWithTexture(texture.get(), CGRectMake(0, 0, 16, 16));
    ASSERT_TRUE(cake);
    cake->setFullSizeSprite(SpriteWithHome::spriteWithTexture(texture.get(), CGRectMake(0, 0, 16, 16)));
    {
        auto home = GXNode::node();
        home->addChild(cake.get());
        cake->setHomeNode(home.get());
        cake->setHomePosition(CGPointMake(5, 6));
        EXPECT_EQ(cake->homeNode(), home.get());
        // The cake leaves its parent before the home goes; the local reference keeps the cake
        // alive.
        home->removeAllChildrenWithCleanup(true);
    }
    EXPECT_EQ(cake->homeNode(), nullptr);  // held weakly: the home holds the sprite
    // The position is a plain value and stays after the home is gone, so code that uses it must
    // check homeNode() first.
    EXPECT_EQ(cake->homePosition(), CGPointMake(5, 6));
    EXPECT_NE(cake->fullSizeSprite(), nullptr);
}

TEST_F(SupportClassesTest, NumberedAnimationsTakeTheirFramesInOrder) {
    auto texture = picture("Candlelight.png", 32, 8);
    GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
    // Frame i covers the 8 pixels from 8 * (i - 1): x = 0, 8 and 16 of the strip.
    for (int i = 1; i <= 3; ++i)
        cache->addSpriteFrame(GXSpriteFrame::frameWithTexture(texture.get(), CGRectMake(8 * (i - 1), 0, 8, 8)),
                              "light/light_" + std::to_string(i) + ".png");
    auto lights = animationWithFrame("light/light_", 3, 0.1f);
    ASSERT_EQ(lights->frames().size(), 3u);
    // Names count from 1 and frames from 0, so frame 0 must be "light_1" and frame 2 "light_3".
    // Comparing pointers shows that the cached frames themselves are used.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lights->frames()[i]->spriteFrame(), cache->spriteFrameByName("light/light_" + std::to_string(i + 1) + ".png"));
    EXPECT_FLOAT_EQ(lights->delayPerUnit(), 0.1f);

    // The two sizes differ so that the second frame can be told from the first.
    picture("popper_1.png", 4, 4);
    picture("popper_2.png", 6, 6);
    base::LogCapture log;
    auto popper = animationWithFile("popper_", 3, 0.05f);  // there is no third picture
    // A missing picture shortens the animation and is named on the console; it leaves no empty
    // frame behind.
    ASSERT_EQ(popper->frames().size(), 2u);
    EXPECT_EQ(popper->frames()[1]->spriteFrame()->rect().size, CGSizeMake(6, 6));
    EXPECT_TRUE(log.contains("popper_3.png"));
}

// The box is in the parent's coordinates: its origin becomes the position and its size the content
// size.
TEST_F(SupportClassesTest, RectangleStandsOverItsBox) {
    auto mark = Rectangle::objectWithRect(CGRectMake(10, 20, 30, 40));
    EXPECT_EQ(mark->position(), CGPointMake(10, 20));
    EXPECT_EQ(mark->contentSize(), CGSizeMake(30, 40));
    mark->setBox(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(mark->box(), CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(mark->boundingBox(), CGRectMake(1, 2, 3, 4));
}

using RectangleOnScreen = gxtest::GLViewFixture;

// Reads the drawn pixels back, since the box's numbers alone cannot show where the outline lands.
TEST_F(RectangleOnScreen, OutlinesItsBoxWhereTheBoxIs) {
    auto scene = GXScene::node();
    auto parent = GXNode::node();
    // The offset moves the whole box by 4, so its edges lie at x = 14 and 54 and y = 14 and 34.
    parent->setPosition(CGPointMake(4, 4));
    scene->addChild(parent.get());
    parent->addChild(Rectangle::objectWithRect(CGRectMake(10, 10, 40, 20)).get());
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    // Pixel at (x, y) in GL points (origin bottom left) of the 64 × 64 view.
    auto at = [&](int x, int y) {
        // Image rows start at the top, so y is flipped: at(30, 14) reads row 63 - 14 = 49. Each
        // pixel takes four bytes, and the fourth, alpha, is not compared.
        const size_t i = (size_t(63 - y) * image->width() + x) * 4;
        return std::vector<uint8_t>(image->pixels().begin() + i, image->pixels().begin() + i + 3);
    };
    const std::vector<uint8_t> magenta{255, 0, 255}, black{0, 0, 0};
    EXPECT_EQ(at(30, 14), magenta);  // bottom edge at 4 + 10
    EXPECT_EQ(at(14, 24), magenta);  // left edge
    EXPECT_EQ(at(54, 24), magenta);  // right edge at 4 + 10 + 40
    EXPECT_EQ(at(30, 24), black);    // inside stays clear (a box offset twice would have its edge here)
}

TEST(GameRandom, TheSameSeedGivesTheSameChoices) {
    // Eight values make a chance match between two seeds very unlikely.
    auto draw = [] {
        std::vector<uint32_t> values;
        for (int i = 0; i < 8; ++i) values.push_back(gameRandom());
        return values;
    };
    seedGameRandom(42);
    const auto first = draw();
    // Seeding again restarts the sequence; without it the next draws would carry on from where the
    // first eight ended.
    seedGameRandom(42);
    EXPECT_EQ(draw(), first);
    seedGameRandom(43);
    EXPECT_NE(draw(), first);
}

}  // namespace
