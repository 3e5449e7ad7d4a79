/*
 * Checks how a text label turns its settings into a texture: what the factories store, when a
 * change renders again, and how sizes follow the box and the content scale. The tests look at a
 * label's getters and texture; two read pixels back, one from a texture and one from a drawn
 * scene. Where the device matters, a DeviceScope is opened before the label is made, because
 * making it already renders. One test gives the shared GXFileUtils a bundle and resets it at the
 * end.
 */
#include "engine-extras/labels/GXLabelTTF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/Bundle.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/testing/GXTextureTesting.h"

namespace {

using Pixels = std::vector<uint8_t>;

class GXLabelTTFTest : public gxtest::GLViewFixture {};

// A label made by plain init() has no text, yet already has a font and a size; the description
// prints the size with one decimal, so 12 reads 12.0.
TEST_F(GXLabelTTFTest, PlainInitGivesAnEmptyHelveticaLabel) {
    auto label = base::make<GXLabelTTF>();
    ASSERT_TRUE(label->init());
    EXPECT_EQ(label->string(), "");
    EXPECT_EQ(label->fontName(), "Helvetica");
    EXPECT_EQ(label->fontSize(), 12);
    EXPECT_NE(label->description().find("| FontSize = 12.0>"), std::string::npos);
}

// The older factories and initialisers take the layout before the font and land on the same label.
TEST_F(GXLabelTTFTest, OlderNamesReorderTheirArguments) {
    const CGSize box{80, 40};
    // Where an overload takes no vertical alignment or line break mode, top and word wrap are
    // expected. The other arguments are the same in every row, so the loop checks them against
    // constants.
    const struct {
        const char* name;
        base::Ref<GXLabelTTF> label;
        GXVerticalTextAlignment vAlignment;
        GXLineBreakMode lineBreakMode;
    } cases[] = {
        {"alignment", GXLabelTTF::labelWithString("Hi", box, kGXTextAlignmentCenter, "Helvetica", 14),
         kGXVerticalTextAlignmentTop, kGXLineBreakModeWordWrap},
        {"line break", GXLabelTTF::labelWithString("Hi", box, kGXTextAlignmentCenter, kGXLineBreakModeClip, "Helvetica", 14),
         kGXVerticalTextAlignmentTop, kGXLineBreakModeClip},
        {"vertical", GXLabelTTF::labelWithString("Hi", box, kGXTextAlignmentCenter, kGXVerticalTextAlignmentBottom, "Helvetica", 14),
         kGXVerticalTextAlignmentBottom, kGXLineBreakModeWordWrap},
        {"vertical and line break",
         GXLabelTTF::labelWithString("Hi", box, kGXTextAlignmentCenter, kGXVerticalTextAlignmentCenter,
                                     kGXLineBreakModeClip, "Helvetica", 14),
         kGXVerticalTextAlignmentCenter, kGXLineBreakModeClip},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.label) << c.name;
        EXPECT_EQ(c.label->string(), "Hi") << c.name;
        EXPECT_EQ(c.label->fontName(), "Helvetica") << c.name;
        EXPECT_EQ(c.label->fontSize(), 14) << c.name;
        EXPECT_EQ(c.label->dimensions(), box) << c.name;
        EXPECT_EQ(c.label->horizontalAlignment(), kGXTextAlignmentCenter) << c.name;
        EXPECT_EQ(c.label->verticalAlignment(), c.vAlignment) << c.name;
        EXPECT_EQ(c.label->lineBreakMode(), c.lineBreakMode) << c.name;
    }
    auto label = base::make<GXLabelTTF>();
    ASSERT_TRUE(label->initWithString("Yo", box, kGXTextAlignmentRight, kGXLineBreakModeClip, "Helvetica", 10));
    EXPECT_EQ(label->lineBreakMode(), kGXLineBreakModeClip);
    EXPECT_EQ(label->horizontalAlignment(), kGXTextAlignmentRight);
    EXPECT_EQ(label->fontSize(), 10);
}

