/*
 * Checks which notification and survey objects are accepted, how picture addresses are rewritten,
 * and how a picture is fetched, bounded and abandoned. The rule tests change one part of a valid
 * object at a time, so that a refusal can be put down to that part. The download tests serve bytes
 * from the fixture's peer and count its requests, which tells a kept picture from one fetched
 * again. Where a download must be caught under way, a gate holds the body after its first piece;
 * the test waits for the request to be counted before it acts.
 */
#include "analytics/TLNotification.h"

#include <gtest/gtest.h>

#include "analytics/TLImageDownload.h"
#include "analytics/TLSurvey.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/value/JSONSerialization.h"
#include "base/text/Log.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/PropertyListSerialization.h"
#include "host/Image.h"
#include "net/webimage/WIWebImageDownloader.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using tallytest::TallyTest;
using base::Value;

// A one-pixel picture's PNG bytes.
base::Data pixelPNG() { return host::Image::imageWithPixels(1, 1, {200, 40, 40, 255}, host::ImageAlphaInfo::None)->PNGRepresentation(); }

Value json(std::string_view text) { return base::JSONSerialization::JSONObjectWithData(text); }

// The base object passes the rules as it stands. Changes are applied in order on top of it, so a
// case names just the field it is about.
Value notification(std::initializer_list<std::pair<const std::string, Value>> changes) {
    Value object = json(R"({"id": 1, "message_id": 2, "type": "mini", "title": "T", "body": "B", "cta": "Go"})");
    for (const auto& [key, value] : changes) {
        // Removing a key needs a marker of its own because a null Value is itself an input under
        // test: "cta_url" set to null stays in the object.
        if (value.isString() && value.asString() == "<absent>") {
            object.remove(key);
        } else {
            object.set(key, value);
        }
    }
    return object;
}

TEST_F(TallyTest, NotificationRules) {
    struct Case {
        const char* name;
        Value object;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"plain mini", notification({}), true},
        {"id 0", notification({{"id", 0}}), false},
        {"id as text", notification({{"id", "1"}}), false},
        {"message id 0", notification({{"message_id", 0}}), false},
        {"no type", notification({{"type", "<absent>"}}), false},
        {"unknown type", notification({{"type", "banner"}}), false},
        {"empty title", notification({{"title", ""}}), false},
        {"empty body", notification({{"body", ""}}), false},
        {"no cta", notification({{"cta", "<absent>"}}), false},
        {"cta url null", notification({{"cta_url", Value()}}), true},
        {"cta url empty", notification({{"cta_url", ""}}), false},
        {"cta url bad", notification({{"cta_url", "http://a b"}}), false},
        {"cta url number", notification({{"cta_url", 5}}), false},
        {"image url null", notification({{"image_url", Value()}}), true},
        {"image url with a blank", notification({{"image_url", "http://h/a b.png"}}), true},
        {"image url number", notification({{"image_url", 3}}), false},
        {"takeover", notification({{"type", "takeover"}}), true},
        {"not an object", Value::array({1}), false},
    };
    for (const auto& c : cases) {
        // EXPECT, unlike ASSERT, lets the loop go on after a mismatch, and the name tells which
        // row failed.
        EXPECT_EQ(static_cast<bool>(TLNotification::notificationWithJSONObject(c.object)), c.accepted) << c.name;
    }
    auto plain = TLNotification::notificationWithJSONObject(notification({{"cta_url", "https://x.test/go"}}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ID(), 1u);
    EXPECT_EQ(plain->messageID(), 2u);
    EXPECT_EQ(plain->callToAction(), "Go");
    EXPECT_EQ(plain->callToActionURL()->absoluteString(), "https://x.test/go");
    EXPECT_FALSE(plain->imageURL());
}

