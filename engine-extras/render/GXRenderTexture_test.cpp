/*
 * Draws blocks of known colour into render textures on a live GL context and reads the pixels
 * back, so orientation, clearing, nesting and saving are judged by their results. Snapshots of GL
 * and matrix state taken around the calls show that what a texture borrows comes back unchanged.
 * Images are read top row first while drawing starts at the bottom, so a block drawn at height y
 * is looked for near row height - 1 - y. The depth tests reuse the fixture but ask for a depth
 * buffer before the window is set up.
 */
#include "engine-extras/render/GXRenderTexture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/Directories.h"
#include "base/text/Log.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXScene.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"

namespace {

using Rgba = std::array<int, 4>;

// Rows count from the top and follow each other without padding, four bytes a pixel: (2, 14) in an
// image 32 wide starts at byte (14 * 32 + 2) * 4 = 1800. Nothing checks x and y, so callers must
// stay inside the image.
Rgba pixelAt(const host::Image& image, int x, int y) {
    const uint8_t* p = image.pixels().data() + (size_t(y) * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A w × h block of colour with its lower-left corner at (x, y), in window points.
base::Ref<GXLayerColor> block(gxColor4B color, float x, float y, float w, float h) {
    auto layer = GXLayerColor::layerWithColor(color, w, h);
    layer->setPosition(CGPoint{x, y});
    return layer;
}

// Cleared red, then a green block over the texture's lower-left 8 x 8 (window points map onto texture
// pixels); the texture read back.
base::Ref<host::Image> greenCornerOnRed(GXRenderTexture& rt) {
    auto green = block({0, 255, 0, 255}, 0, 0, 8, 8);
    rt.beginWithClear(1, 0, 0, 1);
    // The layer has no parent and is in no scene; visiting it by hand while the begin is open is
    // enough to land it in the texture.
    green->visit();
    rt.end();
    return rt.newCGImage();
}

// The state a render texture changes while it is drawn into and must hand back. Two snapshots are
// compared exactly, floats included, so the tests set clear values such as 0.25 and 0.5 that a
// float holds without rounding.
struct GLState {
    GLint framebuffer = 0;
    std::array<GLint, 4> viewport{};
    std::array<GLfloat, 4> clearColor{};
    GLfloat clearDepth = 0;
    GLint clearStencil = 0;
    mxMat4 projection{}, modelView{};

    static GLState now() {
        GLState s;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor.data());
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &s.clearDepth);
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &s.clearStencil);
        matrixGet(MX_PROJECTION, &s.projection);
        matrixGet(MX_MODELVIEW, &s.modelView);
        return s;
    }
    // The matrices are compared byte by byte: a restored matrix has to be the saved one, not one
    // computed again that comes out close. The checks are EXPECT, so one run reports each field
    // that differs.
    void expectEqual(const GLState& o) const {
        EXPECT_EQ(framebuffer, o.framebuffer);
        EXPECT_EQ(viewport, o.viewport);
        EXPECT_EQ(clearColor, o.clearColor);
        EXPECT_EQ(clearDepth, o.clearDepth);
        EXPECT_EQ(clearStencil, o.clearStencil);
        EXPECT_EQ(0, std::memcmp(&projection, &o.projection, sizeof projection));
        EXPECT_EQ(0, std::memcmp(&modelView, &o.modelView, sizeof modelView));
    }
};

class GXRenderTextureTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        // The expected coordinates rely on this projection: at scale 1 a window point falls on one
        // texture pixel.
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
        documents = base::documentsDirectory();
    }
    void TearDown() override {
        // With an error code, remove does not throw for a file that the test never wrote.
        std::error_code ec;
        for (const char* name : {"shot.png", "shot.jpg", "shot.gif"}) std::filesystem::remove(documents / name, ec);
        GLViewFixture::TearDown();
    }
    std::filesystem::path documents;
};

}  // namespace