// A box constrains the texture only when both sides are set; otherwise the content size is that of
// the measured text. Content stays in points, while pixel sizes are scaled and rounded up to
// powers of two: 100x40 gives 128x64 at scale 1, and at scale 2 it is 200x80 pixels, giving
// 256x128.
TEST_F(GXLabelTTFTest, TextureSizesFollowTheDimensions) {
    const base::Ref<GXTexture2DFont> font = GXTexture2DFont::fontWithName("Helvetica", 20);
    ASSERT_TRUE(font);
    const CGSize own = font->measure("Hello");
    struct Case {
        CGSize dimensions;
        float scale;
        CGSize content;                   // points
        uint32_t pixelsWide, pixelsHigh;  // 0: not checked
    } cases[] = {
        {{0, 0}, 1, own, 0, 0},
        {{100, 0}, 1, own, 0, 0},  // both sides must be set to constrain
        {{100, 40}, 1, {100, 40}, 128, 64},
        {{100, 40}, 2, {100, 40}, 256, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dimensions.width << "x" << c.dimensions.height << " @" << c.scale);
        gxtesting::DeviceScope device(c.scale == 2 ? host::DeviceKind::PhoneRetina : host::DeviceKind::Phone, c.scale);
        auto label = GXLabelTTF::labelWithString("Hello", "Helvetica", 20, c.dimensions, kGXTextAlignmentCenter);
        ASSERT_TRUE(label && label->texture());
        EXPECT_NEAR(label->texture()->contentSize().width, c.content.width, 1);
        EXPECT_NEAR(label->texture()->contentSize().height, c.content.height, 1);
        EXPECT_NEAR(label->contentSize().width, c.content.width, 1);
        if (c.pixelsWide) {
            EXPECT_EQ(label->texture()->pixelsWide(), c.pixelsWide);
            EXPECT_EQ(label->texture()->pixelsHigh(), c.pixelsHigh);
        }
    }
}

// Where the ink sits in an RGBA text texture: the centre of its alpha, as fractions of the size.
CGPoint inkCentre(const Pixels& rgba, int w, int h) {
    // Takes the alpha-weighted mean of the pixel positions; alpha is the fourth byte of each
    // pixel, and rows follow each other without padding. Dividing by the size makes it a fraction:
    // ink only in column 65 of a texture 130 wide gives 0.5.
    double sx = 0, sy = 0, sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double a = rgba[(size_t(y) * w + x) * 4 + 3];
            sx += a * x;
            sy += a * y;
            sum += a;
        }
    }
    // Without ink the mean would be 0 / 0. The -1 lies below every band the test uses, so a blank
    // texture fails there.
    return sum > 0 ? CGPoint{float(sx / sum / w), float(sy / sum / h)} : CGPoint{-1, -1};
}

// Two letters are far narrower than the 128 pixel box, so their centre moves clearly with the
// alignment. The bands are wide because glyph sizes depend on the font matched.
TEST_F(GXLabelTTFTest, DefinitionTexturesPlaceTheTextByAlignment) {
    struct Case {
        GXTextAlignment h;
        GXVerticalTextAlignment v;
        float x0, x1;  // expected band of the ink's centre, across
        float y0, y1;  // and down (texture row 0 first)
    } cases[] = {
        {kGXTextAlignmentLeft, kGXVerticalTextAlignmentTop, 0.0f, 0.3f, 0.0f, 0.35f},
        {kGXTextAlignmentCenter, kGXVerticalTextAlignmentCenter, 0.4f, 0.6f, 0.35f, 0.65f},
        {kGXTextAlignmentRight, kGXVerticalTextAlignmentBottom, 0.7f, 1.0f, 0.65f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "h " << c.h << " v " << c.v);
        auto definition = GXFontDefinition::fontDefinitionWithFontName("Helvetica", 16);
        definition->setDimensions(CGSize{128, 64});
        definition->setAlignment(c.h);
        definition->setVertAlignment(c.v);
        definition->setFontFillColor(gxColor3B{255, 255, 0});
        definition->enableStroke(true);
        definition->setStrokeSize(2);
        definition->setStrokeColor(gxColor3B{0, 0, 255});
        GXTexture2D texture;
        ASSERT_TRUE(texture.initWithString("ab", *definition));
        // Two pixels of room for the outline around a power-of-two box.
        ASSERT_EQ(texture.pixelsWide(), 130u);
        // Asserted rather than expected, because the read-back and inkCentre below count on
        // exactly 130x66 pixels.
        ASSERT_EQ(texture.pixelsHigh(), 66u);
        EXPECT_TRUE(texture.hasPremultipliedAlpha());
        const Pixels pixels = gxtest::readTexture(texture.name(), 130, 66);
        ASSERT_FALSE(pixels.empty());
        const CGPoint centre = inkCentre(pixels, 130, 66);
        EXPECT_GE(centre.x, c.x0);
        EXPECT_LE(centre.x, c.x1);
        EXPECT_GE(centre.y, c.y0);
        EXPECT_LE(centre.y, c.y1);
    }
}

