#include "engine/textures/GXTextureCache.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/core/testing/HangBound.h"
#include "base/fs/FileManager.h"
#include "base/fs/testing/ChildrenTemporaryFolder.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "base/thread/Thread.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"

namespace {

// Writes PNG and JPEG fixtures with the host encoder into a folder that the file lookup searches.
class GXTextureCacheTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        files = GXFileUtils::sharedFileUtils();
        oldBundle = files->bundle();
        files->setBundle(base::Bundle::bundleWithPath(dir.path()));
        files->purgeCachedEntries();
        GXTextureCache::purgeSharedTextureCache();
        cache = GXTextureCache::sharedTextureCache();
    }
    void TearDown() override {
        GXTextureCache::purgeSharedTextureCache();
        files->setBundle(oldBundle);
        files->purgeCachedEntries();
        files->buildSearchResolutionsOrder();
        GLViewFixture::TearDown();
    }
    void writePNG(const std::string& name, int w, int h, uint8_t alpha = 255) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4, alpha);
        auto image = host::Image::imageWithPixels(w, h, rgba, host::ImageAlphaInfo::Last);
        ASSERT_TRUE(image->writePNG((dir / name).string()));
    }
    void writeJPEG(const std::string& name, int w, int h) {
        auto image = host::Image::imageWithPixels(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 200),
                                                  host::ImageAlphaInfo::None);
        ASSERT_TRUE(image->writeJPEG((dir / name).string(), 0.9f));
    }

    base::testing::TemporaryDirectory dir;
    GXFileUtils* files = nullptr;
    base::Ref<base::Bundle> oldBundle;
    GXTextureCache* cache = nullptr;
};

}  // namespace

TEST_F(GXTextureCacheTest, OneTexturePerKey) {
    writePNG("a.png", 4, 2);
    writeJPEG("photo.jpg", 8, 8);
    auto a = cache->addImage("a.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(cache->addImage("a.png"), a);
    EXPECT_EQ(cache->addImage("./a.png"), a) << "the key is the standardised name";
    EXPECT_EQ(cache->textureForKey("a.png"), a);
    EXPECT_EQ(a->contentSizeInPixels(), (CGSize{4, 2}));

    auto photo = cache->addImage("photo.jpg");
    ASSERT_TRUE(photo);
    EXPECT_FALSE(photo->hasPremultipliedAlpha());
    EXPECT_EQ(photo->pixelFormat(), kGXPixelFormatRGBA8888);

    EXPECT_FALSE(cache->addImage("missing.png"));
    std::ignore = base::FileManager::writeAtomically(dir / "broken.png", std::string("not an image"));
    EXPECT_FALSE(cache->addImage("broken.png"));
    EXPECT_EQ(cache->count(), 2u);
    EXPECT_NE(cache->description().find("| num of textures =  2 | keys: (a.png, photo.jpg)>"), std::string::npos)
        << cache->description();
}

TEST_F(GXTextureCacheTest, RetinaNamesShareTheKeyWithoutTheSuffix) {
    writePNG("b-hd.png", 4, 4);
    gxtesting::DeviceScope device(host::DeviceKind::PhoneRetina, 2);
    files->buildSearchResolutionsOrder();
    files->purgeCachedEntries();
    auto plain = cache->addImage("b.png");
    ASSERT_TRUE(plain);
    EXPECT_EQ(cache->addImage("b-hd.png"), plain);
    EXPECT_EQ(plain->resolutionType(), kGXResolutioniPhoneRetinaDisplay);
    EXPECT_EQ(plain->contentSize(), (CGSize{2, 2})) << "points at scale 2";
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"b.png"}));
}

