/*
 * Checks the image transformer in both directions, through the registry as its users reach it,
 * with small bitmaps built in memory and a local HTTP server for images by address. The download
 * cache and the frames budget belong to the process, so what one test leaves in them is seen by
 * the next. Downloads are driven either by a prefetch, with the main queue turned until its
 * completion has run, or by a separate thread, since the main thread only finds what is already
 * cached.
 */
#include "abtest/TLImageValueTransformer.h"

#include <gtest/gtest.h>

#include <thread>

#include <cmath>

#include "base/thread/testing/TurnUntil.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/text/Base64.h"
#include "base/text/Log.h"
#include "host/Image.h"
#include "host/Picture.h"

namespace {

// Each pixel is (red, 255, 255, 255): the buffer starts filled with 255 and only every fourth byte
// is replaced. The red value thus marks a bitmap, and a test can recognise it by its first byte.
base::Ref<host::Image> bitmap(int width, int height, uint8_t red) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red;
    return host::Image::imageWithPixels(width, height, std::move(rgba), host::ImageAlphaInfo::Last);
}

std::string pngBase64(int width, int height, uint8_t red) { return base::base64Encode(bitmap(width, height, red)->PNGRepresentation()); }

// Looked up by name, so a missing registration fails these tests too.
TLValueTransformer* transformer() {
    return TLValueTransformer::valueTransformerForName("TLUIImageToNSDictionaryValueTransformer");
}

}  // namespace

TEST(TLImageValueTransformer, PictureBecomesFramesOfPNG) {
    ASSERT_EQ(TLValueTransformer::valueTransformerForType("UIImage"), transformer());
    // Four by two pixels at scale 2 make a size of 2 x 1 points, which is what "size" must report
    // below; the PNG inside the frame keeps the full 4 pixels of width.
    auto picture = host::Picture::pictureWithImage(bitmap(4, 2, 10), 2);
    auto json = transformer()->transformedValue(base::Value(picture));
    EXPECT_EQ(json.asDictionary().size(), 8u);
    EXPECT_EQ(json["size"], base::Value::dictionary({{"Width", 2.0f}, {"Height", 1.0f}}));
    EXPECT_EQ(json["imageOrientation"], base::Value(0));
    EXPECT_EQ(json["capInsets"], base::Value::dictionary({{"top", 0.0f}, {"left", 0.0f}, {"bottom", 0.0f}, {"right", 0.0f}}));
    ASSERT_EQ(json["images"].asArray().size(), 1u);
    const base::Value& frame = json["images"][0];
    EXPECT_EQ(frame["scale"], base::Value(2.0f));
    EXPECT_EQ(frame["mime_type"], base::Value("image/png"));
    auto decoded = host::Image::imageWithData(*base::base64Decode(frame["data"].asString()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 4);
    // A value that holds no picture becomes null.
    EXPECT_TRUE(transformer()->transformedValue(base::Value("x")).isNull());
}

TEST(TLImageValueTransformer, FramesReadBack) {
    // Of these four frames only the first two give a picture: the third has null data and the last
    // has bytes that are no image. Both are skipped without spoiling the animation, so two frames
    // remain.
    auto two = base::Value::dictionary(
        {{"duration", 0.5},
         {"images", base::Value::array({base::Value::dictionary({{"scale", 2.0f}, {"data", pngBase64(2, 2, 1)}}),
                                        base::Value::dictionary({{"scale", 1.0f}, {"data", pngBase64(2, 2, 2)}}),
                                        base::Value::dictionary({{"scale", 1.0f}, {"data", nullptr}}),
                                        base::Value::dictionary({{"data", "bm90IGFuIGltYWdl"}})})}});
    auto animated = transformer()->reverseTransformedValue(two).objectAs<host::Picture>();
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), 2u);
    EXPECT_DOUBLE_EQ(animated->duration(), 0.5);
    EXPECT_FLOAT_EQ(animated->images()[0]->scale(), 1.0f);  // scales above 1 are read as 1

    auto one = base::Value::dictionary({{"images", base::Value::array({base::Value::dictionary({{"scale", 1.0f}, {"data", pngBase64(3, 1, 9)}})})}});
    auto still = transformer()->reverseTransformedValue(one).objectAs<host::Picture>();
    ASSERT_TRUE(still);
    // One frame reads as a still picture, not as an animation of one.
    EXPECT_FALSE(still->isAnimated());
    EXPECT_EQ(still->bitmap()->width(), 3);

    // A dictionary without frames and a value that is no dictionary both read as null.
    EXPECT_TRUE(transformer()->reverseTransformedValue(base::Value::dictionary({{"images", base::Value::array()}})).isNull());
    EXPECT_TRUE(transformer()->reverseTransformedValue(base::Value(1)).isNull());
}

