/*
 * Checks GXTexture2D from plain calculations up to real uploads and draws. The TEST cases need no
 * GL view: format facts, image plans, pixel conversion, grey text bitmaps, and an upload tried on
 * a thread without a context. The TEST_F cases run on gxtest::GLViewFixture, where uploads are
 * judged by reading texels or the surface back and by asking glGetError whether GL objected. A
 * refused texture is expected to keep GL name 0. The default alpha pixel format is static state,
 * so the test that changes it puts it back at its end.
 */
#include "engine/textures/GXTexture2D.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/value/Exception.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXGlobals.h"
#include "engine/textures/GXFontDefinition.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"

using host::Image;
using host::ImageAlphaInfo;
using host::ImageColorSpace;

namespace {

// pixel holds the four RGBA bytes of one pixel and is repeated w * h times, rows without padding.
base::Ref<Image> solidImage(int w, int h, std::vector<uint8_t> pixel, ImageAlphaInfo info,
                            ImageColorSpace space = ImageColorSpace::RGB) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    return Image::imageWithPixels(w, h, std::move(rgba), info, space);
}

// The major number sits in the top byte and the smaller parts below it, so comparing two versions
// as integers puts them in order: OS6 is 0x06010300.
constexpr uint32_t OS4 = 4u << 24;
constexpr uint32_t OS5 = 5u << 24;
constexpr uint32_t OS6 = (6u << 24) | (1u << 16) | (3u << 8);

}  // namespace

TEST(GXTexture2D, FormatFactsAndPowerOfTwo) {
    // The edges: 0 stays 0, an exact power is its own answer, one more goes to the next (1025 to
    // 2048), and 0x80000000 is the largest power a uint32_t holds, so a further doubling would
    // wrap to 0.
    const struct {
        uint32_t in, out;
    } powers[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {100, 128}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u}};
    for (auto p : powers) EXPECT_EQ(nextPowerOfTwo(p.in), p.out) << p.in;

    // RGB888 is expected at 32 bits although convertRGBA8888 packs it into three bytes a pixel, so
    // the size of such a buffer cannot be worked out from this figure. The last row is a value
    // with no named format: it gives -1 and an empty name, not an exception.
    const struct {
        gxPixelFormat format;
        int32_t bits;
        const char* name;
    } formats[] = {{kGXPixelFormatRGBA8888, 32, "RGBA8888"}, {kGXPixelFormatRGB888, 32, "RGB888"},
                   {kGXPixelFormatRGB565, 16, "RGB565"},     {kGXPixelFormatA8, 8, "A8"},
                   {kGXPixelFormatI8, 8, "I8"},              {kGXPixelFormatAI88, 16, "AI88"},
                   {kGXPixelFormatRGBA4444, 16, "RGBA4444"}, {kGXPixelFormatRGB5A1, 16, "RGB5A1"},
                   {kGXPixelFormatPVRTC4, 4, "PVRTC4"},      {kGXPixelFormatPVRTC2, 2, "PVRTC2"},
                   {gxPixelFormat(10), -1, ""}};
    for (auto f : formats) {
        EXPECT_EQ(GXTexture2D::bitsPerPixelForFormat(f.format), f.bits) << f.name;
        EXPECT_EQ(GXTexture2D::stringForFormat(f.format), f.name);
    }
}

