// A node drawing into an off-screen framebuffer whose colour attachment is a texture, shown by its
// sprite; it can read the texture back as an image or save it into the user's Documents folder.
// Director's thread with its GL context current. Owns its framebuffer, renderbuffer and sprite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTexture2D.h"
#include "host/Image.h"
#include "host/Picture.h"

// Encodings of saveToFile.
enum GXImageFormat : int32_t {
    kGXImageFormatJPEG = 0,
    kGXImageFormatPNG = 1,
};

class GXRenderTexture : public GXNode {
public:
    // Width and height in points; depthStencilFormat is a GL renderbuffer format, 0 for none.
    // Null when GL cannot make a complete framebuffer of that size.
    static base::Ref<GXRenderTexture> renderTextureWithWidth(int32_t width, int32_t height, gxPixelFormat format,
                                                             uint32_t depthStencilFormat);
    static base::Ref<GXRenderTexture> renderTextureWithWidth(int32_t width, int32_t height, gxPixelFormat format);
    static base::Ref<GXRenderTexture> renderTextureWithWidth(int32_t width, int32_t height);
    bool initWithWidth(int32_t width, int32_t height, gxPixelFormat format, uint32_t depthStencilFormat);
    bool initWithWidth(int32_t width, int32_t height, gxPixelFormat format) {
        return initWithWidth(width, height, format, 0);
    }
    bool initWithWidth(int32_t width, int32_t height) { return initWithWidth(width, height, kGXPixelFormatRGBA8888, 0); }
    ~GXRenderTexture() override;

    [[nodiscard]] GXSprite* sprite() const { return _sprite.get(); }
    // The sprite shown is the node's child in place of the one before, which leaves it.
    void setSprite(GXSprite* sprite);
    // Auto-draw: when on, draw() renders the children into the texture every frame, after clearing
    // the buffers named by clearFlags (a GL clear mask; 0 keeps what was drawn before).
    [[nodiscard]] uint32_t clearFlags() const { return _clearFlags; }
    void setClearFlags(uint32_t flags) { _clearFlags = flags; }
    [[nodiscard]] gxColor4F clearColor() const { return _clearColor; }
    void setClearColor(gxColor4F color) { _clearColor = color; }
    [[nodiscard]] float clearDepth() const { return _clearDepth; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    [[nodiscard]] int32_t clearStencil() const { return _clearStencil; }
    void setClearStencil(int32_t stencil) { _clearStencil = stencil; }
    [[nodiscard]] bool autoDraw() const { return _autoDraw; }
    void setAutoDraw(bool on) { _autoDraw = on; }

    // Everything visited between begin and end lands in the texture. Pairs may nest (also with
    // other render textures): end puts back the framebuffer, viewport and matrices of its begin.
    void begin();
    void end();
    // The render texture drawn into now (the innermost open begin), or null when drawing goes to the window.
    static GXRenderTexture* drawingInto();
    // What begin sets up past saving: the director's projection, then the texture's viewport with
    // the window's points on its pixels. For one who replaced them while drawing into it (a grid's grab).
    void projectOntoTexture();
    void beginWithClear(float r, float g, float b, float a, float depth, int32_t stencil, uint32_t flags);
    void beginWithClear(float r, float g, float b, float a);
    void beginWithClear(float r, float g, float b, float a, float depth);
    void beginWithClear(float r, float g, float b, float a, float depth, int32_t stencil);
    // Clears leave GL's clear values as they were.
    void clear(float r, float g, float b, float a);
    void clearDepth(float depth);
    // Acts on the bound framebuffer: call it between begin and end.
    void clearStencil(int32_t stencil);

    // The texture's pixels, top row first, premultiplied; null when memory runs out.
    base::Ref<host::Image> newCGImage();
    // The same at the content scale factor.
    base::Ref<host::Picture> getUIImage();
    // Writes into the Documents folder under name (JPEG at quality 0.9, or PNG). False when the
    // name would leave that folder, the format is unknown, or the image or the write fails.
    bool saveToFile(const std::string& name) { return saveToFile(name, kGXImageFormatJPEG); }
    bool saveToFile(const std::string& name, GXImageFormat format);

    // Older names.
    bool saveBuffer(const std::string& name) { return saveToFile(name); }
    bool saveBuffer(const std::string& name, GXImageFormat format) { return saveToFile(name, format); }
    base::Ref<host::Picture> getUIImageFromBuffer() { return getUIImage(); }
    std::optional<std::vector<uint8_t>> getUIImageAsDataFromBuffer(int32_t) { return std::nullopt; }

    // Shows the sprite only; the children are drawn into the texture by draw() when auto-drawing.
    void visit() override;
    void draw() override;
    // Always the texture's size in points; setting it changes nothing.
    [[nodiscard]] CGSize contentSize() const override;
    void setContentSize(CGSize) override {}

private:
    struct Saved {
        int32_t framebuffer = 0;
        int32_t viewport[4] = {0, 0, 0, 0};
    };
    void clearGuarded(gxColor4F color, float depth, int32_t stencil, uint32_t flags);

    uint32_t _FBO = 0;
    uint32_t _depthRenderBuffer = 0;
    std::vector<Saved> _saved;  // one entry per open begin
    // The framebuffer's colour attachment, kept whatever sprite shows it.
    base::Ref<GXTexture2D> _texture;
    base::Ref<GXSprite> _sprite;
    gxPixelFormat _pixelFormat = kGXPixelFormatRGBA8888;
    uint32_t _clearFlags = 0;
    gxColor4F _clearColor{0, 0, 0, 0};
    float _clearDepth = 0;
    int32_t _clearStencil = 0;
    bool _autoDraw = false;
};
