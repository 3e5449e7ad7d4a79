/*
 * Runs the image view loads against a test HTTP server and checks what the view shows and what the
 * completions receive. Each test gets a fresh server, view and placeholder from the fixture, while
 * the manager and the image cache are shared singletons. A ViewRecord collects the completion
 * calls; a test waits on it, then mostly compares the recorded picture with the one in the view by
 * identity. Checks made straight after a call rely on the main thread running the placeholder step
 * at once.
 */
#include "net/webimage/WIImageViewWebCache.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/net/testing/TestHTTPServer.h"
#include "net/webimage/testing/WITestImages.h"
#include "net/webimage/testing/WITestLoad.h"

using base::Ref;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;
using host::Picture;
using witest::ViewRecord;

namespace {

class WIImageViewWebCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestRoute route{.body = witest::text(witest::png(6, 4)), .contentType = "image/png"};
        server.route("/a.png", route);
        for (int i = 0; i < 3; ++i) {
            // For i of 0, 1 and 2 this gives 0.8, 0.4 and 0, so /frame0.png is the slowest and
            // serves as the load still running when another one starts.
            route.delay = 0.4 * (2 - i);  // the last asked for arrives first
            server.route("/frame" + std::to_string(i) + ".png", route);
        }
        server.route("/missing.png", TestRoute{.status = 404});
    }
    TestHTTPServer server;
    Ref<host::ImageView> view = host::ImageView::imageViewWithImage(nullptr);
    Ref<Picture> placeholder = witest::placeholderPicture();
};

}  // namespace

TEST_F(WIImageViewWebCacheTest, ShowsThePlaceholderThenTheImage) {
    ViewRecord record;
    const base::URL url = server.url("/a.png");
    wi_setImageWithURL(view.get(), url, placeholder, record.block());
    // Checked before any waiting, so the placeholder has to be set within the call itself, and the
    // URL has to be readable while the load is still running.
    EXPECT_EQ(view->image().get(), placeholder.get());
    EXPECT_EQ(wi_imageURL(view.get()), url);
    ASSERT_TRUE(record.waitFor());
    EXPECT_EQ(view->image().get(), record.calls[0].image.get());
    EXPECT_EQ(record.calls[0].url, url);
}

TEST_F(WIImageViewWebCacheTest, ANewLoadCancelsThePreviousOneAndACachedCopyCanStandIn) {
    ViewRecord slow, quick;
    wi_setImageWithURL(view.get(), server.url("/frame0.png"), placeholder, slow.block());
    const base::URL url = server.url("/a.png");
    wi_setImageWithURL(view.get(), url, placeholder, quick.block());
    EXPECT_EQ(wi_imageURL(view.get()), url);
    ASSERT_TRUE(quick.waitFor());
    // Waits for the remaining loads before looking at slow, so that a late call from the replaced
    // load would show up in its list.
    ASSERT_TRUE(witest::loadsOver());
    EXPECT_TRUE(slow.calls.empty());
    ASSERT_EQ(quick.calls.size(), 1u);
    EXPECT_EQ(view->image().get(), quick.calls[0].image.get());

    // With the image on disk only, the variant that shows the cached copy meanwhile reads it at once.
    WIImageCache* cache = WIImageCache::sharedImageCache();
    const std::string key = WIWebImageManager::sharedManager()->cacheKeyForURL(url);
    // The picture must be on disk before memory is cleared, or neither place would hold it and the
    // placeholder would be shown instead.
    ASSERT_TRUE(base::testing::turnUntil([&] { return cache->diskImageExistsWithKey(key); }));
    cache->clearMemory();
    ViewRecord again;
    wi_setImageWithPreviousCachedImageWithURL(view.get(), url, placeholder, 0, nullptr, again.block());
    ASSERT_TRUE(view->image());
    EXPECT_NE(view->image().get(), placeholder.get());
    EXPECT_EQ(view->image()->size(), quick.calls[0].image->size());
    ASSERT_TRUE(again.waitFor());
    EXPECT_TRUE(again.calls[0].image);
}

TEST_F(WIImageViewWebCacheTest, NilURLShowsThePlaceholderAndSaysWhy) {
    ViewRecord record;
    wi_setImageWithURL(view.get(), std::nullopt, placeholder, record.block());
    // Neither the placeholder nor the completion needs a wait: on the main thread
    // wi_dispatchMainAsync runs its block before returning.
    EXPECT_EQ(view->image().get(), placeholder.get());
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0].error.code(), -1);
    EXPECT_EQ(record.calls[0].error.localizedDescription(), "Trying to load a nil url");
    EXPECT_FALSE(record.calls[0].url);
}

TEST_F(WIImageViewWebCacheTest, AvoidAutoSetHandsTheImageToTheCompletionOnly) {
    ViewRecord record;
    wi_setImageWithURL(view.get(), server.url("/a.png"), placeholder, WIWebImageLoadAvoidAutoSetImage, record.block());
    ASSERT_TRUE(record.waitFor());
    ASSERT_TRUE(witest::loadsOver());
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_TRUE(record.calls[0].image);
    EXPECT_EQ(view->image().get(), placeholder.get());
}

