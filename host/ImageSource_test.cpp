#include "host/ImageSource.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> gradient(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(i / 4 % 251), rgba[i + 1] = static_cast<uint8_t>(i / 7 % 241);
        rgba[i + 2] = 90, rgba[i + 3] = 255;
    }
    return rgba;
}

}  // namespace

TEST(ImageSource, HeaderPropertiesAndPartialRows) {
    auto image = host::Image::imageWithPixels(32, 200, gradient(32, 200), host::ImageAlphaInfo::None);
    for (const auto& bytes : {image->PNGRepresentation(), image->JPEGRepresentation(0.9f)}) {
        SCOPED_TRACE(bytes[0] == 0x89 ? "PNG" : "JPEG");
        // Too little for a header.
        auto early = host::ImageSource::create(bytes.data(), 10);
        ASSERT_TRUE(early);
        EXPECT_EQ(early->count(), 0u);
        EXPECT_FALSE(early->imageAtIndex(0));

        const size_t half = bytes.size() / 2;
        auto partial = host::ImageSource::create(bytes.data(), half);
        const auto properties = partial->propertiesAtIndex(0);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->pixelWidth, 32);
        EXPECT_EQ(properties->pixelHeight, 200);
        const auto rows = partial->imageAtIndex(0);
        ASSERT_TRUE(rows) << "half a file gives the rows that arrived";
        EXPECT_EQ(rows->width(), 32);
        EXPECT_EQ(rows->height(), 200);
        EXPECT_EQ(rows->pixels()[3], 255) << "the first row arrived";
        EXPECT_EQ(rows->pixels().back(), 0) << "the last row did not";

        auto whole = host::ImageSource::create(bytes);
        EXPECT_EQ(whole->count(), 1u);
        EXPECT_EQ(whole->imageAtIndex(0)->pixels().back(), 255);
    }
    const uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(host::ImageSource::create(text, sizeof text));
}
