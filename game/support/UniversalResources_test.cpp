/*
 * Runs the loading and unloading helpers against the real shared caches, with files in a private
 * folder and a GL surface for the textures. Where variants matter, a device is pretended before
 * the first load. Picture sizes and cache counts then show which file was taken and what was
 * dropped.
 */
#include "game/support/UniversalResources.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text/Log.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/testing/GLTestSurface.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/GXSpriteFrame.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

using base::Value;
using Dict = Value::Dictionary;

// Builds a sheet with one square frame at the origin; a side of 16 gives "{{0,0},{16,16}}".
// Without textureFileName the metadata lacks that key, which sends the code to its fallback, the
// sheet's own name with "png".
Value sheet(const std::string& frame, int side, const char* textureFileName = nullptr) {
    const std::string rect = "{{0,0},{" + std::to_string(side) + "," + std::to_string(side) + "}}";
    Dict metadata{{"format", Value(1)}};
    if (textureFileName) metadata.emplace("textureFileName", Value(textureFileName));
    return Value(Dict{{"frames", Value(Dict{{frame, Value(Dict{{"frame", Value(rect)}, {"offset", Value("{0,0}")},
                                                              {"sourceSize", Value("{8,8}")}})}})},
                      {"metadata", Value(std::move(metadata))}});
}

class UniversalResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ready()) << gl.error();
        GXDirector::sharedDirector();  // made now, it cannot reset a device pretended later
    }
    // Runs while the GL surface still exists, and leaves the next test an empty texture cache.
    void TearDown() override { GXTextureCache::purgeSharedTextureCache(); }

    gxtesting::GLTestSurface gl;
    gametesting::ResourceFolder folder;
    // Must stay below folder: its constructor purges the shared sprite-frame cache, so a pointer
    // taken earlier could be left dangling.
    GXSpriteFrameCache* frames = GXSpriteFrameCache::sharedSpriteFrameCache();
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
};

TEST_F(UniversalResourcesTest, SheetsComeAndGoInTheDevicesVariant) {
    folder.writePlist("Tray.plist", sheet("Tray.png", 8));
    folder.writePNG("Tray.png", 8, 8);
    // Both variants name the same frame but differ in size, 8 against 16, so the texture's width
    // tells which one was loaded.
    folder.writePlist("Tray-hd.plist", sheet("Tray.png", 16));
    folder.writePNG("Tray-hd.png", 16, 16);
    // There is no plain "Gift.plist" here: the "-hd" twin alone is enough for the sheet to be
    // found.
    folder.writePlist("Dragon/Gift-hd.plist", sheet("Gift.png", 16, "GiftAtlas-hd.png"));
    folder.writePNG("Dragon/GiftAtlas-hd.png", 16, 16);
    gxtesting::DeviceScope device(host::DeviceKind::PhoneRetina, 2);

    addSpriteFramesWithFileUniversal(frames, "Tray.plist");
    addSpriteFramesWithFileUniversal(frames, "Dragon/Gift.plist");
    GXSpriteFrame* tray = frames->spriteFrameByName("Tray.png");
    GXSpriteFrame* gift = frames->spriteFrameByName("Gift.png");
    ASSERT_TRUE(tray && gift);
    ASSERT_TRUE(tray->texture() && gift->texture());  // frames load their textures when asked
    EXPECT_EQ(tray->texture()->pixelsWide(), 16u);
    // Counted once both textures are loaded, so the drop of 2 below is exactly these two.
    const size_t loaded = textures->count();

    removeTextureFromFileUniversal(textures, "Tray.plist");
    removeTextureFromFileUniversal(textures, "Dragon/Gift.plist");
    EXPECT_EQ(textures->count(), loaded - 2);

    // Only the named sheet's frames go. Gift's frame stays, although its texture has already left
    // the cache.
    removeSpriteFramesFromFileUniversal(frames, "Tray.plist");
    EXPECT_EQ(frames->spriteFrameByName("Tray.png"), nullptr);
    EXPECT_NE(frames->spriteFrameByName("Gift.png"), nullptr);
}

