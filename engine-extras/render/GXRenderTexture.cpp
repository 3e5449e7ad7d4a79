/*
 * Gives drawing code an offscreen target: a GL texture with its own framebuffer, shown on screen
 * by an upside-down child sprite. Between a begin and its end, drawing lands in the texture; the
 * begin saves viewport, framebuffer and both matrix stacks, and the end puts them back, so each
 * begin that took effect needs one end. Pairs may nest, within one texture or across several, and
 * a file-wide list remembers which texture is innermost. Clearing, reading pixels back and
 * automatic redrawing of the children are built on that pair, and saving to a file builds on the
 * read-back.
 */
#include "engine-extras/render/GXRenderTexture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <new>

#include "base/fs/Directories.h"
#include "base/text/Log.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/math/MatrixMath.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXArray.h"

namespace {

// The file under Documents that name addresses; empty when it would lie outside that folder.
std::filesystem::path documentsFile(const std::string& name) {
    // Normalising works on the text alone, so dots are resolved before the checks: "a/../b.png"
    // becomes "b.png" and passes, while "a/../../b.png" becomes "../b.png" and is refused by its
    // first component.
    const std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
    if (name.empty() || relative.is_absolute() || relative.has_root_name() || relative.empty()) return {};
    const auto first = *relative.begin();
    // A name ending in a slash, such as "shots/", has no filename part and is refused as a folder.
    if (first == ".." || first == "." || !relative.has_filename()) return {};
    return base::documentsDirectory() / relative;
}

// A new renderbuffer's contents are undefined: left so, the depth test of a director with a depth
// buffer may refuse everything drawn after a colour-only clear. Starts it at the far plane (and
// stencil 0), as the colour starts zeroed, whatever the write masks and scissor test are.
void clearNewDepthStencil(bool withStencil) {
    // glClear obeys the depth and stencil write masks and the scissor box, so these are opened for
    // the clear. They and the clear values are global GL state that other drawing relies on, hence
    // the reads first and the resets after.
    GLboolean depthMask = GL_TRUE;
    GLint stencilMask = 0, stencilClear = 0;
    GLfloat depthClear = 1;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencilClear);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClear);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(~0u);
    glClearDepthf(1);
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | (withStencil ? GL_STENCIL_BUFFER_BIT : 0));
    glClearStencil(stencilClear);
    glClearDepthf(depthClear);
    glStencilMask(GLuint(stencilMask));
    glDepthMask(depthMask);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

}  // namespace

// Returns null when initialisation fails, so callers must check. A depthStencilFormat of 0 means
// no depth or stencil buffer.
base::Ref<GXRenderTexture> GXRenderTexture::renderTextureWithWidth(int32_t width, int32_t height, gxPixelFormat format,
                                                                   uint32_t depthStencilFormat) {
    auto texture = base::make<GXRenderTexture>();
    if (!texture->initWithWidth(width, height, format, depthStencilFormat)) return nullptr;
    return texture;
}

base::Ref<GXRenderTexture> GXRenderTexture::renderTextureWithWidth(int32_t width, int32_t height,
                                                                   gxPixelFormat format) {
    return renderTextureWithWidth(width, height, format, 0);
}

base::Ref<GXRenderTexture> GXRenderTexture::renderTextureWithWidth(int32_t width, int32_t height) {
    return renderTextureWithWidth(width, height, kGXPixelFormatRGBA8888, 0);
}