TEST_F(GXRenderTextureTest, SizesFollowTheTexture) {
    auto rt = GXRenderTexture::renderTextureWithWidth(30, 20);
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->contentSize(), (CGSize{30, 20}));
    rt->setContentSize(CGSize{5, 5});
    EXPECT_EQ(rt->contentSize(), (CGSize{30, 20}));
    ASSERT_TRUE(rt->sprite());
    // GL fills the texture from the bottom row up, so the sprite is mirrored vertically to stand
    // upright. The blend function on the next line takes the source at GL_ONE because the pixels
    // are already multiplied by their alpha.
    EXPECT_EQ(rt->sprite()->scaleY(), -1);
    EXPECT_EQ(rt->sprite()->blendFunc(), (gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(rt->sprite()->parent(), rt.get());
    const GXTexture2D* texture = rt->sprite()->texture();
    EXPECT_EQ(texture->contentSizeInPixels(), (CGSize{30, 20}));
    // Without support for other sizes the storage grows to the next power of two, 30 to 32, while
    // the content size above stays 30.
    if (!GXConfiguration::sharedConfiguration()->supportsNPOT()) {
        EXPECT_EQ(texture->pixelsWide(), 32u);
    }
    EXPECT_FALSE(rt->autoDraw());
    EXPECT_EQ(rt->clearFlags(), 0u);

    // On a retina screen the pixels double (truncated) while the points stay.
    gxtesting::DeviceScope retina(host::DeviceKind::PhoneRetina, 2);
    // Made after the device scope, so it is sized at scale 2: 10 x 7 points become 20 x 14 pixels.
    // The picture carries the same scale, which brings its width back to 10.
    auto sharp = GXRenderTexture::renderTextureWithWidth(10, 7);
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->contentSize(), (CGSize{10, 7}));
    EXPECT_EQ(sharp->sprite()->texture()->contentSizeInPixels(), (CGSize{20, 14}));
    EXPECT_EQ(sharp->getUIImage()->size().width, 10);
}

TEST_F(GXRenderTextureTest, RefusesSizesGLCannotDrawInto) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Zero, negative and one past the GL limit; the last keeps the height at 1, so the width alone
    // is at fault.
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {maxSize + 1, 1}}) {
        EXPECT_FALSE(GXRenderTexture::renderTextureWithWidth(w, h)) << w << " x " << h;
    }
    // Refused attempts may leave errors queued in GL; they are drained here so that a later
    // glGetError check does not pick them up.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(GXRenderTextureTest, DrawnIntoReadBackAndSaved) {
    auto rt = GXRenderTexture::renderTextureWithWidth(32, 16);
    ASSERT_TRUE(rt);
    auto image = greenCornerOnRed(*rt);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 32);
    ASSERT_EQ(image->height(), 16);
    EXPECT_EQ(image->alphaInfo(), host::ImageAlphaInfo::PremultipliedLast);
    // Top row first: green in the bottom-left corner of the picture.
    EXPECT_EQ(pixelAt(*image, 2, 14), (Rgba{0, 255, 0, 255}));
    // The green block fills rows 8 to 15 and columns 0 to 7 of the picture, so this pixel lies
    // above it and the next one to its right; both must still show the red clear.
    EXPECT_EQ(pixelAt(*image, 2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*image, 20, 14), (Rgba{255, 0, 0, 255}));

    auto picture = rt->getUIImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, 32);

    ASSERT_TRUE(rt->saveToFile("shot.png", kGXImageFormatPNG));
    auto png = host::Image::imageWithContentsOfFile((documents / "shot.png").string());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->sourceFormat(), host::ImageFormat::PNG);
    // PNG loses nothing and the colours are opaque, so the file must give back the very same
    // bytes.
    EXPECT_EQ(png->pixels(), image->pixels());

    ASSERT_TRUE(rt->saveToFile("shot.jpg"));
    auto jpeg = host::Image::imageWithContentsOfFile((documents / "shot.jpg").string());
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->sourceFormat(), host::ImageFormat::JPEG);
    // JPEG does lose detail, so the sample is taken near the corner, away from the red, and gets
    // some slack.
    const Rgba corner = pixelAt(*jpeg, 1, 15);
    EXPECT_LT(corner[0], 40);
    EXPECT_GT(corner[1], 215);

    // 2 is neither format. The enum has a fixed underlying type, so the cast itself is well
    // defined.
    EXPECT_FALSE(rt->saveToFile("shot.gif", GXImageFormat(2)));
    EXPECT_FALSE(std::filesystem::exists(documents / "shot.gif"));
}