// Preloading helps only if it stores the texture under the key the frames ask for later; a
// mismatch would show as a second texture.
TEST_F(UniversalResourcesTest, ASheetsTextureLoadedAheadIsTheOneItsFramesTake) {
    folder.writePlist("Dragon/Gift-hd.plist", sheet("Gift.png", 16, "GiftAtlas-hd.png"));
    folder.writePNG("Dragon/GiftAtlas-hd.png", 16, 16);
    gxtesting::DeviceScope device(host::DeviceKind::PhoneRetina, 2);

    loadTextureOfSheetAsyncUniversal(textures, "Dragon/Gift.plist");
    // The load finishes in the background, so the test turns the loop until the texture has
    // arrived in the cache.
    base::testing::turnUntil([&] { return textures->count() != 0; });
    ASSERT_EQ(textures->count(), 1u);
    // Holding a reference keeps this texture alive, so the pointer comparison below cannot match a
    // new texture at a reused address.
    const base::Ref<GXTexture2D> ahead = textures->textureForKey(textures->allKeys().front());
    addSpriteFramesWithFileUniversal(frames, "Dragon/Gift.plist");
    GXSpriteFrame* gift = frames->spriteFrameByName("Gift.png");
    ASSERT_TRUE(gift);
    EXPECT_EQ(gift->texture(), ahead.get());
    EXPECT_EQ(textures->count(), 1u);
}

TEST_F(UniversalResourcesTest, PicturesAreNeverReadAsSheets) {
    folder.writePNG("StartBackground.png", 8, 8);
    // A real sheet and a real picture are loaded first, so a call that wrongly went through would
    // have something to remove.
    folder.writePlist("Start.plist", sheet("Play.png", 8));
    folder.writePNG("Start.png", 8, 8);
    addSpriteFramesWithFileUniversal(frames, "Start.plist");
    auto background = spriteWithFileUniversal("StartBackground.png");
    ASSERT_TRUE(background);
    const size_t frameCount = frames->count();
    const size_t textureCount = textures->count();

    // Capture starts after the valid loads, so the three messages counted below are one for each
    // refused call.
    base::LogCapture log;
    removeSpriteFramesFromFileUniversal(frames, "StartBackground.png");
    removeTextureFromFileUniversal(textures, "StartBackground.png");
    addSpriteFramesWithFileUniversal(frames, "StartBackground.png");
    EXPECT_EQ(frames->count(), frameCount);
    EXPECT_EQ(textures->count(), textureCount);
    EXPECT_EQ(log.messages().size(), 3u);
    EXPECT_TRUE(log.contains("\"StartBackground.png\" is not a sprite sheet"));
}

TEST_F(UniversalResourcesTest, SpritesAndAsyncLoadsTakeTheDevicesPicture) {
    folder.writePNG("loader.png", 8, 8);
    folder.writePNG("loader-hd.png", 16, 16);
    folder.writePNG("loader-ipadhd.png", 32, 32);
    gxtesting::DeviceScope device(host::DeviceKind::TabletRetina, 2);

    // The widths 8, 16 and 32 tell the variants apart; a retina tablet must get the 32 of
    // "loader-ipadhd.png".
    auto sprite = spriteWithFileUniversal("loader.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture()->pixelsWide(), 32u);
    EXPECT_EQ(spriteWithFileUniversal("missing.png"), nullptr);

    // Already cached: the target hears at once, with the same texture.
    struct Target : base::Object {
        base::Ref<base::Object> texture;
        void loaded(base::Object* t) { texture = base::Ref<base::Object>(t); }
    };
    auto target = base::make<Target>();
    // The plain name resolves to the file the sprite above already loaded, so the cache can answer
    // during this call.
    addImageAsyncUniversal(textures, "loader.png", target.get(), gxSelector(&Target::loaded));
    // The loop is not turned before this check, so a callback that came later would fail it.
    EXPECT_EQ(target->texture.get(), sprite->texture());
}

}  // namespace
