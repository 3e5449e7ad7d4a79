#include "engine-extras/labels/GXLabelBMFont.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXNodeRGBA.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/Screenshot.h"

namespace {

using Pixels = std::vector<uint8_t>;

struct Glyph {
    char16_t code;
    int x, w, h, xOffset, yOffset, xAdvance;
    uint8_t r, g, b;
};

class GXLabelBMFontTest : public gxtest::GLViewFixture {
protected:
    void TearDown() override {
        GXLabelBMFont::purgeCachedData();
        GLViewFixture::TearDown();
    }

    // Writes name.fnt and name.png: the glyphs side by side in one row, each a block of its colour.
    std::string font(const std::string& name, int lineHeight, const std::vector<Glyph>& glyphs,
                     const std::string& kerning = "") {
        int imageWidth = 0, imageHeight = 1;
        for (const Glyph& g : glyphs) {
            imageWidth = std::max(imageWidth, g.x + g.w);
            imageHeight = std::max(imageHeight, g.h);
        }
        Pixels pixels(size_t(imageWidth) * imageHeight * 4, 0);
        std::string fnt = "common lineHeight=" + std::to_string(lineHeight) + " base=0\npage id=0 file=\"" + name +
                          ".png\"\n";
        for (const Glyph& g : glyphs) {
            for (int y = 0; y < g.h; ++y) {
                for (int x = g.x; x < g.x + g.w; ++x) {
                    uint8_t* p = &pixels[(size_t(y) * imageWidth + x) * 4];
                    p[0] = g.r, p[1] = g.g, p[2] = g.b, p[3] = 255;
                }
            }
            fnt += "char id=" + std::to_string(g.code) + " x=" + std::to_string(g.x) + " y=0 width=" +
                   std::to_string(g.w) + " height=" + std::to_string(g.h) + " xoffset=" + std::to_string(g.xOffset) +
                   " yoffset=" + std::to_string(g.yOffset) + " xadvance=" + std::to_string(g.xAdvance) +
                   " page=0 chnl=15\n";
        }
        fnt += kerning;
        EXPECT_TRUE(host::Image::imageWithPixels(imageWidth, std::max(imageHeight, 1), std::move(pixels),
                                                 host::ImageAlphaInfo::Last)
                        ->writePNG((dir / (name + ".png")).string()));
        std::ofstream(dir / (name + ".fnt")) << fnt;
        return (dir / (name + ".fnt")).string();
    }

    // A: 20 × 22, y offset 5, advance 19; B: 18 × 22, x offset 1, advance 18; kerning (A, B) −2.
    std::string abFont() {
        return font("ab", 32, {{'A', 0, 20, 22, 0, 5, 19, 255, 0, 0}, {'B', 20, 18, 22, 1, 5, 18, 0, 255, 0}},
                    "kerning first=65 second=66 amount=-2\n");
    }

    // Lower-case letters 8 wide advancing 8, a blank advancing 4.
    std::string lettersFont() {
        std::vector<Glyph> glyphs{{' ', 0, 0, 0, 0, 0, 4, 0, 0, 0}};
        for (char16_t c = 'a'; c <= 'z'; ++c) glyphs.push_back({c, (c - 'a') * 8, 8, 10, 0, 0, 8, 255, 255, 255});
        return font("letters", 12, glyphs);
    }

    static CGPoint at(GXLabelBMFont* label, int tag) {
        GXNode* glyph = label->getChildByTag(tag);
        return glyph ? glyph->position() : CGPoint{-1, -1};
    }
    static int visibleGlyphs(GXLabelBMFont* label) {
        int n = 0;
        for (base::Object* child : *label->children()) n += static_cast<GXNode*>(child)->visible() ? 1 : 0;
        return n;
    }

    base::testing::TemporaryDirectory dir;
};

}  // namespace