TEST(GXTexture2D, ImagePlanChoosesFormatSizeAndAlpha) {
    const auto alpha100x50 = solidImage(100, 50, {10, 20, 30, 128}, ImageAlphaInfo::Last);
    // 33 is a width whose rows are not whole multiples of four bytes. At two bytes a pixel a row
    // is 66 bytes, and 34 pixels make it 68; at one byte a pixel it takes 36 pixels. At four bytes
    // a pixel the row is already 132 and stays.
    const auto opaque33 = solidImage(33, 4, {10, 20, 30, 255}, ImageAlphaInfo::None);
    const auto mask33 = solidImage(33, 4, {0, 0, 0, 77}, ImageAlphaInfo::Only, ImageColorSpace::None);
    // The same pixels and default format are planned on two versions below: on OS4 the unused
    // fourth channel counts as alpha and keeps RGBA4444, on OS6 the image is opaque and becomes
    // RGB565.
    const auto skipLast = solidImage(8, 8, {1, 2, 3, 255}, ImageAlphaInfo::NoneSkipLast);
    // Each row changes one or two inputs against its neighbours, so a failing row points at the
    // rule behind it: rounding to powers of two, row padding, the choice for opaque images, or the
    // version.
    const struct {
        const char* what;
        const Image* image;
        gxPixelFormat defaultFormat;
        bool npot;
        uint32_t os;
        GXTexture2D::ImagePlan plan;
    } cases[] = {
        {"no NPOT rounds up", alpha100x50.get(), kGXPixelFormatRGBA8888, false, OS6, {kGXPixelFormatRGBA8888, true, 128, 64}},
        {"NPOT keeps the size", alpha100x50.get(), kGXPixelFormatRGBA4444, true, OS6, {kGXPixelFormatRGBA4444, true, 100, 50}},
        {"opaque under 4444 is 565, padded", opaque33.get(), kGXPixelFormatRGBA4444, true, OS5, {kGXPixelFormatRGB565, false, 34, 4}},
        {"opaque under 8888 stays 8888", opaque33.get(), kGXPixelFormatRGBA8888, true, OS6, {kGXPixelFormatRGBA8888, false, 33, 4}},
        {"no padding before OS 5", opaque33.get(), kGXPixelFormatRGB565, true, OS4, {kGXPixelFormatRGB565, false, 33, 4}},
        {"a mask is A8, padded to 36", mask33.get(), kGXPixelFormatRGBA8888, true, OS6, {kGXPixelFormatA8, false, 36, 4}},
        {"skip-last has alpha on OS 4", skipLast.get(), kGXPixelFormatRGBA4444, true, OS4, {kGXPixelFormatRGBA4444, true, 8, 8}},
        {"skip-last is opaque later", skipLast.get(), kGXPixelFormatRGBA4444, true, OS6, {kGXPixelFormatRGB565, false, 8, 8}},
    };
    for (const auto& c : cases) {
        const auto plan = GXTexture2D::planForImage(*c.image, c.defaultFormat, c.npot, c.os);
        // The fields are compared one by one so that a failure shows which of them differs.
        EXPECT_EQ(plan.format, c.plan.format) << c.what;
        EXPECT_EQ(plan.premultiplied, c.plan.premultiplied) << c.what;
        EXPECT_EQ(plan.width, c.plan.width) << c.what;
        EXPECT_EQ(plan.height, c.plan.height) << c.what;
    }

    // Formats an image cannot be drawn into are refused before any arithmetic on their size.
    for (gxPixelFormat bad : {kGXPixelFormatPVRTC2, kGXPixelFormatAI88, kGXPixelFormatI8}) {
        // EXPECT_THROW would check the type alone; catching the exception lets its name and reason
        // be compared too.
        try {
            (void)GXTexture2D::planForImage(*alpha100x50, bad, true, OS6);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const base::Exception& e) {
            EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
            EXPECT_EQ(e.reason(), "Invalid pixel format");
        }
    }
}

TEST(GXTexture2D, ConvertsRGBA8888Pixels) {
    // Two pixels. The first has alpha 0x80, the second 0x7F, one on each side of the step at which
    // a single alpha bit turns on.
    const std::vector<uint8_t> in = {0xFF, 0x80, 0x08, 0x80, 0x12, 0x34, 0x56, 0x7F};
    // Reads 16-bit pixel i with its low byte first.
    auto u16 = [](const std::vector<uint8_t>& v, size_t i) { return uint16_t(v[i * 2] | v[i * 2 + 1] << 8); };

    EXPECT_EQ(GXTexture2D::convertRGBA8888(in, kGXPixelFormatRGB888),
              (std::vector<uint8_t>{0xFF, 0x80, 0x08, 0x12, 0x34, 0x56}));
    const auto rgb565 = GXTexture2D::convertRGBA8888(in, kGXPixelFormatRGB565);
    ASSERT_EQ(rgb565.size(), 4u);
    // Low bits are cut off, not rounded: 0xFF >> 3 is 0x1F, 0x80 >> 2 is 0x20 and 0x08 >> 3 is
    // 0x01.
    EXPECT_EQ(u16(rgb565, 0), (0x1F << 11) | (0x20 << 5) | 0x01);
    const auto rgba4444 = GXTexture2D::convertRGBA8888(in, kGXPixelFormatRGBA4444);
    // The top four bits of 0x12, 0x34, 0x56 and 0x7F, in that order, are 1, 3, 5 and 7.
    EXPECT_EQ(u16(rgba4444, 1), 0x1357);
    const auto rgb5a1 = GXTexture2D::convertRGBA8888(in, kGXPixelFormatRGB5A1);
    // Green has five bits here, so 0x80 becomes 0x10, not the 0x20 of RGB565; alpha 128 sets the
    // lowest bit.
    EXPECT_EQ(u16(rgb5a1, 0), (0x1F << 11) | (0x10 << 6) | (0x01 << 1) | 1);
    EXPECT_EQ(u16(rgb5a1, 1), 0) << "alpha 127 drops the pixel";
    // Converting to the format the pixels already have leaves the bytes as they were.
    EXPECT_EQ(GXTexture2D::convertRGBA8888(in, kGXPixelFormatRGBA8888), in);
}

