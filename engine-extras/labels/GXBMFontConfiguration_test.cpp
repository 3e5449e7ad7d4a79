/*
 * Tests the bitmap font parser on texts held in memory, then the shared cache on files in a
 * temporary directory. One good text covers carriage returns, a repeated code, codes above 16 bits
 * and a kerning pair; a table of bad texts pairs each with a fragment of the reason it must give.
 * The cache test compares object addresses to tell a shared configuration from a newly parsed one.
 */
#include "engine-extras/labels/GXBMFontConfiguration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "engine-extras/labels/GXLabelBMFont.h"
#include "engine/director/GXDirector.h"

namespace {

// Header lines shared by the good and the bad texts.
constexpr const char* kFont =
    "info face=\"Test\" size=32 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=1,2,3,4 spacing=1,1\r\n"
    "common lineHeight=32 base=26 scaleW=64 scaleH=32 pages=1 packed=0\r\n"
    "page id=0 file=\"sheet.png\"\r\n"
    "chars count=4\r\n"
    "char id=65   x=0     y=0     width=20    height=22    xoffset=0     yoffset=5     xadvance=19    page=0  chnl=15\r\n"
    "char id=66   x=20    y=0     width=18    height=22    xoffset=1     yoffset=5     xadvance=18    page=0  chnl=15\r\n"
    "char id=66   x=40    y=0     width=17    height=22    xoffset=-1    yoffset=5     xadvance=16    page=0  chnl=15\r\n"
    "char id=65601 x=0 y=0 width=9 height=9 xoffset=0 yoffset=0 xadvance=9 page=0 chnl=15\r\n"
    "kernings count=2\r\n"
    "kerning first=65  second=86  amount=-2\r\n"
    "kerning first=65601  second=66  amount=-7\r\n";

TEST(GXBMFontConfigurationTest, ParsesTheTextFormat) {
    auto font = base::make<GXBMFontConfiguration>();
    std::string error;
    ASSERT_TRUE(font->initWithString(kFont, "fonts/title.fnt", &error)) << error;
    EXPECT_EQ(font->commonHeight(), 32);
    EXPECT_EQ(font->atlasName(), "fonts/sheet.png");
    // The code above 65535 is ignored rather than folded onto 'A' (65601 & 0xFFFF = 65).
    EXPECT_EQ(font->characterSet().size(), 2u);
    // Four glyph lines leave two glyphs: 65, then 66 twice, and 65601, which is dropped.
    EXPECT_EQ(font->glyphCount(), 2u);
    const gxBMFontDef* a = font->fontDef('A');
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rect.origin.x, 0);
    EXPECT_EQ(a->rect.size.width, 20);
    EXPECT_EQ(a->rect.size.height, 22);
    EXPECT_EQ(a->yOffset, 5);
    EXPECT_EQ(a->xAdvance, 19);
    // A code defined twice: the later line holds.
    ASSERT_TRUE(font->fontDef('B'));
    EXPECT_EQ(font->fontDef('B')->xOffset, -1);
    EXPECT_EQ(font->kerningAmount('A', 'V'), -2);
    EXPECT_EQ(font->kerningAmount('V', 'A'), 0);
    // Cut to 16 bits, the pair 65601 and 66 would land on 'A' and 'B' with -7; reading 0 shows
    // that it was dropped.
    EXPECT_EQ(font->kerningAmount('A', 'B'), 0);
    EXPECT_EQ(font->kerningCount(), 1u);
    // The info line's padding is not read.
    EXPECT_EQ(font->padding().left, 0);
    font->parseInfoArguments(
        "info face=\"T\" size=32 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
        "padding=1,2,3,4 spacing=1,1");
    // The numbers 1,2,3,4 stand for top, right, bottom and left, so left is 4 although the struct
    // lists it first.
    EXPECT_EQ(font->padding().top, 1);
    EXPECT_EQ(font->padding().left, 4);
    EXPECT_NE(font->description().find("Glphys:2 Kernings:1 | Image = fonts/sheet.png>"), std::string::npos);

    // Without a folder the image name stands alone; missing values read as zero.
    ASSERT_TRUE(font->initWithString("page id=0 file=\"a=b.png\"\nchar id=67\n", "plain.fnt", &error)) << error;
    EXPECT_EQ(font->atlasName(), "a=b.png");
    ASSERT_TRUE(font->fontDef('C'));
    // The line "char id=67" has two pieces and the width would be the fifth, so it reads 0.
    EXPECT_EQ(font->fontDef('C')->rect.size.width, 0);
}