TEST_F(GXTextureCacheTest, RemovalsAndPurgeByRetainCount) {
    writePNG("kept.png", 2, 2);
    writePNG("dropped.png", 2, 2);
    auto kept = cache->addImage("kept.png");
    cache->addImage("dropped.png");
    auto image = host::Image::imageWithPixels(1, 1, {1, 2, 3, 4}, host::ImageAlphaInfo::Last);
    auto byKey = cache->addCGImage(image.get(), "made");
    EXPECT_EQ(cache->addCGImage(image.get(), "made"), byKey);
    EXPECT_TRUE(cache->addCGImage(image.get(), ""));
    EXPECT_EQ(cache->count(), 3u) << "an image without a key is not stored";

    cache->removeUnusedTextures();
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"kept.png", "made"}));
    EXPECT_EQ(kept->retainCount(), 2u);

    cache->removeTexture(byKey.get());
    cache->removeTexture(nullptr);
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"kept.png"}));
    cache->removeTextureForKey("kept.png");
    EXPECT_EQ(cache->count(), 0u);
    EXPECT_EQ(kept->retainCount(), 1u) << "the caller's texture outlives its removal";
}

TEST_F(GXTextureCacheTest, DumpListsEveryTexture) {
    writePNG("d.png", 64, 32);
    auto d = cache->addImage("d.png");
    base::LogCapture capture;
    cache->dumpCachedTextureInfo();
    const auto lines = capture.messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "engine: \"d.png\"\trc=2\tid=" + std::to_string(d->name()) + "\t64 x 32\t@ 32 bpp =>\t8 KB");
    EXPECT_EQ(lines[1], "engine: GXTextureCache dumpDebugInfo:\t1 textures,\tfor 8 KB (0.01 MB)");
}

TEST_F(GXTextureCacheTest, AsyncLoadsCallBackOnTheDirectorsThread) {
    writePNG("async.png", 8, 8, 128);
    struct Delivery {
        base::Ref<GXTexture2D> texture;
        bool called = false;
        bool onDirectorsThread = false;
    };
    Delivery first, missing, cached;
    auto recorder = [](Delivery* d) {
        return [d](GXTexture2D* t) {
            d->texture = t;
            d->called = true;
            d->onDirectorsThread = base::Thread::current() == GXDirector::sharedDirector()->runningThread();
        };
    };
    cache->addImageAsync("async.png", recorder(&first));
    cache->addImageAsync("nothing-here.png", recorder(&missing));
    EXPECT_FALSE(first.called) << "a new file loads in the background";
    ASSERT_TRUE(base::testing::turnUntil([&] { return first.called && missing.called; }));
    ASSERT_TRUE(first.texture);
    EXPECT_TRUE(first.onDirectorsThread);
    EXPECT_TRUE(first.texture->hasPremultipliedAlpha());
    EXPECT_EQ(cache->textureForKey("async.png"), first.texture);
    EXPECT_FALSE(missing.texture);
    EXPECT_TRUE(missing.onDirectorsThread);

    // Decoded in the background, uploaded on the director's thread: the pixels are there.
    ASSERT_TRUE(view->context()->makeCurrent());
    EXPECT_EQ(gxtest::readTexture(first.texture->name(), 1, 1), (std::vector<uint8_t>{64, 64, 64, 128}))
        << "grey 128 at alpha 128, premultiplied";

    cache->addImageAsync("async.png", recorder(&cached));
    EXPECT_TRUE(cached.called) << "a cached texture is delivered before the request returns";
    EXPECT_EQ(cached.texture, first.texture);

    // Laid out in the background with the class default format of the request.
    writePNG("async16.png", 8, 8, 255);
    GXTexture2D::setDefaultAlphaPixelFormat(kGXPixelFormatRGBA4444);
    Delivery sixteen;
    cache->addImageAsync("async16.png", recorder(&sixteen));
    GXTexture2D::setDefaultAlphaPixelFormat(kGXPixelFormatDefault);
    ASSERT_TRUE(base::testing::turnUntil([&] { return sixteen.called; }));
    ASSERT_TRUE(sixteen.texture);
    EXPECT_EQ(sixteen.texture->pixelFormat(), kGXPixelFormatRGBA4444);
    EXPECT_EQ(sixteen.texture->contentSizeInPixels(), (CGSize{8, 8}));
}