using GXTexture2DGL = gxtest::GLViewFixture;

TEST_F(GXTexture2DGL, ImageUploadsReadBackPerFormat) {
    // A 3 × 2 image with alpha: a red top row and a half-transparent white bottom row.
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                 255, 255, 255, 128, 255, 255, 255, 128, 255, 255, 255, 128};
    const auto image = Image::imageWithPixels(3, 2, rgba, ImageAlphaInfo::Last);
    // White at alpha 128 is premultiplied to 128 in each channel before it is packed. Five bits
    // keep 16 of 31, read back as 132; six bits keep 32 of 63, read back as 130; four bits keep 8
    // of 15, read back as 136. RGB5A1 turns alpha 128 into a set bit, read back as 255.
    const struct {
        gxPixelFormat format;
        std::vector<uint8_t> top, bottom;  // read back as RGBA8
    } cases[] = {
        {kGXPixelFormatRGBA8888, {255, 0, 0, 255}, {128, 128, 128, 128}},
        {kGXPixelFormatRGB565, {255, 0, 0, 255}, {132, 130, 132, 255}},
        {kGXPixelFormatRGBA4444, {255, 0, 0, 255}, {136, 136, 136, 136}},
        {kGXPixelFormatRGB5A1, {255, 0, 0, 255}, {132, 132, 132, 255}},
    };
    for (const auto& c : cases) {
        // Has to be set before the texture is initialised, because the format is chosen then.
        GXTexture2D::setDefaultAlphaPixelFormat(c.format);
        auto texture = base::make<GXTexture2D>();
        ASSERT_TRUE(texture->initWithCGImage(image.get(), kGXResolutioniPhone));
        EXPECT_EQ(texture->pixelFormat(), c.format);
        EXPECT_TRUE(texture->hasPremultipliedAlpha());
        EXPECT_EQ(texture->resolutionType(), kGXResolutioniPhone);
        EXPECT_EQ(texture->contentSizeInPixels(), (CGSize{3, 2}));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        const auto pixels = gxtest::readTexture(texture->name(), 3, 2);
        // The slices below reach up to byte 16, so a short result must end the test here. 3 × 2
        // pixels of four bytes are 24.
        ASSERT_EQ(pixels.size(), 24u) << texture->stringForFormat();
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), c.top) << texture->stringForFormat();
        // Byte 12 is the start of the second row: three pixels of four bytes come before it.
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 12, pixels.begin() + 16), c.bottom)
            << texture->stringForFormat();
    }
    // The format outlives this test, and MasksOpaqueImagesAndSizeLimit expects an opaque image to
    // become RGBA8888.
    GXTexture2D::setDefaultAlphaPixelFormat(kGXPixelFormatRGBA8888);
}