// Takes the size in points. On failure the GL objects made so far stay in the members, and the
// destructor deletes them.
bool GXRenderTexture::initWithWidth(int32_t width, int32_t height, gxPixelFormat format,
                                    uint32_t depthStencilFormat) {
    if (!GXNode::init()) return false;
    const float scale = gxContentScaleFactor();
    // The fraction is cut off after scaling: 33 points at a scale of 1.5 give 49 pixels. A size
    // that ends up at zero or below is refused.
    const auto w = static_cast<int32_t>(static_cast<float>(width) * scale);
    const auto h = static_cast<int32_t>(static_cast<float>(height) * scale);
    if (w <= 0 || h <= 0) return false;
    auto powW = static_cast<uint32_t>(w), powH = static_cast<uint32_t>(h);
    // Without support for other sizes the storage grows to powers of two, so 200 × 100 pixels are
    // kept in 256 × 128. The content size passed to the texture stays 200 × 100, and read-back and
    // projection go by that.
    if (!GXConfiguration::sharedConfiguration()->supportsNPOT()) {
        powW = nextPowerOfTwo(powW);
        powH = nextPowerOfTwo(powH);
    }

    auto texture = base::make<GXTexture2D>();
    {
        std::vector<uint8_t> zeros;
        try {
            // Zeros make the texture start out transparent black instead of undefined. Widening to
            // size_t first keeps the product from wrapping at 32 bits.
            zeros.assign(size_t(powW) * powH * 4, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        _pixelFormat = format;
        if (!texture->initWithData(zeros.data(), format, powW, powH, CGSize{float(w), float(h)})) return false;
    }

    // Setting up binds a new framebuffer and perhaps a renderbuffer. The old bindings are kept so
    // that creating a render texture in the middle of a frame, or inside another one's begin, does
    // not redirect later drawing.
    GLint oldFBO = 0, oldRenderBuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderBuffer);
    glGenFramebuffers(1, &_FBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->name(), 0);
    if (depthStencilFormat != 0) {
        glGenRenderbuffers(1, &_depthRenderBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, GLsizei(powW), GLsizei(powH));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        // OpenGL ES 2 has no combined attachment point, so a packed buffer is attached twice, once
        // for depth and once for stencil. Any other format is attached for depth only.
        if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        }
    }
    // A framebuffer GL cannot draw into would give black snapshots without a word.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Has to come before the old framebuffer is bound again, since glClear acts on the bound one,
    // and only when complete, since clearing an incomplete framebuffer is a GL error.
    if (complete && _depthRenderBuffer) clearNewDepthStencil(depthStencilFormat == GL_DEPTH24_STENCIL8_OES);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRenderBuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFBO));
    if (!complete) return false;

    texture->setAliasTexParameters();
    _texture = texture;
    setSprite(GXSprite::spriteWithTexture(_texture.get()).get());
    if (!_sprite) return false;
    // GL rows run bottom-up.
    _sprite->setScaleY(-1);
    // The texture's colours count as already multiplied by alpha, so the source factor is one;
    // GL_SRC_ALPHA would darken translucent parts twice. For the same reason opacity must scale
    // the colour as well as the alpha, or a fading sprite would keep adding its full colour.
    _sprite->setBlendFunc({GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    _sprite->setOpacityModifyRGB(true);
    _autoDraw = false;
    return true;
}

namespace {

// The render textures with an open begin, innermost last.
std::vector<GXRenderTexture*> gDrawingInto;

// Removes only the innermost entry, so with A, B, A open, ending A leaves A, B. A reverse
// iterator's base is one element further on, hence the step by next before converting it.
void stopDrawingInto(const GXRenderTexture* texture) {
    const auto last = std::find(gDrawingInto.rbegin(), gDrawingInto.rend(), texture);
    if (last != gDrawingInto.rend()) gDrawingInto.erase(std::next(last).base());
}

}  // namespace

GXRenderTexture* GXRenderTexture::drawingInto() { return gDrawingInto.empty() ? nullptr : gDrawingInto.back(); }

// A texture destroyed between begin and end may be listed several times; every entry goes, or
// drawingInto would hand out a dangling pointer.
GXRenderTexture::~GXRenderTexture() {
    std::erase(gDrawingInto, this);
    if (_FBO) glDeleteFramebuffers(1, &_FBO);
    if (_depthRenderBuffer) glDeleteRenderbuffers(1, &_depthRenderBuffer);
}

// Null is accepted and leaves no sprite, in which case visit does nothing, automatic drawing
// included.
void GXRenderTexture::setSprite(GXSprite* sprite) {
    if (sprite == _sprite.get()) return;
    // Left a child, the old sprite would be drawn with the children when auto-drawing: its own texture
    // copied into itself every frame. The new one enters with the node and auto-draw passes it over.
    if (_sprite && _sprite->parent() == this) removeChild(_sprite.get(), true);
    _sprite = sprite;
    if (sprite && sprite->parent() != this) addChild(sprite);
}

CGSize GXRenderTexture::contentSize() const { return _texture ? _texture->contentSize() : CGSizeZero; }

// Does nothing without a texture; end then finds no saved record and does nothing either, so the
// pair stays balanced.
void GXRenderTexture::begin() {
    if (!_texture) return;
    // Saved before the director's projection resets the viewport to the window's.
    Saved saved;
    glGetIntegerv(GL_VIEWPORT, saved.viewport);
    // Both stacks are pushed because the projection set up next overwrites their top matrices; end
    // pops the copies away.
    matrixMode(MX_PROJECTION);
    matrixPush();
    matrixMode(MX_MODELVIEW);
    matrixPush();
    projectOntoTexture();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // One record per begin, kept as a stack, lets the same texture be begun again before its first
    // end.
    _saved.push_back(saved);
    gDrawingInto.push_back(this);
}

void GXRenderTexture::projectOntoTexture() {
    if (!_texture) return;
    GXDirector* director = GXDirector::sharedDirector();
    // Setting the director's current projection again starts from its standard matrices, whatever
    // was on the stacks. It also sets the window's viewport, so the texture's own viewport must
    // come after it.
    director->setProjection(director->projection());

    const CGSize texSize = _texture->contentSizeInPixels();
    const CGSize winSize = director->winSizeInPixels();
    glViewport(0, 0, GLsizei(texSize.width), GLsizei(texSize.height));

    // A scene drawn in window coordinates lands at the same place in the texture.
    const float widthRatio = winSize.width / texSize.width;
    const float heightRatio = winSize.height / texSize.height;
    mxMat4 orthoMatrix;
    // The matrix scales by the ratios. With a window 960 pixels wide and a texture of 480, the
    // ratio is 2 and the bounds are -0.5 to 0.5, which doubles x. The smaller viewport halves it
    // again, so what was drawn at pixel 100 stays at pixel 100.
    mat4OrthographicProjection(&orthoMatrix, -1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio,
                               1.0f / heightRatio, -1, 1);
    matrixMultiply(&orthoMatrix);
}

void GXRenderTexture::end() {
    // An end without its begin would unbalance the matrix stacks.
    if (_saved.empty()) return;
    const Saved saved = _saved.back();
    _saved.pop_back();
    stopDrawingInto(this);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(saved.framebuffer));
    // The viewport of the begin: the window's, or an outer render texture's.
    glViewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
    // Ends in modelview mode, the mode begin also selects last before projecting.
    matrixMode(MX_PROJECTION);
    matrixPop();
    matrixMode(MX_MODELVIEW);
    matrixPop();
}