// Asked for again while it loads, in the background or at once, a file is decoded once and every
// requester gets the same texture, whether the load was still queued, decoding or uploading.
TEST_F(GXTextureCacheTest, RequestsForAFileUnderWayJoinItsLoad) {
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) writePNG("joined" + std::to_string(i) + ".png", 256, 256);
    const uint64_t before = cache->decodedPictureCount();
    std::vector<base::Ref<GXTexture2D>> first(kFiles), second(kFiles), atOnce(kFiles);
    int delivered = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "joined" + std::to_string(i) + ".png";
        cache->addImageAsync(name, [&first, &delivered, i](GXTexture2D* t) { first[i] = t, ++delivered; });
        cache->addImageAsync(name, [&second, &delivered, i](GXTexture2D* t) { second[i] = t, ++delivered; });
        // Later files are still queued behind earlier ones when asked for here.
        if (i % 2 == 1) atOnce[i] = cache->addImage(name);
    }
    ASSERT_TRUE(base::testing::turnUntil([&] { return delivered == 2 * kFiles; }));
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(first[i]);
        EXPECT_EQ(second[i], first[i]);
        if (i % 2 == 1) {
            EXPECT_EQ(atOnce[i], first[i]);
        }
        EXPECT_EQ(cache->textureForKey("joined" + std::to_string(i) + ".png"), first[i]);
    }
    EXPECT_EQ(cache->decodedPictureCount() - before, uint64_t(kFiles));
}

// A file made into a texture at once while it loads, then removed: the load calls back with that
// texture and leaves the removal be, instead of reading the file into the cache again.
TEST_F(GXTextureCacheTest, ARemovalOfATextureMadeWhileItLoadedHolds) {
    writePNG("used.png", 256, 256);
    const uint64_t before = cache->decodedPictureCount();
    base::Ref<GXTexture2D> delivered;
    bool called = false;
    cache->addImageAsync("used.png", [&](GXTexture2D* t) { delivered = t, called = true; });
    const base::Ref<GXTexture2D> atOnce = cache->addImage("used.png");
    ASSERT_TRUE(atOnce);
    cache->removeTextureForKey("used.png");
    ASSERT_TRUE(base::testing::turnUntil([&] { return called; }));
    EXPECT_EQ(delivered, atOnce);
    EXPECT_FALSE(cache->textureForKey("used.png"));
    EXPECT_EQ(cache->decodedPictureCount() - before, 1u);
}