TEST_F(GXTexture2DGL, RawUploadKeepsTinyRowsPacked) {
    // 2 × 2 RGB888: rows of 6 bytes. Read with a 4-byte row alignment the second row would start
    // two bytes late.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    GXTexture2D texture;
    ASSERT_TRUE(texture.initWithData(rgb, kGXPixelFormatRGB888, 2, 2, CGSize{2, 1}));
    // The content covers 2 × 1 of the 2 × 2 pixels, so it ends at 2 / 2 = 1 across and 1 / 2 = 0.5
    // down.
    EXPECT_EQ(texture.maxS(), 1.0f);
    EXPECT_EQ(texture.maxT(), 0.5f);
    EXPECT_FALSE(texture.hasPremultipliedAlpha());
    const auto pixels = gxtest::readTexture(texture.name(), 2, 2);
    ASSERT_EQ(pixels.size(), 16u);
    // Read back at four bytes a pixel, the second row starts at byte 8, and its red is rgb[6] = 7.
    // Its second pixel starts at byte 12 with rgb[9] = 10.
    EXPECT_EQ(pixels[8], 7);
    EXPECT_EQ(pixels[12], 10);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A8 rows are only two bytes here, again shorter than a four-byte alignment. This part checks
    // only that GL accepts the upload; the texels are not read back.
    GXTexture2D a8;
    const uint8_t alpha[] = {9, 8, 7, 6};
    ASSERT_TRUE(a8.initWithData(alpha, kGXPixelFormatA8, 2, 2, CGSize{2, 2}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GXTexture2DGL, RawUploadRefusesFormatsWithoutUpload) {
    const uint8_t pixels[16] = {};
    // The last value matches no named format and must be refused in the same way as the named
    // ones.
    for (gxPixelFormat bad : {kGXPixelFormatI8, kGXPixelFormatPVRTC4, kGXPixelFormatPVRTC2, gxPixelFormat(12)}) {
        GXTexture2D texture;
        try {
            texture.initWithData(pixels, bad, 2, 2, CGSize{2, 2});
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const base::Exception& e) {
            EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
            // The reason is empty here, unlike the "Invalid pixel format" of planForImage.
            EXPECT_EQ(e.reason(), "");
        }
        EXPECT_EQ(texture.name(), 0u) << "no GL name is left behind";
    }
}

TEST_F(GXTexture2DGL, MasksOpaqueImagesAndSizeLimit) {
    GXTexture2D mask;
    // Five pixels at one byte each are another row that is no multiple of four bytes.
    const auto maskImage = solidImage(5, 3, {0, 0, 0, 200}, ImageAlphaInfo::Only, ImageColorSpace::None);
    ASSERT_TRUE(mask.initWithCGImage(maskImage.get(), kGXResolutionUnknown));
    EXPECT_EQ(mask.pixelFormat(), kGXPixelFormatA8);
    EXPECT_FALSE(mask.hasPremultipliedAlpha());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GXTexture2D opaque;
    const auto jpegLike = solidImage(4, 4, {200, 100, 50, 255}, ImageAlphaInfo::None);
    ASSERT_TRUE(opaque.initWithCGImage(jpegLike.get(), kGXResolutionUnknown));
    EXPECT_EQ(opaque.pixelFormat(), kGXPixelFormatRGBA8888);
    EXPECT_FALSE(opaque.hasPremultipliedAlpha());
    // At alpha 255 premultiplying changes nothing, so the source bytes come back exactly.
    EXPECT_EQ(gxtest::readTexture(opaque.name(), 1, 1), (std::vector<uint8_t>{200, 100, 50, 255}));

    GXTexture2D none;
    // A null image is answered with false, not with an exception.
    EXPECT_FALSE(none.initWithCGImage(nullptr, kGXResolutionUnknown));
    const int32_t max = GXConfiguration::sharedConfiguration()->maxTextureSize();
    // Only the width is past the limit, and one row keeps the image small.
    const auto wide = solidImage(max + 1, 1, {0, 0, 0, 255}, ImageAlphaInfo::None);
    EXPECT_FALSE(none.initWithCGImage(wide.get(), kGXResolutionUnknown));
    // One object went through both refusals and still has no GL name.
    EXPECT_EQ(none.name(), 0u);
}

TEST_F(GXTexture2DGL, ParametersAndMipmaps) {
    // The 4 × 4 size matters: plain OpenGL ES 2 allows repeat wrapping and mipmaps only for
    // power-of-two textures.
    const uint8_t pixels[4 * 4 * 4] = {};
    GXTexture2D texture;
    ASSERT_TRUE(texture.initWithData(pixels, kGXPixelFormatRGBA8888, 4, 4, CGSize{4, 4}));
    auto param = [&](GLenum which) {
        GLint v = 0;
        // glGetTexParameteriv answers for the bound texture, so it is bound anew before each
        // query, whatever the calls in between left bound.
        glBindTexture(GL_TEXTURE_2D, texture.name());
        glGetTexParameteriv(GL_TEXTURE_2D, which, &v);
        return v;
    };
    // GL's own starting values are a mipmap filter and GL_REPEAT, so these two show that
    // initWithData sets its own.
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(param(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

    // The two wrap modes differ from each other and from the clamping set at the start, so a
    // swapped or reset mode would show.
    texture.setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MIRRORED_REPEAT});
    texture.setAliasTexParameters();
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(param(GL_TEXTURE_WRAP_S), GL_REPEAT) << "the filters change alone";
    EXPECT_EQ(param(GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);

    texture.generateMipmap();
    EXPECT_TRUE(texture.hasMipmaps());
    texture.setAliasTexParameters();
    // Once there are mipmaps, the same calls pick the mipmap form of the filter for shrinking.
    // Magnifying has no such form, so that filter stays plain GL_LINEAR.
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    texture.setAntiAliasTexParameters();
    EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const std::string text = texture.description();
    // Only this part of the description is compared; what stands before it is left open.
    EXPECT_NE(text.find("| Dimensions = 4x4 | Pixel format = RGBA8888 | Coordinates = (1.00, 1.00)>"),
              std::string::npos)
        << text;
}

TEST_F(GXTexture2DGL, DrawsAtAPointAndInARect) {
    // With the 2D projection the coordinates below can be read as pixels of the view.
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    std::vector<uint8_t> red;
    for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
    GXTexture2D texture;
    ASSERT_TRUE(texture.initWithData(red.data(), kGXPixelFormatRGBA8888, 4, 4, CGSize{4, 4}));
    ASSERT_NE(texture.shaderProgram(), nullptr);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Reset just before the two draws, so the count below is theirs alone.
    gxResetDrawCount();
    texture.drawAtPoint(CGPoint{8, 8});
    texture.drawInRect(CGRectMake(30, 20, 20, 10));
    EXPECT_EQ(gxDrawCount(), 2u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The picture is indexed below as RGBA rows of 64 pixels, and only red is looked at: the clear
    // colour has 0 there and the texture 255.
    const auto pixels = view->surface()->readPixels();
    // GL point (x, y) is row 63 - y of the picture.
    auto redAt = [&](int x, int y) { return pixels[size_t((63 - y) * 64 + x) * 4] == 255; };
    // The point draw covers 8 to 11 on both axes, so 11 is inside and 13 outside. The rect covers
    // x from 30 to 49 and y from 20 to 29, so (48, 28) is inside and x = 52 is past its right
    // edge.
    EXPECT_TRUE(redAt(9, 9));
    EXPECT_TRUE(redAt(11, 11));
    EXPECT_FALSE(redAt(13, 13)) << "the point draw covers the texture's own 4 × 4 pixels";
    EXPECT_TRUE(redAt(31, 21));
    EXPECT_TRUE(redAt(48, 28));
    EXPECT_FALSE(redAt(52, 28));
}

TEST(GXTexture2DText, AlignmentsPlaceTheInk) {
    auto font = GXTexture2DFont::fontWithName("DejaVu Sans", 12);
    ASSERT_TRUE(font);
    // Where the ink lies: the bounding box of the non-zero pixels.
    struct Box {
        // The starting values are inside out, so the first ink pixel sets all four sides. A bitmap
        // without ink keeps left above right, which the ASSERT_LT below catches.
        uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    };
    auto inkOf = [&](GXTextAlignment h, GXVerticalTextAlignment v) {
        uint32_t w = 0, hgt = 0;
        const auto grey = GXTexture2D::greyTextBitmap("Hi", CGSize{100, 60}, h, v, kGXLineBreakModeWordWrap, *font, &w, &hgt);
        // The bitmap is the 100 × 60 box with each side rounded up to a power of two.
        EXPECT_EQ(w, 128u);
        EXPECT_EQ(hgt, 64u);
        Box box;
        for (uint32_t y = 0; y < hgt; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                if (!grey[y * w + x]) continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
        return box;
    };
    const Box topLeft = inkOf(kGXTextAlignmentLeft, kGXVerticalTextAlignmentTop);
    const Box bottomRight = inkOf(kGXTextAlignmentRight, kGXVerticalTextAlignmentBottom);
    const Box centre = inkOf(kGXTextAlignmentCenter, kGXVerticalTextAlignmentCenter);
    ASSERT_LT(topLeft.left, topLeft.right);
    EXPECT_LT(topLeft.left, 5u);
    EXPECT_LT(topLeft.bottom, 20u);
    // The limits belong to the 100 × 60 box, not to the 128 × 64 bitmap: ink aligned to the
    // bitmap's right edge would reach past column 100.
    EXPECT_GT(bottomRight.right, 94u);
    EXPECT_LT(bottomRight.right, 100u) << "nothing outside the dimensions";
    EXPECT_GT(bottomRight.top, 40u);
    EXPECT_LT(bottomRight.bottom, 60u);
    const uint32_t middleX = (centre.left + centre.right) / 2, middleY = (centre.top + centre.bottom) / 2;
    // The tolerances allow for the space a font leaves around its ink. It is larger vertically,
    // because a line's height includes room for descenders and "Hi" has none.
    EXPECT_NEAR(middleX, 50, 3);
    EXPECT_NEAR(middleY, 30, 4);
}

TEST(GXTexture2DText, TextTallerThanItsBoxShowsItsFirstLineWhateverTheAlignment) {
    auto font = GXTexture2DFont::fontWithName("DejaVu Sans", 12);
    ASSERT_TRUE(font);
    // Room for one line: a wide one, then two narrow ones that do not fit.
    const CGSize box{100, font->lineHeight() + 4};
    // Centred or bottom-aligned by the height of all three lines, the block would start above the
    // box and lose its first line. It has to be placed by the lines that are shown.
    for (const GXVerticalTextAlignment v :
         {kGXVerticalTextAlignmentTop, kGXVerticalTextAlignmentCenter, kGXVerticalTextAlignmentBottom}) {
        SCOPED_TRACE(int(v));
        uint32_t w = 0, h = 0;
        const auto grey =
            GXTexture2D::greyTextBitmap("WWWWWW\ni\ni", box, kGXTextAlignmentLeft, v, kGXLineBreakModeWordWrap, *font, &w, &h);
        uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
        // Only the box's own rows are searched, as the bitmap may be higher than the box.
        for (uint32_t y = 0; y < uint32_t(box.height); ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                if (!grey[y * w + x]) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_NE(left, UINT32_MAX) << "no ink in the box";
        // An "i" is far narrower than 40 pixels at this size, so only the line of six W can spread
        // this wide.
        EXPECT_GT(right - left, 40u) << "the first line is the one shown";
        // A line cut by the box would leave ink on its very first row; the check after this one
        // does the same for the last row.
        EXPECT_GT(top, 0u) << "its top is not cut by the box";
        EXPECT_LT(bottom, uint32_t(box.height) - 1);
    }
}

TEST_F(GXTexture2DGL, TextTexturesAreAI88OfPowerOfTwoSize) {
    GXTexture2D text;
    // Without dimensions the texture takes its size from the measured text.
    ASSERT_TRUE(text.initWithString("Party!", "DejaVu Sans", 18));
    EXPECT_EQ(text.pixelFormat(), kGXPixelFormatAI88);
    EXPECT_FALSE(text.hasPremultipliedAlpha());
    const CGSize content = text.contentSizeInPixels();
    EXPECT_GT(content.width, 18);
    EXPECT_EQ(text.pixelsWide(), nextPowerOfTwo(uint32_t(content.width)));
    // maxS is the part of the rounded-up width that the text really uses.
    EXPECT_FLOAT_EQ(text.maxS(), content.width / float(text.pixelsWide()));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GXTexture2D empty;
    ASSERT_TRUE(empty.initWithString("", "DejaVu Sans", 18));
    EXPECT_EQ(empty.contentSizeInPixels(), (CGSize{1, 1})) << "empty text still makes a texture";
    GXTexture2D sized;
    // A fractional size is kept as the content size, while the pixel width is rounded up to a
    // power of two: 40.5 gives 64.
    ASSERT_TRUE(sized.initWithString("wrapped text", "DejaVu Sans", 12, CGSize{40.5f, 33}, kGXTextAlignmentLeft,
                                     kGXVerticalTextAlignmentTop));
    EXPECT_EQ(sized.pixelsWide(), 64u);
    EXPECT_EQ(sized.contentSizeInPixels(), (CGSize{40.5f, 33}));
    GXTexture2D none;
    // fontWithName() returns null for an empty name, so there is no font to draw with.
    EXPECT_FALSE(none.initWithString("x", "", 12));
}

// Text is held to the largest texture GL takes, as images are: a texture beyond it is refused
// before its bitmap is drawn, instead of being reported made while GL refuses its upload.
TEST_F(GXTexture2DGL, TextBeyondTheLargestTextureIsRefused) {
    const int32_t max = GXConfiguration::sharedConfiguration()->maxTextureSize();
    // With a limit of zero the cases below would prove nothing.
    ASSERT_GT(max, 0);
    const float beyond = float(max) + 1;
    // A definition whose stroke needs room around the text. Given a box exactly as wide as the
    // limit, that room alone takes the texture past it.
    auto stroked = [&](CGSize dimensions) {
        auto definition = GXFontDefinition::fontDefinitionWithFontName("DejaVu Sans", 12);
        definition->setDimensions(dimensions);
        definition->enableStroke(true);
        definition->setStrokeSize(4);
        return definition;
    };
    // At max / 4 characters, each has to be only a little over four pixels wide for the line to
    // pass the limit.
    const std::string wide(size_t(max) / 4, 'W');  // far wider than max pixels at size 18
    // The cases cover the ways a size comes about: a given box, measured text, and either of them
    // with stroke room added. The box of 1e9 × 1e9 could not even be allocated, so it has to be
    // refused before any bitmap is made.
    const struct {
        const char* name;
        std::function<bool(GXTexture2D&)> make;
    } cases[] = {
        {"box too wide", [&](GXTexture2D& t) { return t.initWithString("x", "DejaVu Sans", 12, CGSize{beyond, 10}, kGXTextAlignmentLeft, kGXVerticalTextAlignmentTop); }},
        {"box too high", [&](GXTexture2D& t) { return t.initWithString("x", "DejaVu Sans", 12, CGSize{10, beyond}, kGXTextAlignmentLeft, kGXVerticalTextAlignmentTop); }},
        {"box beyond any memory", [&](GXTexture2D& t) { return t.initWithString("x", "DejaVu Sans", 12, CGSize{1e9f, 1e9f}, kGXTextAlignmentLeft, kGXVerticalTextAlignmentTop); }},
        {"text measured too wide", [&](GXTexture2D& t) { return t.initWithString(wide, "DejaVu Sans", 18); }},
        {"outline room past the largest", [&](GXTexture2D& t) { return t.initWithString("x", *stroked(CGSize{float(max), 16})); }},
        {"outlined text measured too wide", [&](GXTexture2D& t) { return t.initWithString(wide, *stroked(CGSize{0, 0})); }},
    };
    for (const auto& c : cases) {
        GXTexture2D texture;
        EXPECT_FALSE(c.make(texture)) << c.name;
        EXPECT_EQ(texture.name(), 0u) << c.name;
        // A GL error here would mean that the oversized texture had reached GL before it was
        // refused.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.name;
    }
    // The limit itself is allowed. A height of 4 keeps this bitmap small.
    GXTexture2D largest;
    EXPECT_TRUE(largest.initWithString("x", "DejaVu Sans", 12, CGSize{float(max), 4}, kGXTextAlignmentLeft,
                                       kGXVerticalTextAlignmentTop))
        << "the largest texture itself is made";
    // Widths are rounded up to a power of two, so this equality also needs the limit itself to be
    // one.
    EXPECT_EQ(largest.pixelsWide(), uint32_t(max));
}

TEST(GXTexture2DNoContext, NothingIsMadeWithoutAGLContext) {
    // A thread with no current context gets no GL name, so no texture.
    bool made = true;
    // A GL context is current per thread, so a new thread starts without one, whatever other tests
    // have set up on the main thread.
    std::thread worker([&] {
        const uint8_t pixels[4] = {1, 2, 3, 4};
        GXTexture2D texture;
        made = texture.initWithData(pixels, kGXPixelFormatRGBA8888, 1, 1, CGSize{1, 1});
    });
    // made is written by the worker, so it may be read only after the join. It starts as true, so
    // false can only come from initWithData.
    worker.join();
    EXPECT_FALSE(made);
}
