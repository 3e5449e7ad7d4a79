/*
 * Checks type detection, GIF timing, EXIF orientation, key scales, forced decoding and
 * fill-and-crop scaling against small images. Most inputs are encoded by the witest helpers and go
 * through wi_imageWithData first, so a failure there shows up in several tests at once. The
 * scaling test builds its pixels by hand to know the colour of each column. Tables of cases hold
 * the limits, and the tests share no state.
 */
#include "net/webimage/WIImageDecoding.h"

#include <gtest/gtest.h>

// The two failing RIFF rows cover both conditions: the first has 10 bytes, under the 12 needed,
// and the second has 12 but another form name. In new rows, a zero byte would cut the string
// short, and a hex digit right after an escape would be read as part of it.
TEST(WIImageDecoding, ContentTypeFromFirstByte) {
    struct Case {
        std::string bytes;
        std::optional<std::string> type;
    } cases[] = {
        {"\xFF\xD8", "image/jpeg"},
        {"\x89PNG", "image/png"},
        {"GIF89a", "image/gif"},
        {"II*", "image/tiff"},
        {"MM", "image/tiff"},
        {"RIFF\x01\x02\x03\x04WEBP", "image/webp"},
        {"RIFF\x01\x02\x03\x04WE", std::nullopt},
        {"RIFF\x01\x02\x03\x04WAVE", std::nullopt},
        {"hello", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(wi_contentTypeForImageData(data), c.type) << c.bytes;
    }
}

#include "host/DeviceProfile.h"
#include "net/webimage/testing/WITestImages.h"

using base::Ref;
using host::Picture;

// The expected duration is the sum of the delays after short ones are replaced: for {0, 5} the 0
// becomes 0.1 and the 5 stays 0.05, giving 0.15.
TEST(WIImageDecoding, GifFrameDurations) {
    struct Case {
        std::vector<int> delays;  // hundredths; -1 for no control block
        double duration;
    } cases[] = {
        {{-1, -1, -1}, 0.3},  // no times at all: 0.1 s a frame
        {{1, 1}, 0.2},        // 0.01 s is too short and becomes 0.1
        {{2, 2}, 0.04},       // 0.02 s is kept
        {{0, 5}, 0.15},
    };
    for (const auto& c : cases) {
        const auto image = wi_imageWithData(witest::gif(4, 3, c.delays));
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->isAnimated());
        EXPECT_EQ(image->images().size(), c.delays.size());
        // The delays are floats added up in a double, so three times 0.1f is not exactly 0.3 and
        // needs the tolerance.
        EXPECT_NEAR(image->duration(), c.duration, 1e-6);
        EXPECT_EQ(image->images()[1]->bitmap()->pixels()[1], 255) << "second frame is green";
    }
    // One frame gives a still picture even though it carries a delay.
    const auto still = wi_imageWithData(witest::gif(4, 3, {5}));
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->isAnimated());
}

TEST(WIImageDecoding, JpegExifOrientation) {
    const auto turned = wi_imageWithData(witest::jpeg(8, 4, 6));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->orientation(), host::ImageOrientation::Right);
    // Orientation 6 is a quarter turn, so the stored 8 × 4 is reported as 4 × 8.
    EXPECT_EQ(turned->size(), (host::Size{4, 8}));
    EXPECT_EQ(wi_imageWithData(witest::jpeg(8, 4))->orientation(), host::ImageOrientation::Up);
    // 9 lies just past the EXIF range of 1 to 8.
    EXPECT_EQ(wi_exifOrientationToiOSOrientation(9), host::ImageOrientation::Up);
    EXPECT_EQ(wi_exifOrientationToiOSOrientation(8), host::ImageOrientation::Left);
    EXPECT_FALSE(wi_imageWithData(std::span<const uint8_t>()));
    // The first byte names no type, so this null comes from the decoder, whereas the empty span
    // above is turned away before any decoding.
    const std::string garbage = "not an image at all";
    EXPECT_FALSE(wi_imageWithData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size())));
}