// A save that writes nothing says why, and leaves what was there.
TEST_F(GXRenderTextureTest, FailedSavesSayWhy) {
    auto rt = GXRenderTexture::renderTextureWithWidth(4, 4);
    ASSERT_TRUE(rt);
    // A folder standing where the file should go lets the name and format pass and makes the write
    // itself fail.
    std::filesystem::create_directories(documents / "kept.png");
    const struct {
        std::string name;
        GXImageFormat format;
        const char* reason;
    } cases[] = {
        {"../escaped.png", kGXImageFormatPNG, "inside the Documents folder"},
        {"", kGXImageFormatJPEG, "inside the Documents folder"},
        {"shot.gif", GXImageFormat(2), "unknown image format 2"},
        {"missing/shot.png", kGXImageFormatPNG, "missing/shot.png"},
        {"kept.png", kGXImageFormatPNG, "kept.png"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so the count below covers that case's messages alone.
        base::LogCapture capture;
        EXPECT_FALSE(rt->saveToFile(c.name, c.format)) << c.name;
        // ASSERT and not EXPECT, because the next line reads the first message.
        ASSERT_EQ(capture.messages().size(), 1u) << c.name;
        const std::string message = capture.messages()[0];
        EXPECT_NE(message.find("render texture not saved to \"" + c.name + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_TRUE(std::filesystem::is_directory(documents / "kept.png"));
    // A missing subfolder is a failure; saving does not create it.
    EXPECT_FALSE(std::filesystem::exists(documents / "missing"));
}

TEST_F(GXRenderTextureTest, NamesOutsideDocumentsAreRefused) {
    auto rt = GXRenderTexture::renderTextureWithWidth(4, 4);
    ASSERT_TRUE(rt);
    const std::filesystem::path outside = documents.parent_path() / "escaped.png";
    // Besides plain climbing, the list has a path that climbs after first going down, an absolute
    // path, and "." and "sub/..", which resolve to the Documents folder itself and not to a file
    // in it.
    for (const std::string& name :
         std::vector<std::string>{"", "../escaped.png", "a/../../escaped.png", outside.string(), ".", "sub/.."}) {
        EXPECT_FALSE(rt->saveToFile(name, kGXImageFormatPNG)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(GXRenderTextureTest, BeginEndNestRestoringState) {
    auto outer = GXRenderTexture::renderTextureWithWidth(32, 16);
    auto inner = GXRenderTexture::renderTextureWithWidth(8, 8, kGXPixelFormatRGBA8888, GL_DEPTH24_STENCIL8_OES);
    ASSERT_TRUE(outer && inner);
    // These differ from GL's defaults (0, 1 and 0), so code that reset the defaults in place of
    // restoring the caller's values would be caught.
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClearDepthf(0.5f);
    glClearStencil(3);
    const GLState before = GLState::now();

    outer->begin();
    const GLState inOuter = GLState::now();
    EXPECT_NE(inOuter.framebuffer, before.framebuffer);
    EXPECT_EQ(inOuter.viewport, (std::array<GLint, 4>{0, 0, 32, 16}));

    // Depth 1 and stencil 7 differ from the caller's 0.5 and 3, so clear values leaking out of the
    // guarded clear would show in the snapshot.
    inner->beginWithClear(1, 1, 1, 1, 1, 7);
    const GLState inInner = GLState::now();
    EXPECT_NE(inInner.framebuffer, inOuter.framebuffer);
    EXPECT_EQ(inInner.viewport, (std::array<GLint, 4>{0, 0, 8, 8}));
    EXPECT_EQ(inInner.clearColor, before.clearColor) << "the guarded clear puts the clear values back";
    EXPECT_EQ(inInner.clearDepth, before.clearDepth);
    EXPECT_EQ(inInner.clearStencil, before.clearStencil);
    inner->clearStencil(1);
    inner->end();
    // The inner end must return to the outer texture, not to the window, so the comparison is with
    // the snapshot taken inside the outer begin.
    inOuter.expectEqual(GLState::now());

    outer->end();
    before.expectEqual(GLState::now());
    // An end without a begin changes nothing.
    outer->end();
    before.expectEqual(GLState::now());

    // No begin is open here: these clears have to bind the texture's framebuffer and put the old
    // one back by themselves. The blue pixel read below shows that the clear reached the texture.
    outer->clear(0, 0, 1, 1);
    outer->clearDepth(0.25f);
    before.expectEqual(GLState::now());
    auto image = outer->newCGImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 5, 5), (Rgba{0, 0, 255, 255}));
    before.expectEqual(GLState::now());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GXRenderTextureTest, AutoDrawRendersChildrenEachFrame) {
    // With no clear flags the drawings of earlier frames stay; with the colour flag only the last shows.
    for (const uint32_t flags : {0u, uint32_t(GL_COLOR_BUFFER_BIT)}) {
        SCOPED_TRACE(flags);
        auto scene = GXScene::node();
        auto rt = GXRenderTexture::renderTextureWithWidth(32, 32);
        ASSERT_TRUE(rt);
        rt->setAutoDraw(true);
        rt->setClearFlags(flags);
        rt->setClearColor({0, 0, 0, 1});
        auto square = block({255, 255, 0, 255}, 0, 0, 4, 4);
        rt->addChild(square.get());
        scene->addChild(rt.get());
        GXDirector* director = GXDirector::sharedDirector();
        // The first pass starts the director; the second finds a scene running and replaces it,
        // then draws a frame. Either way one frame must have been drawn with the square at (0, 0)
        // before it moves.
        if (!director->runningScene()) {
            director->runWithScene(scene.get());
        } else {
            director->replaceScene(scene.get());
            director->drawScene();
        }
        // At (20, 20) the 4 x 4 square covers columns 20 to 23 and rows 32 - 24 = 8 to 11 of the
        // picture; the earlier one covered columns 0 to 3 and rows 28 to 31.
        square->setPosition(CGPoint{20, 20});
        director->drawScene();

        auto image = rt->newCGImage();
        ASSERT_TRUE(image);
        const Rgba yellow{255, 255, 0, 255};
        EXPECT_EQ(pixelAt(*image, 21, 10), yellow) << "the second frame's square";
        // One check for both passes: the old square must be there with flags 0 and gone with the
        // colour flag.
        EXPECT_EQ(pixelAt(*image, 1, 30) == yellow, flags == 0) << "the first frame's square";
    }
}

// A sprite set later takes the first one's place as the node's child: it enters with the node, and
// auto-draw leaves it out of the texture. The first one leaves: drawn into its own texture with the
// children, it copied the texture into itself frame after frame. The texture outlives the first sprite.
TEST_F(GXRenderTextureTest, ASpriteSetLaterTakesTheFirstOnesPlace) {
    auto scene = GXScene::node();
    auto rt = GXRenderTexture::renderTextureWithWidth(32, 32);
    ASSERT_TRUE(rt);
    rt->setAutoDraw(true);  // no clear flags: the drawings stay
    rt->addChild(block({255, 255, 0, 255}, 20, 20, 4, 4).get());
    scene->addChild(rt.get());
    GXDirector* director = GXDirector::sharedDirector();
    director->runWithScene(scene.get());

    auto other = GXRenderTexture::renderTextureWithWidth(8, 8);
    ASSERT_TRUE(other);
    // The new sprite shows the texture of a second render texture, which is dropped on the next
    // line before anything is drawn.
    const base::Ref<GXSprite> shown = GXSprite::spriteWithTexture(other->sprite()->texture());
    other = nullptr;
    // This reference keeps the first sprite alive after it leaves the node, so its parent and
    // running state can still be read. It is released before the frames are drawn.
    base::Ref<GXSprite> first(rt->sprite());
    rt->setSprite(shown.get());
    EXPECT_EQ(rt->sprite(), shown.get());
    EXPECT_EQ(shown->parent(), rt.get());
    EXPECT_TRUE(shown->isRunning());
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_FALSE(first->isRunning());
    first = nullptr;

    // Several frames, because a sprite copied into its own texture would add to the picture with
    // each one.
    for (int i = 0; i < 3; ++i) director->drawScene();
    EXPECT_EQ(rt->contentSize(), (CGSize{32, 32}));
    auto image = rt->newCGImage();
    ASSERT_TRUE(image);
    // Top row first: the square covers rows 8 to 11; nothing else was drawn.
    int drawnOutside = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inSquare = x >= 20 && x < 24 && y >= 8 && y < 12;
            const Rgba pixel = pixelAt(*image, x, y);
            if (inSquare) {
                EXPECT_EQ(pixel, (Rgba{255, 255, 0, 255})) << x << ", " << y;
            } else if (pixel != Rgba{0, 0, 0, 0}) {
                // Counted and checked once after the loops, so a failure gives one number and not
                // up to 1008 messages.
                ++drawnOutside;
            }
        }
    }
    EXPECT_EQ(drawnOutside, 0);
}

namespace {

// A window with a depth buffer: the director draws with the depth test on.
class GXRenderTextureDepthTest : public GXRenderTextureTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which creates the window.
        depthFormat = kGXDepthFormat24Stencil8;
        GXRenderTextureTest::SetUp();
    }
};

}  // namespace

TEST_F(GXRenderTextureDepthTest, DepthBufferStartsClearedSoAColourClearIsEnoughToDrawInto) {
    GLint scissor[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    // One format with stencil bits and one with depth alone.
    for (const uint32_t format : {uint32_t(kGXDepthFormat24Stencil8), uint32_t(kGXDepthFormat16)}) {
        SCOPED_TRACE(format);
        // Whatever masks and scissor the caller left, and whatever the driver put there before.
        glDepthMask(GL_FALSE);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        // Made under the worst state for a clear: with the depth mask off a depth clear writes
        // nothing, and the scissor would confine it to one pixel.
        auto rt = GXRenderTexture::renderTextureWithWidth(16, 16, kGXPixelFormatRGBA8888, format);
        ASSERT_TRUE(rt);
        GLboolean depthMask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_EQ(depthMask, GL_FALSE) << "the caller's depth mask is put back";
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE) << "and its scissor test";
        // The test's own state is undone before drawing; the scissor would otherwise cut both the
        // red clear and the green block down to one pixel.
        glDisable(GL_SCISSOR_TEST);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        glDepthMask(GL_TRUE);
        // With the depth test off, the green block would show whatever the depth buffer held and
        // the check would prove nothing.
        ASSERT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        // This clears colour alone, so the block passes the depth test only if creation left the
        // depth buffer cleared to the far value.
        auto image = greenCornerOnRed(*rt);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelAt(*image, 2, 14), (Rgba{0, 255, 0, 255}));
        EXPECT_EQ(pixelAt(*image, 12, 2), (Rgba{255, 0, 0, 255}));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