// A few bytes of a frame can stand for a great many pixels (a small compressed picture, or one redrawn to a large
// size): the frames of one value hold at most the budget together, and a value past it reads as no image.
TEST(TLImageValueTransformer, FramesPastTheirBudgetTogetherReadAsNoImage) {
    // Room for exactly three 8 x 8 frames of 4 bytes a pixel: 768 bytes.
    TLSetImageValueFramesBudgetForTesting(3 * 8 * 8 * 4);
    // The budget is shared by the whole process, so the destructor puts it back even when an
    // ASSERT leaves the test early.
    struct Restore {
        ~Restore() { TLSetImageValueFramesBudgetForTesting(TLImageValueFramesBudget); }
    } restore;
    auto frames = [](size_t count) {
        base::Value::Array images;
        // The frames carry the same text, yet each is decoded into a bitmap of its own and so
        // counts in full.
        for (size_t i = 0; i < count; ++i) images.push_back(base::Value::dictionary({{"scale", 1.0f}, {"data", pngBase64(8, 8, 5)}}));
        return base::Value::dictionary({{"duration", 1.0}, {"images", base::Value(std::move(images))}});
    };
    auto three = transformer()->reverseTransformedValue(frames(3)).objectAs<host::Picture>();
    ASSERT_TRUE(three);
    EXPECT_EQ(three->images().size(), 3u);
    // Four frames need 1024 bytes. The value is refused as a whole, not cut down to the three
    // frames that would fit.
    EXPECT_TRUE(transformer()->reverseTransformedValue(frames(4)).isNull());
}

