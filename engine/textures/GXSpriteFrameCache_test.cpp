/*
 * Checks how sprite sheets turn into cached frames, when a sheet counts as loaded and which
 * removals let it load again. Sheets are built in memory by sheet(), written as XML property lists
 * by ResourceFolder, and found again by name through the shared GXFileUtils, whose bundle points
 * at that temporary folder. File lookup and frame cache are process-wide, so the folder must exist
 * before a sheet is requested, and both are purged around it. Two tests at the end stand apart:
 * one for the frame's conversion between points and pixels, one for a texture loaded from its file
 * name.
 */
#include "engine/textures/GXSpriteFrameCache.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/PropertyListSerialization.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/gl/testing/GLTestSurface.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureCache.h"
#include "host/Image.h"

namespace {

using base::Value;
using Dict = Value::Dictionary;

// A negative format and a null texture leave their keys out; with neither, the root has no
// metadata dictionary at all, which is how the format 0 sheet is made.
Value sheet(Dict frames, int format = -1, const char* texture = nullptr) {
    Dict root{{"frames", Value(std::move(frames))}};
    if (format >= 0 || texture) {
        Dict metadata;
        if (format >= 0) metadata.emplace("format", Value(format));
        if (texture) metadata.emplace("textureFileName", Value(texture));
        root.emplace("metadata", Value(std::move(metadata)));
    }
    return Value(std::move(root));
}

// Sheets of every format in a resource folder of their own, read through the shared file lookup.
class ResourceFolder {
public:
    // Drops path lookups, frames and loaded-sheet records left by an earlier test. Sheet names
    // repeat between tests, so a surviving record for format1.plist would make the next load of
    // that name do nothing.
    ResourceFolder() {
        GXFileUtils* files = GXFileUtils::sharedFileUtils();
        files->setBundle(base::Bundle::bundleWithPath(dir.path()));
        files->purgeCachedEntries();
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
    }
    // The body runs before dir is destroyed, so the shared objects let go of the folder while it
    // still exists.
    ~ResourceFolder() {
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
        GXFileUtils::sharedFileUtils()->setBundle(nullptr);
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    // Creates the folders in the name first, as sheets/format2.plist needs one. A failed ASSERT
    // returns from this method only; the calling test goes on without the file.
    void write(const std::string& name, const Value& plist) {
        std::filesystem::create_directories((dir / name).parent_path());
        const base::Data bytes = base::PropertyListSerialization::dataWithPropertyList(plist, base::PropertyListFormat::XML);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(base::FileManager::writeAtomically(dir / name, bytes));
    }
    // Writes one sheet for each format from 0 to 3, with a single frame named after the format.
    // The format 0 fields are integers, a real and a string, so reading them has to convert
    // between number kinds.
    void writeAllFormats() {
        write("format0.plist", sheet({{"f0", Value(Dict{{"x", Value(1)}, {"y", Value(2.5)}, {"width", Value(3)},
                                                        {"height", Value(4)}, {"offsetX", Value(5)},
                                                        {"offsetY", Value(-6)}, {"originalWidth", Value(-64)},
                                                        {"originalHeight", Value("32")}})}}));
        // The rotated flag is set here so that the test can show it being ignored for this format.
        write("format1.plist", sheet({{"f1", Value(Dict{{"frame", Value("{{1,2},{3,4}}")}, {"offset", Value("{5,6}")},
                                                        {"sourceSize", Value("{7,8}")}, {"rotated", Value(true)}})}},
                                     1, "tex1.png"));
        write("sheets/format2.plist",
              sheet({{"f2", Value(Dict{{"frame", Value("{{10, 20}, {30, 40}}")}, {"offset", Value("{-1.5,2}")},
                                       {"sourceSize", Value("{32,42}")}, {"rotated", Value(true)}})}},
                    2, "atlas.png"));
        // The size in textureRect, 20 × 10, differs from spriteSize, 10 × 20, so the expected rect
        // shows which of the two was used.
        write("format3.plist",
              sheet({{"f3", Value(Dict{{"spriteSize", Value("{10,20}")}, {"spriteOffset", Value("{1,-1}")},
                                       {"spriteSourceSize", Value("{12,22}")},
                                       {"textureRect", Value("{{30,40},{20,10}}")}, {"textureRotated", Value(true)},
                                       {"aliases", Value(Value::Array{Value("a3"), Value("b3")})}})}},
                    3));
    }

    // Public because the lazy texture test writes its PNG straight into the folder.
    base::testing::TemporaryDirectory dir;
};

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and a
// purged cache.
class GXSpriteFrameCacheTest : public ::testing::Test {
protected:
    ResourceFolder resources;
    GXSpriteFrameCache* cache() { return GXSpriteFrameCache::sharedSpriteFrameCache(); }
};

TEST_F(GXSpriteFrameCacheTest, ReadsEveryFormat) {
    resources.writeAllFormats();
    // Only originalWidth is given; the fields left out are expected to read as zero.
    resources.write("format0min.plist", sheet({{"f0min", Value(Dict{{"originalWidth", Value(INT_MIN)}})}}));
    // What one sheet must yield. No picture files are written in this test, so the texture is
    // compared by file name and never asked for.
    struct Case {
        const char* plist;
        const char* frame;
        CGRect rect;
        bool rotated;
        CGPoint offset;
        CGSize originalSize;
        const char* texture;
    };
    const Case cases[] = {
        // No metadata: format 0, texture named after the sheet; a negative original width counts as positive.
        {"format0.plist", "f0", CGRectMake(1, 2.5f, 3, 4), false, {5, -6}, {64, 32}, "format0.png"},
        // The smallest int has no positive int: its size is made positive as a float.
        {"format0min.plist", "f0min", CGRectZero, false, {0, 0}, {2147483648.0f, 0}, "format0min.png"},
        // Format 1 never rotates.
        {"format1.plist", "f1", CGRectMake(1, 2, 3, 4), false, {5, 6}, {7, 8}, "tex1.png"},
        // The texture name is taken next to the sheet.
        {"sheets/format2.plist", "f2", CGRectMake(10, 20, 30, 40), true, {-1.5f, 2}, {32, 42}, "sheets/atlas.png"},
        // Format 3: the rect is textureRect's origin with spriteSize.
        {"format3.plist", "f3", CGRectMake(30, 40, 10, 20), true, {1, -1}, {12, 22}, "format3.png"},
    };
    for (const Case& c : cases) {
        cache()->addSpriteFramesWithFile(c.plist);
        EXPECT_TRUE(cache()->isLoaded(c.plist)) << c.plist;
        GXSpriteFrame* frame = cache()->spriteFrameByName(c.frame);
        ASSERT_NE(frame, nullptr) << c.plist;
        EXPECT_EQ(frame->rectInPixels(), c.rect) << c.plist;
        EXPECT_EQ(frame->rotated(), c.rotated) << c.plist;
        EXPECT_EQ(frame->offsetInPixels(), c.offset) << c.plist;
        EXPECT_EQ(frame->originalSizeInPixels(), c.originalSize) << c.plist;
        EXPECT_EQ(frame->textureFilename(), c.texture) << c.plist;
    }
    // Five sheets with one frame each were added to the same cache; the aliases a3 and b3 do not
    // count as frames.
    EXPECT_EQ(cache()->count(), 5u);
    // Compares pointers: an alias leads to the very same frame object, not to a copy.
    EXPECT_EQ(cache()->spriteFrameByName("a3"), cache()->spriteFrameByName("f3"));
    EXPECT_EQ(cache()->spriteFrameByName("nothing"), nullptr);
    EXPECT_NE(cache()->description().find("| num of sprite frames =  5>"), std::string::npos);
}

// The record of loaded sheets is kept apart from the frames themselves, and the steps below bring
// the two out of step on purpose. Each step builds on the state left by the one before.
TEST_F(GXSpriteFrameCacheTest, LoadsOnceUntilARemovalForgetsTheSheets) {
    resources.writeAllFormats();
    cache()->addSpriteFramesWithFile("format1.plist");
    cache()->addSpriteFramesWithFile("format3.plist");
    // Frames removed behind the record are not brought back by loading the sheet again.
    cache()->removeSpriteFramesFromDictionary(sheet({{"f1", Value(Dict{})}}));
    cache()->addSpriteFramesWithFile("format1.plist");
    EXPECT_EQ(cache()->spriteFrameByName("f1"), nullptr);
    // The frame gets a rect other than the sheet's, so the later check for (1, 2, 3, 4) proves
    // that the sheet was really read again. The temporary reference ends with this statement,
    // leaving the cache as the only holder.
    cache()->addSpriteFrame(GXSpriteFrame::frameWithTexture(nullptr, CGRectMake(0, 0, 1, 1)), "f1");

    // f3 is held elsewhere, f1 only by the cache.
    base::Ref<GXSpriteFrame> held(cache()->spriteFrameByName("f3"));
    cache()->removeUnusedSpriteFrames();
    EXPECT_EQ(cache()->spriteFrameByName("f1"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("a3"), held.get()) << "aliases are kept";
    // Dropping one unused frame is enough to clear the record, so the next load reads the file.
    EXPECT_FALSE(cache()->isLoaded("format1.plist"));
    cache()->addSpriteFramesWithFile("format1.plist");
    ASSERT_NE(cache()->spriteFrameByName("f1"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("f1")->rectInPixels(), CGRectMake(1, 2, 3, 4));

    // Nothing unused: the record stays.
    base::Ref<GXSpriteFrame> heldToo(cache()->spriteFrameByName("f1"));
    // Both remaining frames, f1 and f3, now have a holder outside the cache, since held is still
    // in scope.
    cache()->removeUnusedSpriteFrames();
    EXPECT_TRUE(cache()->isLoaded("format1.plist"));
}

TEST_F(GXSpriteFrameCacheTest, SheetsThatCannotBeUsedAreNotRecorded) {
    resources.write("format9.plist", sheet({{"f9", Value(Dict{})}}, 9));
    // Two ways to fail: late.plist does not exist yet, while format9.plist can be read but has a
    // format that yields no frames.
    for (const char* plist : {"late.plist", "format9.plist"}) {
        cache()->addSpriteFramesWithFile(plist);
        EXPECT_FALSE(cache()->isLoaded(plist)) << plist;
    }
    EXPECT_EQ(cache()->count(), 0u);
    // The sheet that appears later is read on the next request.
    resources.write("late.plist", sheet({{"late", Value(Dict{{"width", Value(2)}})}}));
    // The first request already looked for this name in vain, so the load succeeds only if neither
    // the frame cache nor the file lookup holds on to the miss.
    cache()->addSpriteFramesWithFile("late.plist");
    EXPECT_NE(cache()->spriteFrameByName("late"), nullptr);
}

// The steps share one cache, so the order matters: each removal acts on the frames the earlier
// steps left.
TEST_F(GXSpriteFrameCacheTest, RemovalsByNameAliasFileAndTexture) {
    resources.writeAllFormats();
    cache()->addSpriteFramesWithFile("format0.plist");
    cache()->addSpriteFramesWithFile("format3.plist");
    cache()->addSpriteFramesWithFile("format1.plist");

    // By alias: the aliased frame and that alias go; the other alias finds nothing.
    cache()->removeSpriteFrameByName("a3");
    EXPECT_EQ(cache()->spriteFrameByName("f3"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("b3"), nullptr);
    EXPECT_FALSE(cache()->isLoaded("format0.plist")) << "every sheet may load again";
    // An empty name removes nothing: f0 and f1 are still there.
    cache()->removeSpriteFrameByName("");
    EXPECT_EQ(cache()->count(), 2u);

    // Puts the sheet back on record, so that the last check of this step shows the removal by file
    // clearing it.
    cache()->addSpriteFramesWithFile("format0.plist");
    cache()->removeSpriteFramesFromFile("format0.plist");
    EXPECT_EQ(cache()->spriteFrameByName("f0"), nullptr);
    EXPECT_NE(cache()->spriteFrameByName("f1"), nullptr);
    EXPECT_FALSE(cache()->isLoaded("format0.plist"));

    // By texture: only the frames that show it.
    auto a = base::make<GXTexture2D>();
    // Neither texture is initialised; they serve only as identities for the frames to be matched
    // against.
    auto b = base::make<GXTexture2D>();
    cache()->addSpriteFramesWithDictionary(sheet({{"ta", Value(Dict{})}, {"ta2", Value(Dict{})}}), a.get());
    cache()->addSpriteFramesWithDictionary(sheet({{"tb", Value(Dict{})}}), b.get());
    cache()->removeSpriteFramesFromTexture(a.get());
    EXPECT_EQ(cache()->spriteFrameByName("ta"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("ta2"), nullptr);
    ASSERT_NE(cache()->spriteFrameByName("tb"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("tb")->texture(), b);

    // By plain name: that frame only, and the sheets may load again.
    cache()->addSpriteFramesWithFile("format0.plist");
    // Without this the EXPECT_FALSE after the removal could pass for a sheet that was never
    // loaded.
    ASSERT_TRUE(cache()->isLoaded("format0.plist"));
    cache()->removeSpriteFrameByName("f0");
    EXPECT_EQ(cache()->spriteFrameByName("f0"), nullptr);
    EXPECT_NE(cache()->spriteFrameByName("f1"), nullptr);
    EXPECT_FALSE(cache()->isLoaded("format0.plist"));

    // A sheet loaded onto a texture of the caller's: its frames show that texture, once per sheet.
    cache()->addSpriteFramesWithFile("format0.plist", a.get());
    ASSERT_NE(cache()->spriteFrameByName("f0"), nullptr);
    EXPECT_EQ(cache()->spriteFrameByName("f0")->texture(), a);
    cache()->addSpriteFramesWithFile("format0.plist", b.get());
    EXPECT_EQ(cache()->spriteFrameByName("f0")->texture(), a) << "a loaded sheet is not read again";
    cache()->removeSpriteFramesFromTexture(a.get());
    EXPECT_EQ(cache()->spriteFrameByName("f0"), nullptr);

    // f1 and tb were still cached at this point.
    cache()->removeSpriteFrames();
    EXPECT_EQ(cache()->count(), 0u);
    EXPECT_EQ(cache()->spriteFrameByName("a3"), nullptr);
}

TEST(GXSpriteFrame, PointsAndPixelsStayInStep) {
    // With a factor of 2, one point is two pixels: the rect (10, 10, 32, 32) becomes (20, 20, 64,
    // 64).
    gxSetContentScaleFactor(2);
    auto texture = base::make<GXTexture2D>();
    auto frame = GXSpriteFrame::frameWithTexture(texture.get(), CGRectMake(10, 10, 32, 32));
    EXPECT_EQ(frame->rectInPixels(), CGRectMake(20, 20, 64, 64));
    EXPECT_EQ(frame->originalSizeInPixels(), CGSizeMake(64, 64));
    EXPECT_EQ(frame->originalSize(), CGSizeMake(32, 32));

    frame->setRectInPixels(CGRectMake(2, 4, 6, 8));
    EXPECT_EQ(frame->rect(), CGRectMake(1, 2, 3, 4));
    frame->setOffset(CGPointMake(1, -1));
    EXPECT_EQ(frame->offsetInPixels(), CGPointMake(2, -2));
    // This setter is expected to leave the pixel size alone. It stays 64 × 64 from construction,
    // so the copy below reports 64 / 2 = 32 points and not 5.
    frame->setOriginalSize(CGSizeMake(5, 5));
    EXPECT_EQ(frame->originalSizeInPixels(), CGSizeMake(64, 64));

    auto copy = frame->copy();
    EXPECT_EQ(copy->rect(), frame->rect());
    EXPECT_EQ(copy->offset(), frame->offset());
    EXPECT_EQ(copy->texture(), texture);
    EXPECT_EQ(copy->originalSize(), CGSizeMake(32, 32)) << "a copy derives points from the pixel size";
    // The text mixes units: the rect is printed in points, the offset in pixels.
    EXPECT_NE(frame->description().find("Rect = (1.00,2.00,3.00,4.00)> rotated:0 offset=(2.00,-2.00)"),
              std::string::npos);
    // The factor is global and would carry over into later tests. Only EXPECT checks come before
    // this line, so a failed one cannot skip the reset.
    gxSetContentScaleFactor(1);
}

TEST(GXSpriteFrameTexture, FramesOfAFileNameLoadTheirTextureWhenAsked) {
    // Declared first and therefore destroyed last, so the surface is still there when
    // ResourceFolder purges the frame cache.
    gxtesting::GLTestSurface gl;
    ASSERT_TRUE(gl.ready()) << gl.error();
    ResourceFolder resources;
    auto image = host::Image::imageWithPixels(2, 2, std::vector<uint8_t>(16, 255), host::ImageAlphaInfo::Last);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->writePNG((resources.dir / "lazy.png").string()));
    // The sheet names no texture, so the frame must derive lazy.png from lazy.plist.
    resources.write("lazy.plist", sheet({{"lazy", Value(Dict{{"width", Value(2)}, {"height", Value(2)}})}}));

    GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
    cache->addSpriteFramesWithFile("lazy.plist");
    GXSpriteFrame* frame = cache->spriteFrameByName("lazy");
    ASSERT_NE(frame, nullptr);
    // The first request for the texture; until now the frame knew only a file name.
    const base::Ref<GXTexture2D> texture = frame->texture();
    ASSERT_TRUE(texture);
    // Getting the same object back shows that the frame loaded its picture through the shared
    // texture cache.
    EXPECT_EQ(texture, GXTextureCache::sharedTextureCache()->addImage("lazy.png"));
    // The frame must be found by a texture it obtained only after it was cached.
    cache->removeSpriteFramesFromTexture(texture.get());
    EXPECT_EQ(cache->spriteFrameByName("lazy"), nullptr);
    // Programs and textures belong to this test's context.
    GXTextureCache::purgeSharedTextureCache();
    GXShaderCache::purgeSharedShaderCache();
}

}  // namespace