TEST_F(TallyTest, TakeoverImagesAreDoubleResolution) {
    struct Case {
        const char* type;
        const char* url;
        const char* expected;
    };
    for (const Case c : {Case{"takeover", "https://cdn.test:8443/img/pic.png?v=2#f", "https://cdn.test:8443/img/pic@2x.png"},
                         Case{"takeover", "https://cdn.test/img/pic", "https://cdn.test/img/pic@2x"},
                         Case{"mini", "https://cdn.test/img/pic.png", "https://cdn.test/img/pic.png"},
                         Case{"mini", "https://cdn.test/a b.png", "https://cdn.test/a%20b.png"},
                         // Escaped characters of the name stay escaped, so the address names the same file.
                         Case{"mini", "https://cdn.test/img/what%3F%23.png", "https://cdn.test/img/what%3F%23.png"},
                         Case{"takeover", "https://cdn.test/100%25.png", "https://cdn.test/100%25@2x.png"},
                         Case{"takeover", "https://cdn.test", "https://cdn.test/@2x"},
                         Case{"mini", "http://[::1]:8080/pic.png", "http://[::1]:8080/pic.png"}}) {
        auto n = TLNotification::notificationWithJSONObject(notification({{"type", c.type}, {"image_url", c.url}}));
        ASSERT_TRUE(n) << c.url;
        ASSERT_TRUE(n->imageURL()) << c.url;
        EXPECT_EQ(n->imageURL()->absoluteString(), c.expected);
    }
}

TEST_F(TallyTest, LandscapeOnlyApplicationRefusesTakeovers) {
    const Value info = Value::dictionary(
        {{"UISupportedInterfaceOrientations", Value::array({"UIInterfaceOrientationLandscapeLeft"})}});
    // The property list is on disk before the main bundle is pointed at its directory, so the
    // bundle finds it whenever it reads it.
    base::FileManager::createDirectory(home / "landscape", true);
    base::FileManager::writeAtomically(home / "landscape" / "Info.plist",
                                       base::PropertyListSerialization::dataWithPropertyList(info, base::PropertyListFormat::XML));
    base::Bundle::setMainBundlePath(home / "landscape");
    // NotificationRules accepts this same object, so the refusal here comes from the bundle's
    // orientations and not from a field.
    EXPECT_FALSE(TLNotification::notificationWithJSONObject(notification({{"type", "takeover"}})));
    EXPECT_TRUE(TLNotification::notificationWithJSONObject(notification({{"type", "mini"}})));
}

TEST_F(TallyTest, NotificationImageIsFetchedOnceAndRetriedAfterFailure) {
    const base::Data png = pixelPNG();
    peer.route("/pic.png", {.status = 200, .body = std::string(png.begin(), png.end()), .contentType = "image/png"});
    auto ok = TLNotification::notificationWithJSONObject(notification({{"image_url", peer.url("/pic.png").absoluteString()}}));
    ASSERT_TRUE(ok);
    // This call fetches the picture and the next one gets the kept bytes, hence a single request
    // for two calls.
    EXPECT_EQ(ok->image(), png);
    EXPECT_TRUE(ok->image());
    EXPECT_EQ(peer.requestCount("/pic.png"), 1u);

    peer.route("/gone.png", {.body = std::string(20, 'x'), .closeAfter = 0});
    auto failing = TLNotification::notificationWithJSONObject(notification({{"image_url", peer.url("/gone.png").absoluteString()}}));
    ASSERT_TRUE(failing);
    EXPECT_FALSE(failing->image());
    // A failure is not remembered: the second call asks the peer again, which makes the count 2.
    EXPECT_FALSE(failing->image());
    EXPECT_EQ(peer.requestCount("/gone.png"), 2u);

    peer.route("/missing.png", {.status = 404, .body = "not here"});
    auto missing = TLNotification::notificationWithJSONObject(notification({{"image_url", peer.url("/missing.png").absoluteString()}}));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->image());

    // Bytes that are no picture are not kept either.
    peer.route("/text.png", {.body = "PNGDATA", .contentType = "image/png"});
    // The reply claims to be image/png, so it is the bytes, not the content type, that decide.
    auto text = TLNotification::notificationWithJSONObject(notification({{"image_url", peer.url("/text.png").absoluteString()}}));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->image());
}