// The steps build on one another: the address must be unknown at first, then fetched once, and the
// later readings must come from the cache. The request counts prove it.
TEST(TLImageValueTransformer, ImagesByAddressAreDownloadedOnceAndRedrawn) {
    base::testing::TestHTTPServer server;
    const auto png = bitmap(4, 4, 7)->PNGRepresentation();
    server.route("/pic.png", {.body = std::string(png.begin(), png.end()), .contentType = "image/png"});
    // Answers with status 200, so it is the decoding that fails and not the request.
    server.route("/broken.png", {.status = 200, .body = "no image"});
    const std::string address = server.url("/pic.png").absoluteString();
    auto withURL = [](const std::string& url, base::Value dimensions = {}, float scale = 1) {
        auto frame = base::Value::dictionary({{"scale", scale}, {"url", url}});
        if (!dimensions.isNull()) frame.set("dimensions", dimensions);
        return base::Value::dictionary({{"images", base::Value::array({frame})}});
    };
    // The main thread never waits for a download: it finds only what was fetched before.
    EXPECT_TRUE(transformer()->reverseTransformedValue(withURL(address)).isNull());
    EXPECT_EQ(server.requests().size(), 0u);
    std::vector<std::string> missing;
    // The frame sits in a dictionary inside an array, which also checks that addresses are found
    // in nested values.
    EXPECT_TRUE(TLDownloadedImages(base::Value::array({withURL(address)}), &missing).empty());
    EXPECT_EQ(missing, std::vector<std::string>{address});
    bool fetched = false;
    TLPrefetchImages({address}, [&] { fetched = true; });
    // The completion is delivered on the main queue, which this thread has to turn for the flag to
    // be set.
    ASSERT_TRUE(base::testing::turnUntil([&] { return fetched; }));
    missing.clear();
    EXPECT_EQ(TLDownloadedImages(withURL(address), &missing).size(), 1u);
    EXPECT_TRUE(missing.empty());
    auto first = transformer()->reverseTransformedValue(withURL(address)).objectAs<host::Picture>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bitmap()->width(), 4);
    // The frame's own scale holds for a picture fetched ahead.
    auto halved = transformer()->reverseTransformedValue(withURL(address, {}, 0.5f)).objectAs<host::Picture>();
    ASSERT_TRUE(halved);
    EXPECT_FLOAT_EQ(halved->scale(), 0.5f);
    // Four pixels at scale 0.5 are 8 points.
    EXPECT_EQ(halved->size().width, 8);
    // Asking for scale 0.5 must not have changed the cached picture: the next reading at scale 1
    // still gets 1.
    EXPECT_FLOAT_EQ(transformer()->reverseTransformedValue(withURL(address)).objectAs<host::Picture>()->scale(), 1.0f);
    auto resized = transformer()
                       ->reverseTransformedValue(withURL(address, base::Value::dictionary({{"Width", 2}, {"Height", 1}})))
                       .objectAs<host::Picture>();
    ASSERT_TRUE(resized);
    // Redrawn from 4 x 4 to 2 x 1 pixels. The first byte is still the red value 7, as
    // nearest-neighbour copying takes whole source pixels and mixes none.
    EXPECT_EQ(resized->bitmap()->width(), 2);
    EXPECT_EQ(resized->bitmap()->height(), 1);
    EXPECT_EQ(resized->bitmap()->pixels()[0], 7);
    EXPECT_EQ(server.requests().size(), 1u);  // the second use came from the cache
    // Sizes beyond what an image may be are refused before anything is allocated.
    for (double side : {30000.0, 1e39, -5.0, std::nan("")}) {
        // A fresh capture for each size, so exactly one message must come from each refusal.
        base::LogCapture log;
        EXPECT_TRUE(transformer()
                        ->reverseTransformedValue(withURL(address, base::Value::dictionary({{"Width", side}, {"Height", 2}})))
                        .isNull())
            << side;
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find("beyond the largest image"), std::string::npos);
    }

    // Bytes that are no image leave nothing behind, so the next use asks again.
    const std::string broken = server.url("/broken.png").absoluteString();
    // Run on a worker because only there does a miss go to the network; on the main thread these
    // readings would be null without any request.
    std::thread worker([&] {
        EXPECT_TRUE(transformer()->reverseTransformedValue(withURL(broken)).isNull());
        EXPECT_TRUE(transformer()->reverseTransformedValue(withURL(broken)).isNull());
        // Only web addresses are fetched.
        EXPECT_TRUE(transformer()->reverseTransformedValue(withURL("file:///etc/hostname")).isNull());
    });
    worker.join();
    // One request for the good picture and two for the broken one, which is not cached. The file
    // address adds none.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(TLImageValueTransformer, CapInsetsAndResizingModeBothWays) {
    auto insets = [](float top, float left, float bottom, float right) {
        return base::Value::dictionary({{"top", top}, {"left", left}, {"bottom", bottom}, {"right", right}});
    };
    // A null capInsets or resizingMode stands for a key left out of the dictionary. The mode is
    // what the picture must report afterwards, and that is Tile for a picture that was not made
    // resizable.
    struct Case {
        base::Value capInsets, resizingMode;
        bool resizable;
        host::ImageResizingMode mode;
    };
    // In order: mode 1 stretches; no mode tiles; an unknown mode, 5, tiles as well; insets of
    // zero, absent insets and insets with only one side given leave the picture plain, so their
    // mode of 1 has no effect.
    const Case cases[] = {
        {insets(1, 2, 3, 4), base::Value(1), true, host::ImageResizingMode::Stretch},
        {insets(1, 0, 0, 0), base::Value(), true, host::ImageResizingMode::Tile},
        {insets(1, 0, 0, 0), base::Value(5), true, host::ImageResizingMode::Tile},
        {insets(0, 0, 0, 0), base::Value(1), false, host::ImageResizingMode::Tile},
        {base::Value(), base::Value(1), false, host::ImageResizingMode::Tile},
        {base::Value::dictionary({{"top", 3.0f}}), base::Value(1), false, host::ImageResizingMode::Tile},
    };
    for (const Case& c : cases) {
        auto dictionary = base::Value::dictionary(
            {{"images", base::Value::array({base::Value::dictionary({{"scale", 1.0f}, {"data", pngBase64(8, 8, 3)}})})}});
        if (!c.capInsets.isNull()) dictionary.set("capInsets", c.capInsets);
        if (!c.resizingMode.isNull()) dictionary.set("resizingMode", c.resizingMode);
        auto picture = transformer()->reverseTransformedValue(dictionary).objectAs<host::Picture>();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->isResizable(), c.resizable) << dictionary.description();
        EXPECT_EQ(picture->resizingMode(), c.mode);
        // What was applied is what is reported.
        auto reported = transformer()->transformedValue(base::Value(picture));
        EXPECT_EQ(reported["resizingMode"], base::Value(int(c.mode)));
        // Compared only when insets were applied: for absent or partial insets the transformer
        // reports four sides, which would not equal the input.
        if (c.resizable) {
            EXPECT_EQ(reported["capInsets"], c.capInsets);
        }
    }
    // Two frames with insets: an animation that is resizable.
    auto frame = base::Value::dictionary({{"scale", 1.0f}, {"data", pngBase64(8, 8, 3)}});
    auto animated = transformer()
                        ->reverseTransformedValue(base::Value::dictionary(
                            {{"images", base::Value::array({frame, frame})}, {"duration", 0.5}, {"capInsets", insets(2, 2, 2, 2)}}))
                        .objectAs<host::Picture>();
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), 2u);
    EXPECT_TRUE(animated->isResizable());
}