TEST_F(GXLabelBMFontTest, PlacesGlyphsWithOffsetsAdvanceAndKerning) {
    auto label = GXLabelBMFont::labelWithString("AB", abFont());
    ASSERT_TRUE(label);
    EXPECT_EQ(at(label.get(), 0).x, 10);
    EXPECT_EQ(at(label.get(), 0).y, 16);
    EXPECT_EQ(at(label.get(), 1).x, 19 + 1 + 9 - 2);
    EXPECT_EQ(at(label.get(), 1).y, 16);
    EXPECT_EQ(label->contentSize().width, 35);
    EXPECT_EQ(label->contentSize().height, 32);
    EXPECT_EQ(label->anchorPoint().x, 0.5f);
    EXPECT_EQ(label->getChildByTag(1)->zOrder(), 1);
    // One sprite per glyph, in the label's single atlas.
    EXPECT_EQ(label->textureAtlas()->totalQuads(), 2u);

    const struct {
        const char* text;
        float height;
        int glyphs;
    } lines[] = {
        {"A\n", 32, 1},        // a trailing line feed adds no line
        {"A\n\nB", 96, 2},     // two in the middle add two
        {"A?B", 32, 2},        // a character the font lacks takes no space
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.text);
        label->setString(c.text);
        EXPECT_EQ(label->contentSize().height, c.height);
        EXPECT_EQ(visibleGlyphs(label.get()), c.glyphs);
    }
    EXPECT_EQ(at(label.get(), 2).x, 19 + 1 + 9 - 2) << "the missing character leaves A, B a kerned pair";
    // Kerning pairs neighbours on one line: B starting the next line keeps its own place.
    label->setString("A\nB");
    EXPECT_EQ(at(label.get(), 2).x, 1 + 9);
}

TEST_F(GXLabelBMFontTest, SeveralLinesAreAsWideAsTheWidestLine) {
    auto label = GXLabelBMFont::labelWithString("AA\nB", abFont());
    ASSERT_TRUE(label);
    // A reaches one pixel past its advance; B ends at its advance.
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"AA\nB", 19 + 19 + 1},      // a shorter last line leaves the first line's overhang
        {"B\nAA", 19 + 19 + 1},      // the widest line last
        {"AAB\nA", 19 + 19 - 2 + 18}, // the last line's overhang belongs to a narrower line
        {"A\n\n", 19 + 1},
    };
    for (const auto& c : cases) {
        label->setString(c.text);
        EXPECT_EQ(label->contentSize().width, c.width) << c.text;
    }
}

TEST_F(GXLabelBMFontTest, ReusesHiddenSpritesAndKeepsSizeForEmptyText) {
    auto label = GXLabelBMFont::labelWithString("ABBAA", abFont());
    ASSERT_TRUE(label);
    std::vector<GXNode*> sprites;
    for (int tag = 0; tag < 5; ++tag) sprites.push_back(label->getChildByTag(tag));
    label->setString("BA");
    EXPECT_EQ(label->children()->count(), 5u);
    EXPECT_EQ(label->getChildByTag(0), sprites[0]);
    EXPECT_EQ(label->getChildByTag(1), sprites[1]);
    EXPECT_EQ(visibleGlyphs(label.get()), 2);
    EXPECT_EQ(label->contentSize().width, 19 + 18 + 1) << "A is one wider than its advance";

    label->setString("");
    EXPECT_EQ(visibleGlyphs(label.get()), 0);
    EXPECT_EQ(label->contentSize().width, 38);
    EXPECT_EQ(label->string(), "");
}

TEST_F(GXLabelBMFontTest, WrapsAtWordsAndAligns) {
    auto label = GXLabelBMFont::labelWithString("one two three", lettersFont(), 60);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->string(), "one two\nthree");
    EXPECT_EQ(label->contentSize().height, 24);
    EXPECT_EQ(at(label.get(), 8).x, 4) << "three starts the second line";

    // A word wider than the width stays whole on its own line.
    label->setString("abcdefghij ab");
    EXPECT_EQ(label->string(), "abcdefghij\nab");
    label->setWidth(-1);
    EXPECT_EQ(label->string(), "abcdefghij ab");

    // Centre: each line moves by half the difference between the content width and its width.
    label->setString("abcd\nab");
    label->setAlignment(kGXTextAlignmentCenter);
    EXPECT_EQ(at(label.get(), 0).x, 4);
    EXPECT_EQ(at(label.get(), 5).x, 4 + 16 - 8);
    label->setAlignment(kGXTextAlignmentRight);
    EXPECT_EQ(at(label.get(), 5).x, 4 + 32 - 16);
    EXPECT_EQ(at(label.get(), 6).x, 12 + 32 - 16);
    // An empty line moves on the glyph index only: the line after it is aligned on its own glyphs.
    label->setString("abcd\n\nab");
    label->setAlignment(kGXTextAlignmentCenter);
    EXPECT_EQ(at(label.get(), 6).x, 4 + 16 - 8);
    EXPECT_EQ(at(label.get(), 7).x, 12 + 16 - 8);
    // A line ending in a character the font lacks is as wide as its glyphs.
    label->setString("ab?\nabcd");
    EXPECT_EQ(at(label.get(), 0).x, 4 + 16 - 8);

    // Characters the font lacks are kept in the text and pair glyphs with their own characters.
    label->setAlignment(kGXTextAlignmentLeft);
    label->setWidth(40);
    label->setString("ab?? cd ef");
    EXPECT_EQ(label->string(), "ab?? cd\nef");
}