TEST(WIImageDecoding, ScaleFromKey) {
    const auto image = wi_imageWithData(witest::png(4, 4));
    struct Case {
        std::string key;
        float scale;
    } cases[] = {
        {"http://a/b@2x.png", 2}, {"http://a/b@3x.png", 3}, {"a@2x.@3x.png", 3},
        {"@2x.png", 1},  // 7 characters: too short
        {"http://a/b2x.png", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(WIImageWithScaleFromKey(c.key, image)->scale(), c.scale) << c.key;
    // This key has 8 characters, just enough to count, so it is the missing picture that gives
    // null.
    EXPECT_FALSE(WIImageWithScaleFromKey("k@2x.png", nullptr));
    const auto animated = WIImageWithScaleFromKey("http://a/b@2x.gif", wi_imageWithData(witest::gif(4, 4, {5, 5})));
    for (const auto& frame : animated->images()) EXPECT_EQ(frame->scale(), 2);
    // Two delays of 0.05 s: rescaling the frames must leave the total alone.
    EXPECT_NEAR(animated->duration(), 0.1, 1e-6);
}

TEST(WIImageDecoding, ForcedDecodePremultipliesAndKeepsScale) {
    // The scale is set to 2 first because a freshly decoded picture has 1, which would not show
    // whether decoding keeps it.
    const auto source = WIImageWithScaleFromKey("http://a/b@2x.png", wi_imageWithData(witest::png(2, 2, true)));
    const auto decoded = decodedImageWithImage(source);
    EXPECT_EQ(decoded->bitmap()->alphaInfo(), host::ImageAlphaInfo::PremultipliedFirst);
    EXPECT_EQ(decoded->scale(), 2);
    // Red 200 at alpha 128 becomes 25727 / 255, which is 100 in whole numbers.
    EXPECT_EQ(decoded->bitmap()->pixels()[0], (200 * 128 + 127) / 255);
    const auto opaque = decodedImageWithImage(wi_imageWithData(witest::jpeg(2, 2)));
    EXPECT_EQ(opaque->bitmap()->alphaInfo(), host::ImageAlphaInfo::NoneSkipFirst);
    const auto animated = wi_imageWithData(witest::gif(2, 2, {5, 5}));
    // Compares addresses: an animation must come back as the same object, not as an equal copy.
    EXPECT_EQ(decodedImageWithImage(animated).get(), animated.get());
}

TEST(WIImageDecoding, ScalingAnAnimationCropsAroundTheCentre) {
    // 100 × 50 frames whose left half is red and right half blue, scaled to fill 50 × 50: factor 1,
    // drawn at x = -25, so the result's left column is red and its right column blue.
    std::vector<uint8_t> rgba(100 * 50 * 4);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            uint8_t* p = &rgba[(y * 100 + x) * 4];
            p[0] = x < 50 ? 255 : 0, p[1] = 0, p[2] = x < 50 ? 0 : 255, p[3] = 255;
        }
    // The same opaque frame serves twice, so each drawing covers the one before and both results
    // look alike.
    auto frame = Picture::pictureWithImage(host::Image::imageWithPixels(100, 50, rgba, host::ImageAlphaInfo::None));
    auto animation = Picture::animatedPictureWithFrames({frame, frame}, 0.5);
    const auto scaled = wi_animatedImageByScalingAndCroppingToSize(animation, {50, 50});
    ASSERT_TRUE(scaled);
    ASSERT_EQ(scaled->images().size(), 2u);
    EXPECT_NEAR(scaled->duration(), 0.5, 1e-9);
    const float s = host::DeviceProfile::current().scale;
    const auto& bitmap = *scaled->images()[0]->bitmap();
    EXPECT_EQ(bitmap.width(), static_cast<int>(50 * s));
    const auto& px = bitmap.pixels();
    EXPECT_EQ(px[0], 255);
    // At scale 1 the last column, 49, samples 49.5 + 25 = 74.5, column 74 of the frame, which is
    // blue. Drawn at x = 0 instead, it would land on column 49, still red, so this check proves
    // the centring.
    EXPECT_EQ(px[(bitmap.width() - 1) * 4 + 2], 255);
    EXPECT_EQ(px[(bitmap.width() / 2 - 2) * 4], 255) << "x = 23 of the result is x = 48 of the frame";
    // A size equal to the picture's own returns the very same object, with no redrawing.
    EXPECT_EQ(wi_animatedImageByScalingAndCroppingToSize(animation, {100, 50}).get(), animation.get());
}