// A file asked for ahead and made into a texture from its finished decode, removed, and asked for again
// before the load called back: the decode went into the first texture, so the file is read anew (before,
// the second texture was made of the emptied decode and drew nothing).
TEST_F(GXTextureCacheTest, AFileAskedForAgainBeforeItsLoadCalledBackIsWhole) {
    writePNG("again.png", 8, 8, 128);
    const uint64_t before = cache->decodedPictureCount();
    // Awaited before the test ends: a load left running calls back in the next test, whose GL context then
    // gets this one's texture and program names to delete.
    base::Ref<GXTexture2D> firstDelivered, againDelivered;
    bool firstCalled = false, againCalled = false;
    cache->addImageAsync("again.png", [&](GXTexture2D* t) { firstDelivered = t, firstCalled = true; });
    // Decoded on the loading queue; the load calls back only at a turn of this thread, which waits here without
    // turning. A decode the count shows may still be going on: the next call waits for its end.
    const auto hang = std::chrono::steady_clock::now() + base::testing::kHang;
    while (cache->decodedPictureCount() == before) {
        ASSERT_LT(std::chrono::steady_clock::now(), hang) << "the loading queue never decoded again.png";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(cache->decodedPictureCount() - before, 1u);
    const std::vector<uint8_t> grey{64, 64, 64, 128};  // grey 128 at alpha 128, premultiplied
    const base::Ref<GXTexture2D> first = cache->addImage("again.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(gxtest::readTexture(first->name(), 1, 1), grey);
    cache->removeTextureForKey("again.png");
    cache->addImageAsync("again.png", [&](GXTexture2D* t) { againDelivered = t, againCalled = true; });
    const base::Ref<GXTexture2D> again = cache->addImage("again.png");
    ASSERT_TRUE(again);
    EXPECT_EQ(gxtest::readTexture(again->name(), 1, 1), grey);
    EXPECT_EQ(cache->textureForKey("again.png"), again);
    ASSERT_TRUE(base::testing::turnUntil([&] { return firstCalled && againCalled; }));
    // The second request joined the first's load, which calls both back with the key's texture.
    EXPECT_EQ(firstDelivered, again);
    EXPECT_EQ(againDelivered, again);
}

// A file asked for ahead, with no one waiting for it, whose key is purged or removed before it comes
// lands nowhere; asked for again since, or awaited by a requester, it lands as before.
TEST_F(GXTextureCacheTest, LoadsAheadThatARemovalOvertakesLandNowhere) {
    const struct {
        const char* name;
        std::function<void(GXTextureCache*, const std::string&)> meanwhile;
        bool cached;
    } cases[] = {
        {"purged", [](GXTextureCache* c, const std::string&) { c->removeUnusedTextures(); }, false},
        {"removed by key", [](GXTextureCache* c, const std::string& f) { c->removeTextureForKey(f); }, false},
        {"purged, then asked for again",
         [](GXTextureCache* c, const std::string& f) {
             c->removeUnusedTextures();
             c->addImageAsync(f, GXTextureCache::TextureBlock{});
         },
         true},
        {"purged while a requester waits",
         [](GXTextureCache* c, const std::string& f) {
             c->addImageAsync(f, [](GXTexture2D*) {});
             c->removeUnusedTextures();
         },
         true},
    };
    writePNG("after.png", 2, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".png";
        writePNG(file, 256, 256);
        cache->addImageAsync(file, GXTextureCache::TextureBlock{});
        c.meanwhile(cache, file);
        // The loading queue runs its files in order, and their call backs come in that order.
        bool after = false;
        cache->addImageAsync("after.png", [&after](GXTexture2D*) { after = true; });
        ASSERT_TRUE(base::testing::turnUntil([&] { return after; }));
        EXPECT_EQ(cache->textureForKey(file) != nullptr, c.cached);
        cache->removeTextureForKey("after.png");
    }
}

// Every texture removed while files load: none of those loads puts its texture back into the emptied
// cache. A requester still gets its texture; a file asked for again since lands as any new request.
TEST_F(GXTextureCacheTest, LoadsUnderWayWhenEveryTextureIsRemovedStayOut) {
    for (const char* name : {"ahead.png", "awaited.png", "again.png", "cached.png"}) writePNG(name, 256, 256);
    ASSERT_TRUE(cache->addImage("cached.png"));
    base::Ref<GXTexture2D> awaited;
    bool called = false, calledAgain = false;
    cache->addImageAsync("ahead.png", GXTextureCache::TextureBlock{});
    cache->addImageAsync("awaited.png", [&](GXTexture2D* t) { awaited = t, called = true; });
    cache->addImageAsync("again.png", GXTextureCache::TextureBlock{});
    cache->removeAllTextures();
    cache->addImageAsync("again.png", [&](GXTexture2D*) { calledAgain = true; });
    ASSERT_TRUE(base::testing::turnUntil([&] { return called && calledAgain; }));
    ASSERT_TRUE(awaited);
    EXPECT_EQ(awaited->contentSizeInPixels(), (CGSize{256, 256}));
    EXPECT_EQ(cache->allKeys(), (std::vector<std::string>{"again.png"}));
}

TEST_F(GXTextureCacheTest, ExitingWithLoadsQueuedEndsCleanly) {
    // Loads still queued or under way when the process exits must not disturb it: the process ends
    // with its own status, every time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int i = 0; i < 24; ++i) writePNG("big" + std::to_string(i) + ".png", 256, 256);
    // Each child's fixture makes a folder of its own, which its std::exit leaves behind.
    const base::testing::ChildrenTemporaryFolder childrensFolders;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EXIT(
            {
                for (int i = 0; i < 24; ++i) cache->addImageAsync("big" + std::to_string(i) + ".png", GXTextureCache::TextureBlock{});
                std::exit(3);
            },
            ::testing::ExitedWithCode(3), "");
    }
}

TEST_F(GXTextureCacheTest, AsyncLoadAskedFromAnotherThreadCallsBackOnTheDirectorsThread) {
    writePNG("late.png", 2, 2);
    class Target : public base::Object {
    public:
        void loaded(base::Object* texture) {
            got = static_cast<GXTexture2D*>(texture);
            onDirectorsThread = base::Thread::current() == GXDirector::sharedDirector()->runningThread();
        }
        base::Ref<GXTexture2D> got;
        bool onDirectorsThread = false;
    };
    auto target = base::make<Target>();
    std::thread other([&] { cache->addImageAsync("late.png", target.get(), gxSelector(&Target::loaded)); });
    other.join();
    ASSERT_TRUE(base::testing::turnUntil([&] { return target->got != nullptr; }));
    EXPECT_TRUE(target->onDirectorsThread);
    EXPECT_EQ(cache->textureForKey("late.png"), target->got);
}


// A window-sized view, so that a frame of many sprites gives the driver plenty of work in flight.
class GXTextureCacheLoadRace : public GXTextureCacheTest {
protected:
    GXTextureCacheLoadRace() {
        width = 480;
        height = 320;
    }
};

// The director draws sprites of earlier loads, and drops some of them, on every turn while new
// files are loaded in the background: every texture arrives whole and no frame meets a half-made
// one. Freed memory is filled with a pattern meanwhile, so that a read of something freed under
// another thread's feet goes wrong at once instead of finding stale but plausible bytes.
TEST_F(GXTextureCacheLoadRace, LoadsWhileFramesAreDrawnArriveWhole) {
    constexpr int kFiles = 48;
    constexpr int kRounds = 8;
    auto grey = [](int file) { return uint8_t(20 + 4 * file); };
    for (int i = 0; i < kFiles; ++i) {
        std::vector<uint8_t> rgba(64 * 64 * 4, grey(i));
        for (size_t a = 3; a < rgba.size(); a += 4) rgba[a] = 255;
        auto image = host::Image::imageWithPixels(64, 64, rgba, host::ImageAlphaInfo::Last);
        ASSERT_TRUE(image->writePNG((dir / ("g" + std::to_string(i) + ".png")).string()));
    }
    mallopt(M_PERTURB, 0xa5);
    struct PerturbOff {
        ~PerturbOff() { mallopt(M_PERTURB, 0); }
    } perturbOff;

    GXDirector* director = GXDirector::sharedDirector();
    auto scene = GXScene::node();
    director->runWithScene(scene.get());
    for (int round = 0; round < kRounds; ++round) {
        struct Round {
            std::vector<base::Ref<GXTexture2D>> got = std::vector<base::Ref<GXTexture2D>>(kFiles);
            int delivered = 0;
        };
        auto loads = std::make_shared<Round>();  // outlives the test body if a load comes late
        for (int i = 0; i < kFiles; ++i) {
            cache->addImageAsync("g" + std::to_string(i) + ".png", [loads, scene, i](GXTexture2D* texture) {
                loads->got[i] = texture;
                ++loads->delivered;
                if (!texture) return;
                auto sprite = GXSprite::spriteWithTexture(texture);
                sprite->setPosition(CGPoint{float(10 * i), float(5 * i)});
                sprite->setScale(6);
                scene->addChild(sprite.get());
            });
        }
        const bool all = base::testing::turnUntil([&] {
            director->drawScene();
            return loads->delivered == kFiles;
        });
        ASSERT_TRUE(all) << "round " << round << ": " << loads->delivered << " of " << kFiles;
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_TRUE(loads->got[i]) << "file " << i;
            const uint8_t v = grey(i);
            EXPECT_EQ(gxtest::readTexture(loads->got[i]->name(), 1, 1), (std::vector<uint8_t>{v, v, v, 255}))
                << "round " << round << ", file " << i;
        }
        // Half the textures go, sprites and all, so the next round's loads meet deletions too.
        scene->removeAllChildrenWithCleanup(true);
        for (int i = round % 2; i < kFiles; i += 2) cache->removeTextureForKey("g" + std::to_string(i) + ".png");
    }
}
