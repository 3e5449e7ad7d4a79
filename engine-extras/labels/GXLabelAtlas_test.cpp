/*
 * Tests labels whose characters are cut from a grid image, and the director's statistics labels,
 * largely by reading a label's quads instead of drawing it. A test makes a white texture or image,
 * builds a label on it and compares texture coordinates, corner positions, colours or text with
 * values worked out from the cell size. The statistics tests work on the shared director, so their
 * fixtures prepare the clock or the device scale around the view and undo it in TearDown;
 * otherwise it would carry over to the next test.
 */
#include "engine-extras/labels/GXLabelAtlas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/value/Exception.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/ManualClock.h"

namespace {

using Pixels = std::vector<uint8_t>;

// An opaque white texture of w × h pixels with straight alpha.
base::Ref<GXTexture2D> whiteTexture(uint32_t w, uint32_t h) {
    // The first factor is widened before multiplying, so large sides do not overflow a 32-bit
    // product.
    const Pixels white(size_t(w) * h * 4, 255);
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithData(white.data(), kGXPixelFormatRGBA8888, w, h, CGSize{float(w), float(h)})) return nullptr;
    return texture;
}

class GXLabelAtlasTest : public gxtest::GLViewFixture {};

// A cell's number is the byte less the first code. With 16 cells a row, the remainder by 16 is its
// column and the quotient its row, and a cell spans 1/16 = 0.0625 of the texture each way. For the
// space, 32 - 48 = -16 wraps to 256 - 16 = 240, which is row 15, column 0, hence a top of 15/16 =
// 0.9375.
TEST_F(GXLabelAtlasTest, EachCharacterSelectsItsCell) {
    auto texture = whiteTexture(256, 256);
    ASSERT_TRUE(texture);
    struct Case {
        const char* text;
        uint32_t first;
        float left, top;  // of the first character's cell
    } cases[] = {
        {"1", 32, 0.0625f, 0.0625f},   // code 49: column 1, row 1
        {" ", 48, 0.0f, 0.9375f},      // below the first code: wraps to cell 240
        {"\xff", 255, 0.0f, 0.0f},     // the last byte as first code: cell 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto label = GXLabelAtlas::labelWithString(c.text, texture.get(), 16, 16, c.first);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->itemsPerRow(), 16u);
        EXPECT_EQ(label->itemsPerColumn(), 16u);
        // Nothing has been drawn yet: making the label must already have filled its quads. The v
        // coordinate grows downwards here, so the top left corner has the smaller value.
        const gxV3F_C4B_T2F_Quad& q = label->textureAtlas()->quadsForReading()[0];
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, c.left);
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, c.top);
        EXPECT_FLOAT_EQ(q.br.texCoords.u, c.left + 0.0625f);
        EXPECT_FLOAT_EQ(q.br.texCoords.v, c.top + 0.0625f);
    }
}

// Follows one label through an unchanged, a longer and a shorter text, then a label that starts
// empty. Capacity follows the longest text so far, while quadsToDraw follows the current one.
TEST_F(GXLabelAtlasTest, QuadsFollowTheTextAndGrowTheAtlas) {
    auto texture = whiteTexture(256, 256);
    auto label = GXLabelAtlas::labelWithString("ab", texture.get(), 16, 16, 32);
    ASSERT_TRUE(label);
    GXTextureAtlas* atlas = label->textureAtlas();
    EXPECT_EQ(atlas->capacity(), 2u);
    EXPECT_EQ(label->quadsToDraw(), 2u);
    // This reference points into the atlas's quads, so it is used only before the text grows.
    const gxV3F_C4B_T2F_Quad& second = atlas->quadsForReading()[1];
    // Characters stand side by side in steps of the cell width: the second one covers x from 1 ×
    // 16 to 2 × 16, on the baseline y = 0.
    EXPECT_EQ(second.bl.vertices.x, 16);
    EXPECT_EQ(second.bl.vertices.y, 0);
    EXPECT_EQ(second.tr.vertices.x, 32);
    EXPECT_EQ(second.tr.vertices.y, 16);
    EXPECT_EQ(second.tl.colors.a, 255);

    // The same text again leaves the quads alone, even ones changed behind the label's back.
    atlas->quads()[0].bl.vertices.x = 99;
    // The marker 99 is no position the label would compute, so finding it again proves that
    // nothing was rewritten.
    label->setString("ab");
    EXPECT_EQ(atlas->quadsForReading()[0].bl.vertices.x, 99);

    // Five characters of 16 make the content 80 wide. The marker in the first quad must give way
    // to 0, which shows that growing rewrites the old quads as well as adding new ones.
    label->setString("hello");
    EXPECT_EQ(atlas->capacity(), 5u);
    EXPECT_EQ(label->quadsToDraw(), 5u);
    EXPECT_EQ(label->contentSize().width, 80);
    EXPECT_EQ(label->contentSize().height, 16);
    EXPECT_EQ(atlas->quadsForReading()[0].bl.vertices.x, 0);

    // A shorter text draws fewer quads; the atlas keeps its size.
    label->setString("x");
    EXPECT_EQ(atlas->capacity(), 5u);
    EXPECT_EQ(label->quadsToDraw(), 1u);
    EXPECT_EQ(label->string(), "x");

    // An empty label reserves nothing and grows with its first text.
    auto empty = GXLabelAtlas::labelWithString("", texture.get(), 16, 16, 32);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->textureAtlas()->capacity(), 0u);
    EXPECT_EQ(empty->quadsToDraw(), 0u);
    empty->setString("ab");
    EXPECT_EQ(empty->textureAtlas()->capacity(), 2u);
    EXPECT_EQ(empty->quadsToDraw(), 2u);
    // The right edge of the second quad is 2 × 16 = 32, so quads written after growing from
    // nothing are laid out like those of a label made with the text.
    EXPECT_EQ(empty->textureAtlas()->quadsForReading()[1].tr.vertices.x, 32);
}