// The texture pointer stands for the rendering: the same pointer means the label kept its texture,
// a different one that it rendered again.
TEST_F(GXLabelTTFTest, OnlyEffectiveChangesRenderAgain) {
    auto label = GXLabelTTF::labelWithString("Hi", "Helvetica", 16);
    ASSERT_TRUE(label && label->texture());
    GXTexture2D* first = label->texture();
    label->setFontSize(16);
    label->setHorizontalAlignment(kGXTextAlignmentLeft);
    label->setString("Hi");
    EXPECT_EQ(label->texture(), first);

    // A shadow asked for without update waits for the next rendering.
    label->enableShadowWithOffset(CGSize{2, -2}, 0.5f, 1, false);
    EXPECT_EQ(label->texture(), first);
    // The new string forces a rendering, which picks up the waiting shadow. The RGBA8888 format
    // shows it, since the label has another format once the shadow is disabled below.
    label->setString("Ho");
    ASSERT_NE(label->texture(), first);
    EXPECT_EQ(label->texture()->pixelFormat(), kGXPixelFormatRGBA8888);
    GXTexture2D* shadowed = label->texture();
    label->setFontSize(20);
    EXPECT_NE(label->texture(), shadowed);
    label->disableShadowAndUpdateImage(true);
    EXPECT_NE(label->texture()->pixelFormat(), kGXPixelFormatRGBA8888);

    // No font (a path to no file): the label keeps what it shows.
    GXTexture2D* kept = label->texture();
    // The name is stored although nothing can be rendered with it, so fontName() and the texture
    // on show disagree until a usable font is set.
    label->setFontName("/no/such/font");
    EXPECT_EQ(label->fontName(), "/no/such/font");
    EXPECT_EQ(label->texture(), kept);
    // A box beyond the largest texture: the label keeps what it shows too.
    label->setFontName("Helvetica");
    kept = label->texture();
    // One pixel over the limit, turned into points because dimensions are scaled up again for
    // rendering: a limit of 4096 at scale 2 gives 4097 / 2 = 2048.5 points, which is 4097 pixels.
    const float beyond = float(GXConfiguration::sharedConfiguration()->maxTextureSize()) + 1;
    label->setDimensions(CGSize{beyond / gxContentScaleFactor(), 20});
    EXPECT_EQ(label->texture(), kept);
}

// Each device kind here has its own resolution type, and the texture takes the one in force when
// the label is rendered, hence the scope before the factory call.
TEST_F(GXLabelTTFTest, ResolutionTypeFollowsTheDevice) {
    struct Case {
        host::DeviceKind kind;
        float scale;
        gxResourceResolution expected;
    } cases[] = {
        {host::DeviceKind::TabletRetina, 2, kGXResolutioniPadRetinaDisplay},
        {host::DeviceKind::Tablet, 1, kGXResolutioniPad},
        {host::DeviceKind::PhoneRetina, 2, kGXResolutioniPhoneRetinaDisplay},
        {host::DeviceKind::Phone, 1, kGXResolutioniPhone},
    };
    for (const Case& c : cases) {
        gxtesting::DeviceScope device(c.kind, c.scale);
        auto label = GXLabelTTF::labelWithString("1", "Helvetica", 12);
        ASSERT_TRUE(label && label->texture());
        EXPECT_EQ(label->texture()->resolutionType(), c.expected) << int(c.kind);
    }
}

TEST_F(GXLabelTTFTest, FontDefinitionRoundTrip) {
    auto label = GXLabelTTF::labelWithString("Hi", "Helvetica", 14, CGSize{100, 40}, kGXTextAlignmentRight);
    ASSERT_TRUE(label);
    // The first two calls only store their effect; the last one passes true and renders all the
    // changes together.
    label->enableShadowWithOffset(CGSize{3, -3}, 0.9f, 2, false);
    label->enableStrokeWithColor(gxColor3B{1, 2, 3}, 1.5f, false);
    label->setFontFillColor(gxColor3B{9, 8, 7}, true);
    {
        // At a content scale of 2 the point values become pixels: size 14 gives 28, stroke 1.5
        // gives 3 and shadow offset 3 gives 6.
        gxtesting::DeviceScope retina(host::DeviceKind::PhoneRetina, 2);
        auto adjusted = label->prepareFontDefinitionAndAdjustForResolution(true);
        EXPECT_EQ(adjusted->fontSize(), 28);
        EXPECT_EQ(adjusted->strokeSize(), 3);
        EXPECT_EQ(adjusted->shadowOffset().width, 6);
        EXPECT_EQ(adjusted->shadowBlur(), 2);  // not scaled
    }
    // Read outside the scope, the values are in points again. The label's 100x40 box is not
    // carried over: the width is 0.
    auto definition = label->getFontDefinition();
    EXPECT_EQ(definition->fontSize(), 14);
    EXPECT_EQ(definition->alignment(), kGXTextAlignmentRight);
    EXPECT_EQ(definition->dimensions().width, 0);
    EXPECT_EQ(definition->fontFillColor().r, 9);
    EXPECT_EQ(definition->strokeColor().b, 3);

    // Applying the definition therefore clears the label's box, and the shadow opacity, set to 0.9
    // above, reads 0.5 afterwards.
    label->setFontDefinition(*definition);
    EXPECT_EQ(label->dimensions().width, 0);
    EXPECT_EQ(label->shadowOpacity(), 0.5f);
    EXPECT_TRUE(label->shadowEnabled());
    EXPECT_TRUE(label->strokeEnabled());
    EXPECT_EQ(label->horizontalAlignment(), kGXTextAlignmentRight);
    ASSERT_TRUE(label->texture());

    auto fromDefinition = GXLabelTTF::labelWithString("Hi", *definition);
    ASSERT_TRUE(fromDefinition && fromDefinition->texture());
    EXPECT_EQ(fromDefinition->fontSize(), 14);
}