// Touches and restores only the clear values of the buffers named in flags. Write masks and the
// scissor test stay as the caller set them and limit what is cleared.
void GXRenderTexture::clearGuarded(gxColor4F color, float depth, int32_t stencil, uint32_t flags) {
    GLfloat oldColor[4] = {0, 0, 0, 0};
    GLfloat oldDepth = 0;
    GLint oldStencil = 0;
    if (flags & GL_COLOR_BUFFER_BIT) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, oldColor);
        glClearColor(color.r, color.g, color.b, color.a);
    }
    if (flags & GL_DEPTH_BUFFER_BIT) {
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth);
        glClearDepthf(depth);
    }
    if (flags & GL_STENCIL_BUFFER_BIT) {
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil);
        glClearStencil(stencil);
    }
    glClear(flags);
    if (flags & GL_COLOR_BUFFER_BIT) glClearColor(oldColor[0], oldColor[1], oldColor[2], oldColor[3]);
    if (flags & GL_DEPTH_BUFFER_BIT) glClearDepthf(oldDepth);
    if (flags & GL_STENCIL_BUFFER_BIT) glClearStencil(oldStencil);
}

// Begin comes first so that the clear hits the texture and not the framebuffer bound before. The
// caller still owes the end.
void GXRenderTexture::beginWithClear(float r, float g, float b, float a, float depth, int32_t stencil,
                                     uint32_t flags) {
    begin();
    clearGuarded({r, g, b, a}, depth, stencil, flags);
}

void GXRenderTexture::beginWithClear(float r, float g, float b, float a) {
    // The zeros for depth and stencil have no effect, as the flags name the colour buffer alone.
    beginWithClear(r, g, b, a, 0, 0, GL_COLOR_BUFFER_BIT);
}

