/*
 * Checks button image loading end to end: a local HTTP server hands out PNGs, the tests start
 * loads on a host button, and a ViewRecord collects what each completion receives. A test makes
 * its calls, checks what must already hold, then waits on the record or on loadsOver() before
 * looking at the button's picture again. What separates the cases is when a second call arrives:
 * while a load is running, or from inside a completion.
 */
#include "net/webimage/WIButtonWebCache.h"

#include <gtest/gtest.h>

#include "base/net/testing/TestHTTPServer.h"
#include "net/webimage/testing/WITestImages.h"
#include "net/webimage/testing/WITestLoad.h"

using base::Ref;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;
using host::Picture;
using witest::placeholderPicture;
using witest::ViewRecord;

namespace {

class WIButtonWebCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestRoute route{.body = witest::text(witest::png(6, 4)), .contentType = "image/png"};
        server.route("/a.png", route);
        server.route("/b.png", route);
        // The delay keeps this load running while a test makes its next call, so there is
        // something to cancel or to run alongside.
        route.delay = 0.3;
        server.route("/slow.png", route);
    }
    // Declared first and so destroyed last, after the button and the placeholder.
    TestHTTPServer server;
    Ref<host::Button> button = host::Button::button();
    Ref<Picture> placeholder = placeholderPicture();
};

}  // namespace

TEST_F(WIButtonWebCacheTest, PlaceholderFirstThenTheImage) {
    ViewRecord record;
    const base::URL url = server.url("/a.png");
    wi_setImageWithURL(button.get(), url, host::ControlStateNormal, placeholder, record.block());
    // Looked at before any waiting, so the setter itself must have put the placeholder there.
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), placeholder.get());
    ASSERT_TRUE(record.waitFor());
    // Stops here on a missing image; otherwise a null image and a button without a picture would
    // compare equal below.
    ASSERT_TRUE(record.calls[0].image);
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), record.calls[0].image.get());
    EXPECT_EQ(record.calls[0].url, url);
    EXPECT_FALSE(record.calls[0].error);

    // A highlighted button without a URL of its own reports the normal state's.
    button->setHighlighted(true);
    EXPECT_EQ(wi_currentImageURL(button.get()), url);
    wi_setImageWithURL(button.get(), server.url("/b.png"), host::ControlStateHighlighted);
    // Nothing waits for this load: its URL has to be recorded when the load starts, not when it
    // ends.
    EXPECT_EQ(wi_currentImageURL(button.get()), server.url("/b.png"));
    EXPECT_EQ(wi_imageURLForState(button.get(), host::ControlStateNormal), url);
}

TEST_F(WIButtonWebCacheTest, ASecondLoadCancelsTheFirst) {
    ViewRecord first, second;
    wi_setImageWithURL(button.get(), server.url("/slow.png"), host::ControlStateNormal, first.block());
    wi_setImageWithURL(button.get(), server.url("/a.png"), host::ControlStateNormal, second.block());
    ASSERT_TRUE(second.waitFor());
    // The second load can finish well before the slow one would, so an empty first record means
    // something only after both are over.
    ASSERT_TRUE(witest::loadsOver());
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), second.calls[0].image.get());
}

TEST_F(WIButtonWebCacheTest, ImageAndBackgroundLoadsAreIndependent) {
    ViewRecord image, background;
    // The slow load goes first so that it is still running when the background load starts; if the
    // two shared one slot per state, it would be cancelled and its wait below would fail.
    wi_setImageWithURL(button.get(), server.url("/slow.png"), host::ControlStateNormal, image.block());
    wi_setBackgroundImageWithURL(button.get(), server.url("/a.png"), host::ControlStateNormal, background.block());
    ASSERT_TRUE(image.waitFor());
    ASSERT_TRUE(background.waitFor());
    EXPECT_TRUE(button->imageForState(host::ControlStateNormal));
    EXPECT_TRUE(button->backgroundImageForState(host::ControlStateNormal));
    // Still the image's address, although the background load for the same state started later.
    EXPECT_EQ(wi_imageURLForState(button.get(), host::ControlStateNormal), server.url("/slow.png"));
}

TEST_F(WIButtonWebCacheTest, NilURLKeepsThePlaceholderAndSaysWhy) {
    ViewRecord record;
    // Both calls share one record, so a late delivery from this load would show up as a second
    // entry.
    wi_setImageWithURL(button.get(), server.url("/a.png"), host::ControlStateNormal, placeholder, record.block());
    wi_setImageWithURL(button.get(), std::nullopt, host::ControlStateNormal, placeholder, record.block());
    // Checked without waiting: the error must arrive before the setter returns, and the load
    // before it must not have delivered.
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0].error.domain(), WIWebImageErrorDomain);
    EXPECT_EQ(record.calls[0].error.code(), -1);
    EXPECT_EQ(record.calls[0].error.localizedDescription(), "Trying to load a nil url");
    EXPECT_FALSE(record.calls[0].url);
    // The first call recorded an address for this state; the call without one has to clear it.
    EXPECT_FALSE(wi_imageURLForState(button.get(), host::ControlStateNormal));
    ASSERT_TRUE(witest::loadsOver());
    EXPECT_EQ(record.calls.size(), 1u) << "the load before was cancelled";
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), placeholder.get());
}

TEST_F(WIButtonWebCacheTest, ALoadStartedFromACompletionThatRanAtOnceIsKept) {
    // A cached image completes the load before its setter returns; its completion starts the state's
    // next load, which must not be cancelled by the setter storing the load that just ended. With a
    // refresh asked for, that load's own download, still to come, must not cover the next image either.
    TestRoute fresh{.body = witest::text(witest::png(3, 3)), .contentType = "image/png", .delay = 0.3};
    server.route("/cached.png", fresh);
    const base::URL cached = server.url("/cached.png");
    // Stored in memory only, because a memory hit is answered on the calling thread, while a disk
    // hit comes back through the main queue, after the setter has returned.
    WIImageCache::sharedImageCache()->storeImage(placeholderPicture(), false, nullptr, cached.absoluteString(), false);
    ViewRecord first, next;
    wi_setImageWithURL(button.get(), cached, host::ControlStateNormal, placeholder, WIWebImageLoadRefreshCached,
                       [&](Ref<Picture> image, const base::Error& error, WIImageCacheSource source,
                           const std::optional<base::URL>& url) {
                           // Recorded before the size is tested, so the first delivery sees 1 and
                           // starts the next load; a stray refresh would make it 2, start nothing
                           // more and fail the count at the end.
                           first.calls.push_back({image, error, source, url});
                           if (first.calls.size() == 1)
                               wi_setImageWithURL(button.get(), server.url("/a.png"), host::ControlStateNormal,
                                                  next.block());
                       });
    // No wait comes before this: it confirms that the completion ran inside the setter, without
    // which the test would not reach the case it is about.
    ASSERT_EQ(first.calls.size(), 1u);
    ASSERT_TRUE(next.waitFor());
    // The refresh is delayed by 0.3 and may outlast the next load, so the final checks wait until
    // it has had its chance to deliver.
    ASSERT_TRUE(witest::loadsOver());
    EXPECT_EQ(first.calls.size(), 1u) << "the refresh of a load that was replaced delivers nothing";
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), next.calls[0].image.get());
}
