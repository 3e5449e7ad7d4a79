// The director's purges: end() empties every engine cache, a memory purge drops the textures nothing uses,
// and switching retina on rebuilds the file lookup's resolution order.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/DeviceProfile.h"
#include "host/Image.h"

namespace {

// Gives each test a bundle of its own in a temporary directory, holding one file, on top of the
// base fixture's GL view. The file lookup is a process-wide singleton, so both the bundle and its
// cached answers have to be undone afterwards.
class GXDirectorCachesTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        resources = base::temporaryDirectory() / "director-caches";
        std::filesystem::create_directories(resources);
        // One byte is enough: the tests only look the path up and never decode the image.
        std::ofstream(resources / "lookup.png") << "x";
        GXFileUtils::sharedFileUtils()->setBundle(base::Bundle::bundleWithPath(resources));
    }
    void TearDown() override {
        GXFileUtils::sharedFileUtils()->setBundle(nullptr);
        // Cached paths into the directory removed next would otherwise still be answered in later
        // tests.
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
        std::filesystem::remove_all(resources);
        GLViewFixture::TearDown();
    }
    // Looks the file up (so the answer is cached), then deletes it: only the cache still knows it.
    void cacheALookupOfAGoneFile() {
        ASSERT_FALSE(GXFileUtils::sharedFileUtils()->fullPathForFilename("lookup.png").empty());
        std::filesystem::remove(resources / "lookup.png");
        // The file is gone by now, so a path that still comes back can only be the cached one.
        ASSERT_FALSE(GXFileUtils::sharedFileUtils()->fullPathForFilename("lookup.png").empty());
    }
    // Only tells something after cacheALookupOfAGoneFile: with the file deleted, an empty answer
    // means that the cache was emptied.
    bool lookupStillCached() { return !GXFileUtils::sharedFileUtils()->fullPathForFilename("lookup.png").empty(); }
    base::Ref<GXTexture2D> cachedTexture(const std::string& key) {
        // 2 x 2 pixels of 4 bytes make the 16 bytes, all 255: opaque white.
        auto image = host::Image::imageWithPixels(2, 2, std::vector<uint8_t>(16, 255), host::ImageAlphaInfo::Last);
        return GXTextureCache::sharedTextureCache()->addCGImage(image.get(), key);
    }

    std::filesystem::path resources;
};

}  // namespace

TEST_F(GXDirectorCachesTest, EndEmptiesEveryCache) {
    auto texture = cachedTexture("kept");
    ASSERT_TRUE(texture);
    auto frame = GXSpriteFrame::frameWithTexture(texture.get(), CGRectMake(0, 0, 2, 2));
    GXSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(frame, "frame");
    // The reference taken here keeps the program alive through end(), so that its retain count can
    // be read afterwards.
    base::Ref<GXGLProgram> program(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_Position_uColor));
    ASSERT_TRUE(program);
    cacheALookupOfAGoneFile();

    GXDirector::sharedDirector()->end();

    // Only this test still holds them.
    EXPECT_EQ(program->retainCount(), 1u);
    // A count of 1 is this test's own reference; a sprite frame cache or animation still holding
    // the frame would make it more.
    EXPECT_EQ(frame->retainCount(), 1u);
    // The texture itself is still alive through the local reference, so a missing key shows that
    // the cache let go of it. The cache is asked for anew, which holds whether end() emptied the
    // old instance or replaced it.
    EXPECT_FALSE(GXTextureCache::sharedTextureCache()->textureForKey("kept"));
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->count(), 0u);
    EXPECT_FALSE(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("frame"));
    EXPECT_FALSE(lookupStillCached());
}

TEST_F(GXDirectorCachesTest, PurgeDropsTexturesNothingElseUsesAndKeepsTheSpriteFrames) {
    // A texture held only by the cache goes; one held by a frame of the frame cache stays with the
    // frame: the game asks for the frames of the sheets it loaded long after loading them.
    auto used = cachedTexture("used");
    // The returned reference ends with this statement, which leaves the cache as the only holder.
    ASSERT_TRUE(cachedTexture("loose"));
    GXSpriteFrameCache* frames = GXSpriteFrameCache::sharedSpriteFrameCache();
    frames->addSpriteFrame(GXSpriteFrame::frameWithTexture(cachedTexture("framed").get(), CGRectMake(0, 0, 2, 2)),
                           "framed");
    // This frame shares the "used" texture, which the test holds as well, and is itself held by
    // both the test and the frame cache.
    auto kept = GXSpriteFrame::frameWithTexture(used.get(), CGRectMake(0, 0, 1, 1));
    frames->addSpriteFrame(kept, "kept");
    cacheALookupOfAGoneFile();

    // Without a current context no texture can be deleted: the purge keeps them for later.
    host::GLContext::clearCurrent();
    // Only the texture step depends on the context; the cached file lookups are dropped by this
    // first purge already.
    GXDirector::sharedDirector()->purgeCachedData();
    EXPECT_TRUE(GXTextureCache::sharedTextureCache()->textureForKey("loose"));
    ASSERT_TRUE(view->context()->makeCurrent());

    GXDirector::sharedDirector()->purgeCachedData();

    EXPECT_FALSE(GXTextureCache::sharedTextureCache()->textureForKey("loose"));
    ASSERT_TRUE(frames->spriteFrameByName("framed"));
    EXPECT_EQ(frames->spriteFrameByName("framed")->texture(), GXTextureCache::sharedTextureCache()->textureForKey("framed"));
    // Comparing pointers shows that the very same frame stayed, not an equal one made again.
    EXPECT_EQ(frames->spriteFrameByName("kept"), kept.get());
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->textureForKey("used"), used);
    EXPECT_FALSE(lookupStillCached());
}

TEST_F(GXDirectorCachesTest, RetinaRebuildsTheResolutionOrderAndBlendingGoesThroughTheStateCache) {
    const host::DeviceProfile saved = host::DeviceProfile::current();
    host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::PhoneRetina));
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    // Changing the profile is followed by an explicit rebuild, so the order compared below belongs
    // to the retina phone while the content scale is still 1.
    files->buildSearchResolutionsOrder();
    EXPECT_NE(files->searchResolutionsOrder().front(), kGXFileUtilsiPhoneHD);
    GXDirector* director = GXDirector::sharedDirector();
    // Succeeds only with a view attached and a profile whose scale is not 1. Going from 1 to 2
    // also rebuilds the order, whereas a call that finds the scale already right returns true
    // without doing so.
    ASSERT_TRUE(director->enableRetinaDisplay(true));
    EXPECT_EQ(files->searchResolutionsOrder().front(), kGXFileUtilsiPhoneHD);
    director->enableRetinaDisplay(false);
    EXPECT_NE(files->searchResolutionsOrder().front(), kGXFileUtilsiPhoneHD);
    host::DeviceProfile::setCurrent(saved);
    // The order was last built for the phone profile, so it is built once more from the restored
    // one for the tests that follow.
    files->buildSearchResolutionsOrder();

    // Off is requested as the blend function (ONE, ZERO), which the state cache turns into a
    // disabled GL_BLEND.
    director->setAlphaBlending(false);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    director->setAlphaBlending(true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0, dst = 0;
    // Read back from GL itself, not from the state cache, to prove that the call reached the
    // driver. A source factor of ONE suits colours already multiplied by their alpha.
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}