// Addresses come from outside: a body too large, announced or not, and a server that stalls are given up.
TEST_F(TallyTest, PictureDownloadsAreBoundedInBytesAndTime) {
    const base::Data png = pixelPNG();
    const std::string body(png.begin(), png.end());
    peer.route("/small.png", {.body = body, .contentType = "image/png"});
    // The 4096 extra bytes alone exceed the limit of 1024, however small the picture is. The body
    // still starts with a valid picture, so its size is the reason for the refusal.
    peer.route("/announced.png", {.body = body + std::string(4096, '\0'), .contentType = "image/png"});
    // A chunked reply carries no length in its headers, so the excess can only be noticed while
    // the body arrives.
    peer.route("/chunked.png", {.body = body + std::string(4096, '\0'), .contentType = "image/png", .chunked = true});
    auto held = std::make_shared<base::testing::TestGate>();  // never opened: the body stops after a piece
    peer.route("/stalled.png", {.body = body, .contentType = "image/png", .dripSize = 16, .holdAfterFirstPiece = held});

    EXPECT_EQ(tl_downloadImageData(peer.url("/small.png"), 1024), png);
    for (const char* path : {"/announced.png", "/chunked.png"}) {
        // A fresh capture for each path keeps the count at one message per download.
        base::LogCapture log;
        EXPECT_FALSE(tl_downloadImageData(peer.url(path), 1024)) << path;
        ASSERT_EQ(log.messages().size(), 1u) << path;
        EXPECT_NE(log.messages()[0].find("larger than the limit"), std::string::npos);
    }
    base::LogCapture log;
    // The body is the one that passed as /small.png, so the size limit cannot end this download.
    // It stops after 16 bytes behind a closed gate, which leaves the limit of 0.5 seconds.
    EXPECT_FALSE(tl_downloadImageData(peer.url("/stalled.png"), 1024, 0.5));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("took too long"), std::string::npos);
}

// Giving up takes only our own place off the shared download: a load that joined it still gets the picture.
TEST_F(TallyTest, GivingUpOnAPictureLeavesItsDownloadToOthersWaitingOnIt) {
    const base::Data png = pixelPNG();
    auto held = std::make_shared<base::testing::TestGate>();
    peer.route("/shared.png", {.body = std::string(png.begin(), png.end()), .contentType = "image/png", .dripSize = 16,
                               .holdAfterFirstPiece = held});
    const base::URL url = peer.url("/shared.png");

    // Starts out non-empty so that the later check proves the download returned nothing, rather
    // than that the variable was never assigned.
    std::optional<base::Data> ours = base::Data{1};
    // The call blocks until it has a result or gives up, so it runs on a thread of its own while
    // this one starts the second load.
    std::thread analytics([&] { ours = tl_downloadImageData(url, 1024, 1.5); });
    // The second load can only join a download that exists, so it waits until the peer has seen
    // the first request.
    ASSERT_TRUE(base::testing::turnUntil([&] { return peer.requestCount("/shared.png") == 1; }));
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::string> other;  // what the joining load heard: the bytes, or the error
    const auto joined = WIWebImageDownloader::sharedDownloader()->downloadImageWithURL(
        url, 0, nullptr, [&](base::Ref<host::Picture>, const base::Data* data, const base::Error& error, bool finished) {
            if (!finished) return;
            // The answer may come on another thread than the one waiting below, so the lock guards
            // the string they share.
            std::lock_guard lock(mutex);
            other = data && !error ? std::string(data->begin(), data->end()) : "error " + std::to_string(error.code());
            answered.notify_all();
        });
    ASSERT_FALSE(joined) << "the second load joins the download under way";
    // The gate is still closed, so the thread ends by running out of its 1.5 seconds.
    analytics.join();
    EXPECT_FALSE(ours);

    // Opened only after the first caller has left: the remaining bytes arrive for the joined load
    // alone.
    held->open();
    std::unique_lock lock(mutex);
    // The predicate also covers an answer that came before the wait began, whose notification
    // would otherwise be missed.
    ASSERT_TRUE(answered.wait_for(lock, base::testing::kHang, [&] { return other.has_value(); }));
    EXPECT_EQ(*other, std::string(png.begin(), png.end()));
    // Still one request: the download went on and was not started again for the second load.
    EXPECT_EQ(peer.requestCount("/shared.png"), 1u);
}