TEST_F(GXLabelTTFTest, FontFilesOfTheResourcesAreNamedAfterTheFile) {
    const std::filesystem::path system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(system)) GTEST_SKIP() << "no font file to copy";
    // The process id keeps simultaneous runs out of each other's directory; overwrite_existing
    // below copes with a file left there by an earlier run.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("gx-ttf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::copy_file(system, dir / "fonts" / "Tall.TTF", std::filesystem::copy_options::overwrite_existing);
    GXFileUtils::sharedFileUtils()->setBundle(base::Bundle::bundleWithPath(dir));

    EXPECT_EQ(GXLabelTTF::getFontName("fonts/Tall.TTF"), "Tall");
    EXPECT_EQ(GXLabelTTF::getFontName("fonts/Tall.ttf"), "Tall");  // registered once, answered again
    EXPECT_EQ(GXLabelTTF::getFontName("Marker Felt"), "Marker Felt");
    // Registering the same file again still counts as success; a path to no file does not.
    EXPECT_TRUE(GXTexture2DFont::registerFontFile((dir / "fonts" / "Tall.TTF").string()));
    EXPECT_FALSE(GXTexture2DFont::registerFontFile((dir / "fonts" / "Missing.ttf").string()));
    auto label = GXLabelTTF::labelWithString("Tall", "fonts/Tall.TTF", 18);
    ASSERT_TRUE(label && label->texture());
    EXPECT_EQ(label->fontName(), "Tall");

    // The file utilities are shared, so the bundle and cached entries go before the directory
    // does; later lookups could otherwise lead to deleted files.
    GXFileUtils::sharedFileUtils()->setBundle(nullptr);
    GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    std::filesystem::remove_all(dir);
}

class GXLabelTTFGolden : public gxtest::GLViewFixture {
protected:
    // Width and height are set before the base SetUp() runs, so that it already sees the 128x64
    // view size.
    void SetUp() override {
        width = 128;
        height = 64;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    }
};

TEST_F(GXLabelTTFGolden, ShadowAndStroke) {
    auto scene = GXScene::node();
    scene->addChild(GXLayerColor::layerWithColor(gxColor4B{60, 120, 200, 255}).get());
    // A font file by path: a family name gets whichever font the machine matches it to.
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "no font file to draw with";
    auto label = GXLabelTTF::labelWithString("Party!", font, 28);
    ASSERT_TRUE(label);
    // Only the last of these three calls asks for an update, so fill, stroke and shadow are
    // rendered together.
    label->setFontFillColor(gxColor3B{255, 220, 0}, false);
    label->enableStrokeWithColor(gxColor3B{200, 0, 60}, 2, false);
    label->enableShadowWithOffset(CGSize{3, -3}, 0.5f, 2, true);
    label->setPosition(CGPoint{64, 32});
    scene->addChild(label.get());
    GXDirector::sharedDirector()->runWithScene(scene.get());

    const Pixels pixels = view->surface()->readPixels();
    const int w = int(width), h = int(height);
    ASSERT_EQ(pixels.size(), size_t(w * h * 4));
    // A negative result means that the picture could not be read. It needs its own check, because
    // -1 would also pass the limit of 8 below.
    const long off = gxtest::goldenPixelsDiffering(pixels, w, h, std::string(GX_LABELS_TESTDATA) + "/label_shadow_stroke.png");
    ASSERT_GE(off, 0) << "golden picture unreadable";
    // A few glyph-edge pixels may round differently.
    EXPECT_LE(off, 8) << off << " pixels differ";
}

}  // namespace