TEST_F(GXLabelAtlasTest, ColourIsPremultipliedForPremultipliedTextures) {
    auto image = host::Image::imageWithPixels(32, 32, Pixels(32 * 32 * 4, 255), host::ImageAlphaInfo::PremultipliedLast);
    auto premultiplied = GXTextureCache::sharedTextureCache()->addCGImage(image.get(), "premultiplied");
    ASSERT_TRUE(premultiplied);
    ASSERT_TRUE(premultiplied->hasPremultipliedAlpha());
    auto label = GXLabelAtlas::labelWithString("0", premultiplied.get(), 16, 16, '0');
    ASSERT_TRUE(label);
    // 1 is GL_ONE: the texture's colour already carries its alpha, so blending must not multiply
    // by it again.
    EXPECT_EQ(label->blendFunc().src, 1u);
    label->setColor(gxColor3B{200, 100, 50});
    label->setOpacity(128);
    EXPECT_EQ(label->displayedColor().r, 100);  // 200 × 128 / 255
    EXPECT_EQ(label->displayedColor().b, 25);
    EXPECT_EQ(label->color().r, 200);
    // With the flag off, the displayed colour returns to the full 200 although the opacity is
    // still 128, so the tint must be kept apart from its dimmed form.
    label->setOpacityModifyRGB(false);
    EXPECT_EQ(label->displayedColor().r, 200);

    // The temporary texture reference ends with this statement; after it, the label has to keep
    // the texture alive by itself.
    auto straight = GXLabelAtlas::labelWithString("0", whiteTexture(32, 32).get(), 16, 16, '0');
    ASSERT_TRUE(straight);
    EXPECT_FALSE(straight->doesOpacityModifyRGB());
    EXPECT_EQ(straight->blendFunc().src, 0x0302u);  // GL_SRC_ALPHA
}

// A parent's fade reaches a premultiplied label's colour as its own opacity does, its tint kept;
// full colour under a lowered alpha would blend as a glow instead of fading out.
TEST_F(GXLabelAtlasTest, ParentFadeScalesThePremultipliedColour) {
    auto image = host::Image::imageWithPixels(32, 32, Pixels(32 * 32 * 4, 255), host::ImageAlphaInfo::PremultipliedLast);
    auto premultiplied = GXTextureCache::sharedTextureCache()->addCGImage(image.get(), "premultiplied");
    ASSERT_TRUE(premultiplied);
    auto parent = GXNodeRGBA::node();
    // Both switches are needed on the parent: one lets its opacity reach the label, the other its
    // tint.
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    auto label = GXLabelAtlas::labelWithString("0", premultiplied.get(), 16, 16, '0');
    ASSERT_TRUE(label);
    parent->addChild(label);
    label->setColor(gxColor3B{200, 100, 50});
    parent->setColor(gxColor3B{255, 128, 255});

    parent->setOpacity(128);
    EXPECT_EQ(label->displayedOpacity(), 128);
    EXPECT_EQ(label->displayedColor().r, 100);  // 200 × 128 / 255
    EXPECT_EQ(label->displayedColor().g, 25);   // 100 × 128 / 255 = 50, tinted by 128 / 255
    EXPECT_EQ(label->displayedColor().b, 25);
    EXPECT_EQ(label->color().r, 200);
    parent->setOpacity(0);
    EXPECT_EQ(label->displayedColor().r, 0);
    // Going to 0 and back catches a label that scales its last displayed colour, which would stay
    // at 0. Green comes back as 100 × 128 / 255 = 50, since the parent's tint still applies.
    parent->setOpacity(255);
    EXPECT_EQ(label->displayedColor().r, 200);
    EXPECT_EQ(label->displayedColor().g, 50);

    // A straight-alpha label keeps its colour; the alpha alone fades it.
    auto straight = GXLabelAtlas::labelWithString("0", whiteTexture(32, 32).get(), 16, 16, '0');
    ASSERT_TRUE(straight);
    parent->addChild(straight);
    parent->setOpacity(0);
    EXPECT_EQ(straight->displayedOpacity(), 0);
    // Red is compared because the parent's tint is 255 in that channel and so leaves it whole.
    EXPECT_EQ(straight->displayedColor().r, 255);
}