TEST_F(GXLabelBMFontTest, AnotherFontWrapsAndAlignsTheTextAgain) {
    std::vector<Glyph> wideGlyphs{{' ', 0, 0, 0, 0, 0, 8, 0, 0, 0}};
    for (char16_t c = 'a'; c <= 'd'; ++c) wideGlyphs.push_back({c, (c - 'a') * 16, 16, 10, 0, 0, 16, 255, 255, 255});
    const std::string wide = font("wide", 12, wideGlyphs), letters = lettersFont();

    auto label = GXLabelBMFont::labelWithString("abcd\nab", letters, -1, kGXTextAlignmentCenter);
    ASSERT_TRUE(label);
    label->setFntFile(wide);
    EXPECT_EQ(label->contentSize().width, 64);
    EXPECT_EQ(at(label.get(), 5).x, 8 + 32 - 16) << "the short line stays centred";

    label->setWidth(40);
    label->setString("ab cd");
    EXPECT_EQ(label->string(), "ab\ncd");
    label->setFntFile(letters);
    EXPECT_EQ(label->string(), "ab cd") << "the narrower glyphs fit on one line";
}

TEST_F(GXLabelBMFontTest, ColourAndOpacityReachEveryGlyph) {
    auto parent = GXNodeRGBA::node();
    parent->setCascadeColorEnabled(true);
    parent->setColor(gxColor3B{128, 128, 128});
    auto label = GXLabelBMFont::labelWithString("AB", abFont());
    ASSERT_TRUE(label);
    parent->addChild(label.get());
    label->setColor(gxColor3B{255, 255, 255});
    auto* glyph = dynamic_cast<GXSprite*>(label->getChildByTag(1));
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->displayedColor().r, 128);
    EXPECT_EQ(glyph->displayedColor().b, 128);
    label->setOpacity(100);
    EXPECT_EQ(glyph->displayedOpacity(), 100);
    // A glyph made later starts with the label's colour and opacity.
    label->setString("ABA");
    auto* later = dynamic_cast<GXSprite*>(label->getChildByTag(2));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->displayedColor().g, 128);
    EXPECT_EQ(later->displayedOpacity(), 100);
    EXPECT_EQ(later->doesOpacityModifyRGB(), label->doesOpacityModifyRGB());
}

TEST_F(GXLabelBMFontTest, UnreadableFontsGiveNoLabel) {
    EXPECT_FALSE(GXLabelBMFont::labelWithString("A", (dir / "missing.fnt").string()));
    std::ofstream(dir / "noimage.fnt") << "page id=0 file=\"nothing.png\"\n";
    EXPECT_FALSE(GXLabelBMFont::labelWithString("A", (dir / "noimage.fnt").string()));
    // Without a font: an empty label; a font that cannot load later changes nothing.
    auto label = base::make<GXLabelBMFont>();
    ASSERT_TRUE(label->init());
    label->setFntFile((dir / "missing.fnt").string());
    EXPECT_EQ(label->fntFile(), "");
    label->setFntFile(abFont());
    label->setString("AB");
    EXPECT_EQ(label->contentSize().width, 35);
}

// "AVA" over "BAB" centred, with the pair A, V kerned by −3; "AB" right-aligned under "BABAB".
TEST_F(GXLabelBMFontTest, GoldenFrame) {
    const std::string small = font("small", 12,
                                   {{'A', 0, 8, 10, 0, 1, 9, 255, 0, 0},
                                    {'V', 8, 8, 10, 0, 1, 9, 0, 0, 255},
                                    {'B', 16, 7, 10, 0, 1, 8, 0, 255, 0},
                                    {' ', 23, 0, 0, 0, 0, 4, 0, 0, 0}},
                                   "kerning first=65 second=86 amount=-3\n");
    auto scene = GXScene::node();
    auto centred = GXLabelBMFont::labelWithString("AVA\nB BAB", small, -1, kGXTextAlignmentCenter);
    auto right = GXLabelBMFont::labelWithString("AB\nBABAB", small, -1, kGXTextAlignmentRight);
    ASSERT_TRUE(centred && right);
    centred->setAnchorPoint(CGPointZero);
    centred->setPosition(CGPoint{4, 36});
    right->setAnchorPoint(CGPointZero);
    right->setPosition(CGPoint{4, 4});
    scene->addChild(centred.get());
    scene->addChild(right.get());
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::string path = std::string(GX_LABELS_TESTDATA) + "/label_bmfont.png";
    const long off = gxtest::goldenPixelsDiffering(image->pixels(), int(width), int(height), path);
    ASSERT_GE(off, 0) << path << " cannot be read or has another size";
    EXPECT_LE(off, 8) << off << " pixels differ";
}