TEST(GXBMFontConfigurationTest, RefusesMalformedAndHostileText) {
    // Put in front of a line under test, this valid page line makes that line number 2 in the
    // expected reasons.
    const std::string page = "page id=0 file=\"sheet.png\"\n";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"no page", "common lineHeight=32\nchar id=65 x=0\n", "no page line"},
        {"unquoted page", "page id=0 file=sheet.png\n", "line 1: page line without a quoted file name"},
        {"empty page name", "page id=0 file=\"\"\n", "quoted file name"},
        {"second page", page + "page id=1 file=\"more.png\"\n", "line 2: page 1: only page 0"},
        {"glyph on page 3", page + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1 page=3\n",
         "character 65 on page 3"},
        {"negative width", page + "char id=65 x=0 y=0 width=-4 height=1\n", "glyph width -4 out of range"},
        {"huge height", page + "char id=65 x=0 y=0 width=1 height=99999\n", "glyph height 99999 out of range"},
        {"offset beyond 16 bits", page + "char id=65 x=0 y=0 width=1 height=1 xoffset=40000\n", "x offset"},
        {"advance overflows", page + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 "
                                     "xadvance=99999999999999999999\n", "x advance"},
        {"negative id", page + "char id=-65 x=0\n", "character id -65"},
        {"negative line height", "common lineHeight=-3 base=2\n" + page, "line 1: line height -3"},
        {"kerning amount", page + "kerning first=65 second=66 amount=70000\n", "kerning amount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = base::make<GXBMFontConfiguration>();
        std::string error;
        EXPECT_FALSE(font->initWithString(c.text, "f.fnt", &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The first case stores a glyph before the missing page is noticed, so a count of 0 there
        // shows that the table was emptied on refusal.
        EXPECT_EQ(font->glyphCount(), 0u);
    }
    // The reason quotes only the start of an endless number.
    std::string error;
    EXPECT_FALSE(base::make<GXBMFontConfiguration>()->initWithString(
        page + "char id=65 x=" + std::string(100000, '9') + " y=0\n", "f.fnt", &error));
    EXPECT_NE(error.find("line 2: glyph x 999"), std::string::npos) << error;
    EXPECT_LT(error.size(), 80u);
}

TEST(GXBMFontConfigurationTest, CacheSharesParsesOnceAndForgetsFailures) {
    base::testing::TemporaryDirectory dir;
    const std::string good = (dir / "good.fnt").string(), bad = (dir / "bad.fnt").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(good) << kFont;
    std::ofstream(bad) << "common lineHeight=32\n";

    base::Ref<GXBMFontConfiguration> first = loadFntConfiguration(good);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->atlasName(), (dir / "sheet.png").string());
    EXPECT_EQ(loadFntConfiguration(good).get(), first.get());
    GXLabelBMFont::purgeCachedData();
    // first still holds the old object, so its address cannot be reused and a different pointer
    // proves a new parse. The same holds for second below.
    EXPECT_NE(loadFntConfiguration(good).get(), first.get());
    // The director purges the fonts on a memory warning.
    base::Ref<GXBMFontConfiguration> second = loadFntConfiguration(good);
    GXDirector::sharedDirector()->purgeCachedData();
    EXPECT_NE(loadFntConfiguration(good).get(), second.get());

    {
        // The block ends this capture before the later one in the same test begins.
        base::LogCapture log;
        EXPECT_FALSE(loadFntConfiguration(bad));
        // The bad file has a line height but no page line, so it is refused only at the end of its
        // text.
        EXPECT_TRUE(log.contains("engine: Error parsing FNTfile " + bad + ": no page line"));
        EXPECT_FALSE(loadFntConfiguration((dir / "missing.fnt").string()));
        EXPECT_TRUE(log.contains("engine: Error parsing FNTfile " + (dir / "missing.fnt").string()));
    }
    // Nothing was cached for the bad file: fixed, it loads.
    std::ofstream(bad) << kFont;
    EXPECT_TRUE(loadFntConfiguration(bad));

    // A file too large to be a font is refused before it is read.
    std::ofstream(dir / "large.fnt") << std::string(kGXBMFontMaxFileSize + 1, ' ');
    base::LogCapture log;
    // The file is one byte over the limit, 8388609 against 8388608; the comparison is strict, so a
    // file of exactly the limit would still be read.
    EXPECT_FALSE(loadFntConfiguration((dir / "large.fnt").string()));
    EXPECT_TRUE(log.contains("too large"));
    // The cache outlives the test, so it is emptied here to keep fonts from the temporary
    // directory out of later tests.
    GXLabelBMFont::purgeCachedData();
}

}  // namespace