TEST_F(WIImageViewWebCacheTest, DelayedPlaceholderAppearsOnlyAfterAFailure) {
    ViewRecord record;
    wi_setImageWithURL(view.get(), server.url("/missing.png"), placeholder, WIWebImageLoadDelayPlaceholder,
                       record.block());
    // The view started without an image, so finding none here shows that the placeholder is held
    // back while the request runs.
    EXPECT_FALSE(view->image());
    ASSERT_TRUE(record.waitFor());
    EXPECT_EQ(record.calls[0].error.code(), 404);
    EXPECT_EQ(view->image().get(), placeholder.get());
}

TEST_F(WIImageViewWebCacheTest, AnimationImagesJoinInArrivalOrder) {
    // Each frame's answer waits until the frame asked for after it has joined: the last asked for arrives first.
    std::vector<std::shared_ptr<base::testing::TestGate>> gates;
    std::vector<base::URL> urls;
    for (int i = 0; i < 3; ++i) {
        gates.push_back(std::make_shared<base::testing::TestGate>());
        const std::string path = "/held" + std::to_string(i) + ".png";
        server.route(path, TestRoute{.body = witest::text(witest::png(6, 4)), .contentType = "image/png",
                                     .dripSize = 16, .holdAfterFirstPiece = gates.back()});
        urls.push_back(server.url(path));
    }
    gates[2]->open();
    wi_setAnimationImagesWithURLs(view.get(), urls);
    for (size_t joined = 1; joined <= 3; ++joined) {
        ASSERT_TRUE(base::testing::turnUntil([&] { return view->animationImages().size() == joined; }));
        EXPECT_TRUE(view->isAnimating()) << joined << " frames";
        // After one frame this opens gates[1], after two gates[0]. The guard skips the third
        // round, where 2 - 3 would wrap around in size_t.
        if (joined < 3) gates[2 - joined]->open();
    }
    for (size_t i = 0; i < 3; ++i) {
        const std::string key = WIWebImageManager::sharedManager()->cacheKeyForURL(urls[2 - i]);
        // All three addresses serve the same picture bytes, so the frames are told apart by
        // identity with the object in the memory cache. Frame 0 must be that of urls[2], frame 2
        // that of urls[0].
        EXPECT_EQ(view->animationImages()[i].get(), WIImageCache::sharedImageCache()->imageFromMemoryCacheForKey(key).get())
            << "frames join in the order their answers came; frame " << i;
    }
}

TEST_F(WIImageViewWebCacheTest, HighlightedImageHasItsOwnSlot) {
    ViewRecord image, highlighted;
    // /frame0.png is delayed, so the two loads overlap. Were they to share a slot, the second
    // would cancel the first and image.waitFor() would fail.
    wi_setImageWithURL(view.get(), server.url("/frame0.png"), image.block());
    wi_setHighlightedImageWithURL(view.get(), server.url("/a.png"), highlighted.block());
    ASSERT_TRUE(highlighted.waitFor());
    ASSERT_TRUE(image.waitFor());
    EXPECT_EQ(view->highlightedImage().get(), highlighted.calls[0].image.get());
    EXPECT_EQ(view->image().get(), image.calls[0].image.get());

    ViewRecord cancelled;
    wi_setHighlightedImageWithURL(view.get(), server.url("/frame1.png"), cancelled.block());
    wi_cancelCurrentHighlightedImageLoad(view.get());
    ASSERT_TRUE(witest::loadsOver());
    EXPECT_TRUE(cancelled.calls.empty());
}

TEST_F(WIImageViewWebCacheTest, ALoadStartedFromACompletionThatRanAtOnceIsKept) {
    // The failure of an address refused at once is handled by loading another into the same view.
    const base::URL missing = server.url("/missing.png");
    ViewRecord failed;
    wi_setImageWithURL(view.get(), missing, placeholder, failed.block());
    // The manager must list the address as failed first; that is what makes the next request for
    // it complete inside the call.
    ASSERT_TRUE(base::testing::turnUntil([&] { return WIWebImageManager::sharedManager()->isFailedURL(missing); }));
    ViewRecord refused, fallback;
    wi_setImageWithURL(view.get(), missing, placeholder, 0, [&](Ref<Picture> image, const base::Error& error,
                                                                 WIImageCacheSource source,
                                                                 const std::optional<base::URL>& url) {
        refused.calls.push_back({image, error, source, url});
        wi_setImageWithURL(view.get(), server.url("/a.png"), placeholder, fallback.block());
    });
    // No wait here: the refusal has to arrive before wi_setImageWithURL returns. The inner load
    // then already fills the slot, and the outer call must cancel its own handle rather than
    // replace the newer one.
    ASSERT_EQ(refused.calls.size(), 1u);
    ASSERT_TRUE(fallback.waitFor());
    EXPECT_EQ(view->image().get(), fallback.calls[0].image.get());
}