TEST_F(GXLabelAtlasTest, CharacterMapPropertyList) {
    // The process number in the name keeps test runs going on at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("gx-labels-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "fonts");
    const Pixels white(64 * 32 * 4, 255);
    ASSERT_TRUE(host::Image::imageWithPixels(64, 32, white, host::ImageAlphaInfo::Last)
                    ->writePNG((dir / "fonts" / "digits.png").string()));
    // The stream is a temporary, closed at the end of the statement, so the list is complete on
    // disk before a label reads it.
    std::ofstream(dir / "fonts" / "digits.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>textureFilename</key><string>digits.png</string>
<key>itemWidth</key><integer>16</integer>
<key>itemHeight</key><integer>16</integer>
<key>firstChar</key><integer>48</integer>
</dict></plist>)";
    std::ofstream(dir / "fonts" / "broken.plist") << "not a property list";
    // Neither number fits an unsigned 32-bit size. Plain narrowing would turn -16 into 4294967280
    // and 99999999999 into 1215752191, both of which look like valid widths.
    for (const char* size : {"-16", "99999999999"}) {
        std::ofstream(dir / "fonts" / (std::string("size") + size + ".plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>textureFilename</key><string>digits.png</string>
<key>itemWidth</key><integer>)" << size << R"(</integer>
<key>itemHeight</key><integer>16</integer>
<key>firstChar</key><integer>48</integer>
</dict></plist>)";
    }

    // The image is 64 × 32 pixels, so cells of 16 give 4 columns and 2 rows. Code 53 less 48 is 5,
    // with 5 % 4 = 1 and 5 / 4 = 1; the cell starts at 16/64 = 0.25 and 16/32 = 0.5.
    auto label = GXLabelAtlas::labelWithString("5", (dir / "fonts" / "digits.plist").string());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->itemWidth(), 16u);
    EXPECT_EQ(label->itemsPerRow(), 4u);
    EXPECT_EQ(label->itemsPerColumn(), 2u);
    // '5' is cell 5: column 1, row 1.
    EXPECT_FLOAT_EQ(label->textureAtlas()->quadsForReading()[0].tl.texCoords.u, 0.25f);
    EXPECT_FLOAT_EQ(label->textureAtlas()->quadsForReading()[0].tl.texCoords.v, 0.5f);

    EXPECT_FALSE(GXLabelAtlas::labelWithString("5", (dir / "fonts" / "broken.plist").string()));
    EXPECT_FALSE(GXLabelAtlas::labelWithString("5", (dir / "fonts" / "missing.plist").string()));
    // Cells no texture can hold are refused, not wrapped round to some other size.
    EXPECT_FALSE(GXLabelAtlas::labelWithString("5", (dir / "fonts" / "size-16.plist").string()));
    EXPECT_FALSE(GXLabelAtlas::labelWithString("5", (dir / "fonts" / "size99999999999.plist").string()));
    std::filesystem::remove_all(dir);
}

// The base class can be set up on its own, but its updateAtlasValues throws, so a subclass must
// override it.
TEST_F(GXLabelAtlasTest, PlainAtlasNodeIsAbstract) {
    auto node = base::make<GXAtlasNode>();
    ASSERT_TRUE(node->initWithTexture(whiteTexture(32, 32).get(), 16, 16, 1));
    try {
        node->updateAtlasValues();
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "no exception";
    } catch (const base::Exception& e) {
        EXPECT_EQ(e.name(), "GXAtlasNode:Abstract");
        EXPECT_EQ(e.reason(), "updateAtlasValue not overriden");
    }
    // No texture, or one with zero cells, is refused or harmless.
    EXPECT_FALSE(base::make<GXAtlasNode>()->initWithTexture(nullptr, 16, 16, 1));
    // A cell size of 0 must not lead to a division by zero: the label is still made, with 0 cells
    // a row.
    auto zero = GXLabelAtlas::labelWithString("ab", whiteTexture(32, 32).get(), 0, 0, 'a');
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->itemsPerRow(), 0u);
}

class GXStatsDisplayTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        // The size is set before the base SetUp, which makes the view.
        width = 96;
        height = 96;
        GLViewFixture::SetUp();
        host::ManualClock::install();
        director = GXDirector::sharedDirector();
        director->setProjection(kGXDirectorProjection2D);
    }
    void TearDown() override {
        // The director outlives the test, so the display is switched off while the view still
        // exists.
        director->setDisplayStats(false);
        GLViewFixture::TearDown();
        host::ManualClock::uninstall();
    }
    static std::string text(GXNode* node) {
        // A null node also gives "(none)", since dynamic_cast of a null pointer is null; a missing
        // label then shows as a failed comparison instead of a crash.
        auto* label = dynamic_cast<GXLabelProtocol*>(node);
        return label ? label->string() : "(none)";
    }
    GXDirector* director = nullptr;
};

TEST_F(GXStatsDisplayTest, ShowsFrameRateFrameTimeAndDraws) {
    // The labels exist with their starting texts before the display is switched on.
    ASSERT_TRUE(director->FPSLabel());
    EXPECT_EQ(text(director->FPSLabel()), "00.0");
    EXPECT_EQ(text(director->SPFLabel()), "0.000");
    EXPECT_EQ(text(director->drawsLabel()), "000");
    EXPECT_EQ(director->drawsLabel()->position().y, 34);
    EXPECT_EQ(director->SPFLabel()->position().y, 17);
    auto* strip = GXTextureCache::sharedTextureCache()->textureForKey("gx_fps_images").get();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->pixelsWide(), 256u);
    EXPECT_EQ(strip->pixelsHigh(), 32u);

    // A scene of two colour layers: two draws per frame.
    auto scene = GXScene::node();
    scene->addChild(GXLayerColor::layerWithColor(gxColor4B{0, 0, 80, 255}, 96, 48).get());
    scene->addChild(GXLayerColor::layerWithColor(gxColor4B{80, 0, 0, 255}, 96, 48).get());
    director->setDisplayStats(true);
    director->runWithScene(scene.get());
    director->startAnimation();
    // The first frames run with a zero delta time; later update periods see 60 frames a second.
    host::ManualClock::advance(30);

    EXPECT_NEAR(std::stof(text(director->FPSLabel())), 60.0f, 0.5f);
    EXPECT_EQ(text(director->FPSLabel()).size(), 4u);
    // The count is padded with spaces to four characters, and the labels' own draws are not in it.
    EXPECT_EQ(text(director->drawsLabel()), "   2");
    const std::string spf = text(director->SPFLabel());
    ASSERT_EQ(spf.size(), 5u);
    EXPECT_EQ(spf[1], '.');
    EXPECT_EQ(gxDrawCount(), 0u);  // shown, then reset

    // The labels are drawn over the scene: white glyph pixels appear in the lower-left corner.
    const Pixels frame = view->surface()->readPixels();  // top row first
    const int w = int(width), h = int(height);
    int white = 0;
    // The corner is 48 × 48 because four characters of 12 are 48 wide. The layers' channels reach
    // at most 80, so a pixel above 200 in all three must come from a glyph.
    for (int y = h - 48; y < h; ++y) {
        for (int x = 0; x < 48; ++x) {
            const uint8_t* p = &frame[(size_t(y) * w + x) * 4];
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
        }
    }
    EXPECT_GT(white, 20);
}

// A retina phone from the start: the view is made at content scale 2.
class GXRetinaStatsTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        // Made first: making the director sets the content scale back to 1.
        GXDirector::sharedDirector();
        // The scope starts here and not with the fixture object, which is why the member is
        // optional. TearDown ends it after the view is gone.
        device.emplace(host::DeviceKind::PhoneRetina, 2.0f);
        GLViewFixture::SetUp();
    }
    void TearDown() override {
        GLViewFixture::TearDown();
        device.reset();
    }
    std::optional<gxtesting::DeviceScope> device;
};

TEST_F(GXRetinaStatsTest, RetinaDevicesGetTheLargeStrip) {
    GXDirector* director = GXDirector::sharedDirector();
    auto* strip = GXTextureCache::sharedTextureCache()->textureForKey("gx_fps_images").get();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->pixelsWide(), 512u);
    EXPECT_EQ(strip->contentSize().width, 256);
    // The labels' cells stay 12 × 32 points, 24 × 64 pixels of the strip.
    ASSERT_TRUE(director->FPSLabel());
    // The starting text "00.0" has four characters: 4 × 12 = 48 points, the same as on a device of
    // scale 1.
    EXPECT_EQ(director->FPSLabel()->contentSize().width, 48);
    EXPECT_EQ(director->FPSLabel()->contentSize().height, 32);
    auto* label = dynamic_cast<GXLabelAtlas*>(director->FPSLabel());
    ASSERT_TRUE(label);
    // "0" is cell 2 from '.'.
    EXPECT_FLOAT_EQ(label->textureAtlas()->quadsForReading()[0].tl.texCoords.u, 48.0f / 512.0f);
}

}  // namespace
