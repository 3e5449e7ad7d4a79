// Sprite scenes drawn headless and compared with pictures kept in testdata/. Run with
// DARIR_UPDATE_GOLDENS=1 to write the pictures anew (then look at them before committing).
#include "engine/textures/GXSprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/Screenshot.h"

namespace {

using Pixels = std::vector<uint8_t>;
using Rgba = std::array<uint8_t, 4>;

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};
constexpr Rgba kHalfWhite{255, 255, 255, 128};

// A w × h image (top row first) whose pixel at (x, y) is paint(x, y).
base::Ref<GXTexture2D> textureOf(int w, int h, const std::function<Rgba(int, int)>& paint) {
    Pixels pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba c = paint(x, y);
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    }
    auto image = host::Image::imageWithPixels(w, h, std::move(pixels), host::ImageAlphaInfo::Last);
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithCGImage(image.get(), kGXResolutionUnknown)) return nullptr;
    texture->setAliasTexParameters();
    return texture;
}

// 16 × 16: red, green / blue, half-transparent white, top row first.
base::Ref<GXTexture2D> quadrants() {
    return textureOf(16, 16, [](int x, int y) {
        if (y < 8) return x < 8 ? kRed : kGreen;
        return x < 8 ? kBlue : kHalfWhite;
    });
}

base::Ref<GXTexture2D> white() {
    return textureOf(8, 8, [](int, int) { return kWhite; });
}

// An upright 32 × 16 picture: red left half, green right half, a white top row.
Rgba upright(int x, int y) {
    if (y == 0) return kWhite;
    return x < 16 ? kRed : kGreen;
}

GXSprite* place(GXNode* parent, base::Ref<GXSprite> sprite, CGPoint position, float scale = 1, int32_t z = 0) {
    sprite->setPosition(position);
    sprite->setScale(scale);
    parent->addChild(sprite.get(), z);
    return sprite.get();
}

void flips(GXScene* scene) {
    auto texture = quadrants();
    const struct {
        bool x, y;
        CGPoint at;
    } sprites[] = {{false, false, {16, 48}}, {true, false, {48, 48}}, {false, true, {16, 16}}, {true, true, {48, 16}}};
    for (const auto& s : sprites) {
        GXSprite* sprite = place(scene, GXSprite::spriteWithTexture(texture.get()), s.at, 1.5f);
        sprite->setFlipX(s.x);
        sprite->setFlipY(s.y);
    }
}

void tint(GXScene* scene) {
    auto texture = white();
    place(scene, GXSprite::spriteWithTexture(texture.get()), {22, 32}, 4)->setColor({255, 128, 0});
    GXSprite* over = place(scene, GXSprite::spriteWithTexture(texture.get()), {42, 32}, 4);
    over->setColor({0, 128, 255});
    over->setOpacity(128);
}

// Two blue parents at opacity 128 with the same child; only the left one cascades, so only its child
// shows at half opacity. The child is added first: opacity is pushed down when it is set.
void opacityCascade(GXScene* scene) {
    auto texture = white();
    auto child = quadrants();
    for (bool cascade : {true, false}) {
        GXSprite* parent = place(scene, GXSprite::spriteWithTexture(texture.get()), {cascade ? 16.f : 48.f, 32}, 3);
        // In the parent's space (8 × 8 points, scaled by 3): the child sits at its centre, 12 pixels wide.
        place(parent, GXSprite::spriteWithTexture(child.get()), {4, 4}, 0.25f);
        parent->setColor({0, 0, 255});
        parent->setCascadeOpacityEnabled(cascade);
        parent->setOpacity(128);
    }
}

// The same picture twice, scaled by 2: stored upright (bottom half of the screen) and turned by
// 90 degrees clockwise in a sheet (top half).
void rotatedFrame(GXScene* scene) {
    auto plain = textureOf(32, 16, upright);
    // Clockwise: stored (sx, sy) of a 16 × 32 region shows the upright pixel (sy, 15 - sx).
    auto sheet = textureOf(16, 32, [](int sx, int sy) { return upright(sy, 15 - sx); });
    place(scene, GXSprite::spriteWithTexture(plain.get()), {32, 16}, 2);
    auto frame = GXSpriteFrame::frameWithTexture(sheet.get(), CGRectMake(0, 0, 32, 16), true, CGPointZero,
                                                 CGSize{32, 16});
    place(scene, GXSprite::spriteWithSpriteFrame(frame.get()), {32, 48}, 2);
}

// Children added with z 1, -1 and 0: the z -1 child goes under its parent, then z 0, then z 1.
void zOrder(GXScene* scene) {
    auto texture = white();
    GXSprite* parent = place(scene, GXSprite::spriteWithTexture(texture.get()), {32, 32}, 3);
    parent->setColor({128, 128, 128});
    GXSprite* green = place(parent, GXSprite::spriteWithTexture(texture.get()), {8, 8}, 0.75f, 1);
    green->setColor({0, 255, 0});
    GXSprite* red = place(parent, GXSprite::spriteWithTexture(texture.get()), {0, 0}, 0.75f, -1);
    red->setColor({255, 0, 0});
    GXSprite* blue = place(parent, GXSprite::spriteWithTexture(texture.get()), {6, 6}, 0.75f, 0);
    blue->setColor({0, 0, 255});
}

class GXSpriteGolden : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    }

    Pixels render(const std::function<void(GXScene*)>& build) {
        auto scene = GXScene::node();
        build(scene.get());
        GXDirector::sharedDirector()->runWithScene(scene.get());
        GXDirector::sharedDirector()->drawScene();
        auto image = host::Screenshot::imageOfSurface(*view->surface());
        return image ? image->pixels() : Pixels{};
    }

    // Compares with testdata/<name>.png: each channel may differ by 4, a few edge pixels by more.
    void expectMatches(const std::string& name, const Pixels& pixels) {
        const int w = int(width), h = int(height);
        ASSERT_EQ(pixels.size(), size_t(w * h * 4));
        const std::string path = std::string(GX_TEXTURES_TESTDATA) + "/" + name + ".png";
        const long off = gxtest::goldenPixelsDiffering(pixels, w, h, path);
        ASSERT_GE(off, 0) << path << " cannot be read or has another size";
        EXPECT_LE(size_t(off), pixels.size() / 4 / 200) << name << ": " << off << " pixels differ";
    }
};

}  // namespace

TEST_F(GXSpriteGolden, Scenes) {
    const struct {
        const char* name;
        void (*build)(GXScene*);
    } scenes[] = {
        {"sprite_flips", flips},
        {"sprite_tint", tint},
        {"sprite_opacity_cascade", opacityCascade},
        {"sprite_rotated_frame", rotatedFrame},
        {"sprite_z_order", zOrder},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        expectMatches(s.name, render(s.build));
    }
}

TEST_F(GXSpriteGolden, RotatedFrameShowsThePictureUpright) {
    // The top half of the screen (from the rotated frame) equals the bottom half (upright) pixel for pixel.
    const Pixels pixels = render(rotatedFrame);
    const size_t half = pixels.size() / 2;
    ASSERT_GT(half, 0u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + half, pixels.begin() + half));
    EXPECT_EQ(pixels[0], 255) << "the white top row";
    EXPECT_EQ(pixels[1], 255);
}
