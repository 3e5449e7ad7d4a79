#include "net/http/HNImage.h"

#include <gtest/gtest.h>

#include "base/fs/FileManager.h"
#include "net/http/HNHTTPResponseSerializer.h"

namespace {

base::Data fixture(const char* name) {
    auto data = base::FileManager::readFile(std::string(NET_HTTP_TESTDATA) + "/" + name);
    EXPECT_TRUE(data) << name;
    return data.value_or(base::Data());
}

// The image the serializer makes of the fixture, served as the given type, at scale 2 and inflating.
base::Ref<HNImage> serialized(const char* name, const std::string& type) {
    base::HTTPHeaders headers;
    headers.set("Content-Type", type);
    auto response = base::make<base::HTTPURLResponse>(*base::URL::fromString("http://h/i"), 200, "HTTP/1.1", headers);
    auto serializer = HNImageResponseSerializer::serializer();
    serializer->setImageScale(2);
    const base::Data data = fixture(name);
    return serializer->responseObjectForResponse(response.get(), &data, nullptr).objectAs<HNImage>();
}

std::vector<uint8_t> firstPixel(const host::Picture& picture) {
    const auto& pixels = picture.bitmap()->pixels();
    return {pixels.begin(), pixels.begin() + 4};
}

TEST(HNImage, AnimatedGIFKeepsEveryFrameWithItsDelay) {
    // Three 4 × 3 frames, red, green and blue, shown 0.1 s, 0.25 s and (a delay of 0) 0.1 s.
    auto image = serialized("animated.gif", "image/gif");
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->isAnimated());
    EXPECT_FALSE(image->isInflated());
    ASSERT_EQ(image->images().size(), 3u);
    const std::vector<std::vector<uint8_t>> colours = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(firstPixel(*image->images()[i]), colours[i]) << "frame " << i;
        EXPECT_EQ(image->images()[i]->scale(), 2);
    }
    EXPECT_DOUBLE_EQ(image->duration(), 0.45);
    EXPECT_EQ(image->bitmap(), image->images()[0]->bitmap());
    EXPECT_EQ(image->size(), (host::Size{2, 1.5f}));
}

TEST(HNImage, EXIFOrientationTravelsWithTheImageInflatedOrNot) {
    // A 4 × 2 JPEG whose EXIF orientation 6 asks for a quarter turn clockwise.
    auto inflated = serialized("oriented.jpg", "image/jpeg");
    ASSERT_TRUE(inflated);
    EXPECT_TRUE(inflated->isInflated());
    EXPECT_EQ(inflated->orientation(), host::ImageOrientation::Right);
    EXPECT_EQ(inflated->size(), (host::Size{1, 2}));

    auto decoded = HNImageFromDataAtScale(fixture("oriented.jpg"), 1);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->orientation(), host::ImageOrientation::Right);
    EXPECT_EQ(decoded->size(), (host::Size{2, 4}));
    EXPECT_EQ(HNImageFromDataAtScale(fixture("cmyk.jpg"), 1)->orientation(), host::ImageOrientation::Up);
}

TEST(HNImage, CMYKJPEGIsInflatedInRGB) {
    // Full cyan ink, stored inverted after an Adobe marker as CMYK files carry it.
    auto image = serialized("cmyk.jpg", "image/jpeg");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isInflated());
    EXPECT_EQ(image->bitmap()->colorSpace(), host::ImageColorSpace::RGB);
    const auto pixel = firstPixel(*image);
    EXPECT_NEAR(pixel[0], 0, 3);
    EXPECT_NEAR(pixel[1], 255, 3);
    EXPECT_NEAR(pixel[2], 255, 3);
    EXPECT_EQ(pixel[3], 255);
}

TEST(HNImage, SixteenBitPNGIsDecodedButNotInflated) {
    // 2 × 2 RGB at 16 bits per channel, the first pixel (1, 0.5, 0).
    auto image = serialized("deep.png", "image/png");
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isInflated());
    EXPECT_EQ(image->size(), (host::Size{1, 1}));
    const auto pixel = firstPixel(*image);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
}

}  // namespace
