#include "analytics/TLImageEffects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analytics/TLNotificationDrawing.h"
#include "host/DeviceProfile.h"
#include "host/Image.h"
#include "host/Picture.h"

namespace {

// A width × height picture, its left half one colour and its right half another (RGB bytes).
base::Ref<host::Picture> halves(int width, int height, std::array<uint8_t, 3> left, std::array<uint8_t, 3> right) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto& c = x < width / 2 ? left : right;
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    }
    return host::Picture::pictureWithImage(host::Image::imageWithPixels(width, height, rgba, host::ImageAlphaInfo::None));
}

// The premultiplied RGBA bytes at (x, y) in pixels.
std::array<int, 4> pixel(const host::Picture& picture, int x, int y) {
    const auto pixels = picture.bitmap()->premultipliedPixels();
    const uint8_t* p = &pixels[(size_t(y) * size_t(picture.bitmap()->width()) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

class TLImageEffects : public ::testing::Test {
protected:
    void SetUp() override { host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone)); }
};

TEST_F(TLImageEffects, AverageColour) {
    EXPECT_EQ(tl_averageColor(*halves(8, 4, {40, 160, 80}, {40, 160, 80})), (host::Color{40 / 255.f, 160 / 255.f, 80 / 255.f, 1}));
    const host::Color mixed = tl_averageColor(*halves(8, 4, {255, 0, 0}, {0, 0, 255}));
    EXPECT_NEAR(mixed.red, 0.5f, 0.01f);
    EXPECT_NEAR(mixed.green, 0, 0.01f);
    EXPECT_NEAR(mixed.blue, 0.5f, 0.01f);
}

TEST_F(TLImageEffects, BlurSaturationAndTint) {
    // Nothing to blur: no picture.
    auto empty = host::Picture::pictureWithImage(host::Image::imageWithPixels(0, 0, {}, host::ImageAlphaInfo::None));
    EXPECT_FALSE(empty && tl_applyBlurWithRadius(*empty, 5, std::nullopt, 1));

    // No radius, no saturation change, no tint: the same pixels.
    const auto source = halves(40, 20, {250, 30, 30}, {20, 40, 230});
    auto copy = tl_applyBlurWithRadius(*source, 0, std::nullopt, 1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->bitmap()->premultipliedPixels(), source->bitmap()->premultipliedPixels());

    // A blur softens the edge between the halves and leaves the middle of a wide area alone.
    auto blurred = tl_applyBlurWithRadius(*halves(200, 20, {255, 0, 0}, {0, 0, 255}), 4, std::nullopt, 1);
    ASSERT_TRUE(blurred);
    const auto edge = pixel(*blurred, 100, 10);
    EXPECT_GT(edge[0], 60);
    EXPECT_GT(edge[2], 60);
    EXPECT_EQ(pixel(*blurred, 50, 10), (std::array<int, 4>{255, 0, 0, 255}));

    // The tint effect: the colour inverted through the saturation matrix, then red at 0.6 over it.
    auto tinted = tl_applyTintEffectWithColor(*halves(60, 60, {0, 0, 255}, {0, 0, 255}), host::Color::redColor());
    ASSERT_TRUE(tinted);
    const auto centre = pixel(*tinted, 30, 30);
    EXPECT_NEAR(centre[0], 0.6 * 255 + 0.4 * 37, 3);
    EXPECT_NEAR(centre[1], 0.4 * 37, 3);
    EXPECT_NEAR(centre[2], 0, 3);
    EXPECT_EQ(centre[3], 255);
}

TEST(ElasticEaseOutAnimation, OvershootsAndSettles) {
    const host::Rect from{{0, 0}, {0, 0}}, to{{0, 0}, {40, 40}};
    // No time: the start and the curve's end.
    const auto instant = ElasticEaseOutAnimation::generateValuesFrom(from, to, 0);
    ASSERT_EQ(instant.size(), 2u);
    EXPECT_EQ(instant[0], from);
    EXPECT_NEAR(instant[1].size.width, 40 * (1 - std::exp(-8.0) * std::cos(12.0)), 1e-4);
    // Equal ends stay put.
    for (const host::Rect& r : ElasticEaseOutAnimation::generateValuesFrom(to, to, 0.5)) EXPECT_EQ(r, to);
    // Half a second: a value per frame plus both ends, past the end value on the way, then close to it.
    const auto values = ElasticEaseOutAnimation::generateValuesFrom(from, to, 0.5);
    ASSERT_EQ(values.size(), 32u);
    float widest = 0;
    for (const host::Rect& r : values) widest = std::max(widest, r.size.width);
    EXPECT_GT(widest, 40.5f);
    EXPECT_NEAR(values.back().size.width, 40, 0.05f);
}

}  // namespace