void GXRenderTexture::beginWithClear(float r, float g, float b, float a, float depth) {
    beginWithClear(r, g, b, a, depth, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GXRenderTexture::beginWithClear(float r, float g, float b, float a, float depth, int32_t stencil) {
    beginWithClear(r, g, b, a, depth, stencil, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GXRenderTexture::clear(float r, float g, float b, float a) {
    beginWithClear(r, g, b, a);
    end();
}

void GXRenderTexture::clearDepth(float depth) {
    begin();
    clearGuarded({}, depth, 0, GL_DEPTH_BUFFER_BIT);
    end();
}

void GXRenderTexture::clearStencil(int32_t stencil) { clearGuarded({}, 0, stencil, GL_STENCIL_BUFFER_BIT); }

base::Ref<host::Image> GXRenderTexture::newCGImage() {
    if (!_texture) return nullptr;
    const CGSize size = _texture->contentSizeInPixels();
    const auto tx = static_cast<int>(size.width), ty = static_cast<int>(size.height);
    if (tx <= 0 || ty <= 0) return nullptr;
    const size_t bytesPerRow = size_t(tx) * 4;
    std::vector<uint8_t> rows, flipped;
    // Both buffers are allocated before begin, so running out of memory can return without leaving
    // a begin open.
    try {
        rows.assign(bytesPerRow * size_t(ty), 0);
        flipped.assign(rows.size(), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    begin();
    GLint oldAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlignment);
    // With an alignment of 4, rows of four-byte pixels are never padded. At 8, a row 3 pixels wide
    // would take 16 bytes instead of 12 and the writes would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, tx, ty, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, oldAlignment);
    end();
    // GL's first row is the bottom one; images start at the top.
    for (int y = 0; y < ty; ++y) {
        // With three rows, y = 0 copies row 2, y = 1 row 1 and y = 2 row 0.
        std::copy_n(rows.begin() + ptrdiff_t(bytesPerRow) * (ty - 1 - y), bytesPerRow,
                    flipped.begin() + ptrdiff_t(bytesPerRow) * y);
    }
    return host::Image::imageWithPixels(tx, ty, std::move(flipped), host::ImageAlphaInfo::PremultipliedLast);
}

base::Ref<host::Picture> GXRenderTexture::getUIImage() {
    auto image = newCGImage();
    if (!image) return nullptr;
    return host::Picture::pictureWithImage(image, gxContentScaleFactor());
}

bool GXRenderTexture::saveToFile(const std::string& name, GXImageFormat format) {
    // The caller learns only yes or no: the log line says why not.
    const auto refuse = [&name](const std::string& reason) {
        base::checkedLog("engine: render texture not saved to \"%s\": %s", name.c_str(), reason.c_str());
        return false;
    };
    // Name and format are checked before the pixels are read, so a refused call costs no GPU
    // read-back.
    const std::filesystem::path path = documentsFile(name);
    if (path.empty()) return refuse("the name must be a file inside the Documents folder");
    if (format != kGXImageFormatJPEG && format != kGXImageFormatPNG) {
        return refuse("unknown image format " + std::to_string(int(format)));
    }
    auto image = newCGImage();
    if (!image) return refuse("its pixels cannot be read back");
    std::string error;
    const bool written = format == kGXImageFormatJPEG ? image->writeJPEG(path.string(), 0.9f, &error)
                                                      : image->writePNG(path.string(), &error);
    // The reason is logged only when writing failed, since a true left side skips refuse.
    return written || refuse(error.empty() ? "the image cannot be encoded" : error);
}

void GXRenderTexture::visit() {
    if (!visible() || !_sprite) return;
    visitWithoutChildren([this] {
        // The sprite is drawn before draw refills the texture, so with automatic drawing the
        // screen shows the children as rendered on the previous visit.
        _sprite->visit();
        draw();
    });
    setOrderOfArrival(0);
}

void GXRenderTexture::draw() {
    if (!_autoDraw) return;
    begin();
    // With no clear flags set, the earlier contents stay and each frame's children are drawn on
    // top of them.
    if (_clearFlags) clearGuarded(_clearColor, _clearDepth, _clearStencil, _clearFlags);
    sortAllChildren();
    if (GXArray* nodes = children()) {
        for (base::Object* o : *nodes) {
            auto* child = static_cast<GXNode*>(o);
            // GL leaves the result undefined when a texture is sampled while being rendered into,
            // which visiting the sprite here would do.
            if (child != _sprite.get()) child->visit();
        }
    }
    end();
}