// The process on its way out cancels the instance's requests so that its queue reaches the archive: a picture the
// queue waits for is one of them (the downloader alone would hold the queue 15 s), and no later one is fetched.
TEST_F(TallyTest, CancelledRequestsEndAPictureDownloadTheQueueWaitsFor) {
    const base::Data png = pixelPNG();
    auto held = std::make_shared<base::testing::TestGate>();
    peer.route("/slow.png", {.body = std::string(png.begin(), png.end()), .contentType = "image/png", .dripSize = 16,
                             .holdAfterFirstPiece = held});
    peer.route("/later.png", {.body = std::string(png.begin(), png.end()), .contentType = "image/png"});
    auto tally = makeTally();
    auto slow = TLNotification::notificationWithJSONObject(notification({{"image_url", peer.url("/slow.png").absoluteString()}}));
    auto later = TLNotification::notificationWithJSONObject(notification({{"image_url", peer.url("/later.png").absoluteString()}}));
    ASSERT_TRUE(slow && later);
    // Both notifications go into one block, so the later one is not reached before the wait for
    // the slow picture has ended.
    tally->serialQueue()->async([tally, slow, later] {
        tally->showNotificationWithObject(slow);
        tally->showNotificationWithObject(later);
    });
    ASSERT_TRUE(base::testing::turnUntil([&] { return peer.requestCount("/slow.png") == 1; }));
    std::atomic<bool> reached = false;
    // The queue is serial, so this marker runs only once the block before it has returned. Seeing
    // it set proves that both notifications have been dealt with.
    tally->serialQueue()->async([&reached] { reached = true; });
    tally->cancelRequests();
    EXPECT_TRUE(base::testing::turnUntil([&] { return reached.load(); }));
    // By now the later notification has had its turn, so a count of 0 means its fetch was refused
    // and not merely still to come.
    EXPECT_EQ(peer.requestCount("/later.png"), 0u);
    // The gate stays closed until the checks are done, so the slow picture cannot have completed
    // and freed the queue by itself.
    held->open();
}

TEST(TLSurvey, Rules) {
    // The choices mix text and a number on purpose: the end of the test expects the 2 to come back
    // as a number.
    constexpr const char* question = R"({"id": 5, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": ["a", 2]}})";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Builds the JSON text of a survey with its parts pasted in unquoted, so a case can put a
    // wrong kind of value in their place. The defaults are valid.
    auto survey = [](std::string questions, std::string id = "1", std::string collections = R"([{"id": 10}])") {
        return R"({"id": )" + id + R"(, "name": "S", "collections": )" + collections + R"(, "questions": )" + questions + "}";
    };
    // A bad question is dropped rather than spoiling the survey: with one good question of two it
    // is accepted, and it is refused when none is left. A lone question object in place of the
    // array also counts as no questions.
    const std::vector<Case> cases = {
        {"valid", survey(std::string("[") + question + "]"), true},
        {"id 0", survey(std::string("[") + question + "]", "0"), false},
        {"no collections", survey(std::string("[") + question + "]", "1", "[]"), false},
        {"collection id 0", survey(std::string("[") + question + "]", "1", R"([{"id": 0}])"), false},
        {"questions not an array", survey(question), false},
        {"unknown question type", survey(R"([{"id": 5, "type": "rating", "prompt": "p", "extra_data": {}}])"), false},
        {"empty choices", survey(R"([{"id": 5, "type": "multiple_choice", "prompt": "p", "extra_data": {"$choices": []}}])"), false},
        {"missing choices", survey(R"([{"id": 5, "type": "multiple_choice", "prompt": "p", "extra_data": {}}])"), false},
        {"no extra data", survey(R"([{"id": 5, "type": "text", "prompt": "p"}])"), false},
        {"empty prompt", survey(R"([{"id": 5, "type": "text", "prompt": "", "extra_data": {}}])"), false},
        {"question id 0", survey(R"([{"id": 0, "type": "text", "prompt": "p", "extra_data": {}}])"), false},
        {"one good question of two", survey(R"([{"id": 0, "type": "text", "prompt": "p", "extra_data": {}},
                                                {"id": 6, "type": "text", "prompt": "p", "extra_data": {}}])"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<bool>(TLSurvey::surveyWithJSONObject(json(c.text))), c.accepted) << c.name;
    }
    auto s = TLSurvey::surveyWithJSONObject(json(survey(std::string("[") + question + "]")));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->description(), "S, (ID:1, collection:10 questions:1)");
    // The cast succeeds only if the factory chose the class that belongs to "multiple_choice".
    auto* choice = dynamic_cast<TLSurveyMultipleChoiceQuestion*>(s->questions()[0].get());
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->choices(), (Value::Array{"a", 2}));
    EXPECT_EQ(choice->type(), "multiple_choice");
}

}  // namespace
