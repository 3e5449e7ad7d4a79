// One GL 2-D texture with its pixel size, content size, pixel format and alpha kind.
// The director's thread, or the texture cache's loader with a shared context current.
// Shared by reference (the texture cache, sprites, atlases); owns its GL name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/math/CGGeometry.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTexture2DFont.h"

namespace host {
class Image;
}

enum gxPixelFormat : int32_t {
    kGXPixelFormatRGBA8888 = 0,
    kGXPixelFormatRGB888 = 1,
    kGXPixelFormatRGB565 = 2,
    kGXPixelFormatA8 = 3,
    kGXPixelFormatI8 = 4,
    kGXPixelFormatAI88 = 5,
    kGXPixelFormatRGBA4444 = 6,
    kGXPixelFormatRGB5A1 = 7,
    kGXPixelFormatPVRTC4 = 8,
    kGXPixelFormatPVRTC2 = 9,
    kGXPixelFormatDefault = kGXPixelFormatRGBA8888,
};

// GL values: minification filter, magnification filter, wrap S, wrap T.
struct gxTexParams {
    uint32_t minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
};

// The smallest power of two not below x; 0 for 0.
constexpr uint32_t nextPowerOfTwo(uint32_t x) {
    x = x - 1;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

class GXFontDefinition;

class GXTexture2D : public base::Object {
public:
    GXTexture2D() = default;
    ~GXTexture2D() override;

    // Uploads pixels (width × height in format; contentSize in pixels) as level 0 with linear
    // filtering and clamped edges. False when GL gives no texture name (no current context). I8,
    // PVRTC and unknown formats raise NSInternalInconsistencyException.
    bool initWithData(const void* data, gxPixelFormat format, uint32_t pixelsWide, uint32_t pixelsHigh,
                      CGSize contentSize);
    // Draws the image at the top-left of a texture in the class default format (or RGB565 /
    // RGBA8888 for opaque images, A8 for masks); colour is premultiplied when the image has alpha.
    // False for a null image or one larger than the maximum texture size.
    bool initWithCGImage(const host::Image* image, gxResourceResolution resolutionType);
    // Text drawn white with the ink as alpha (AI88) into a texture of the dimensions (pixels) rounded
    // up to powers of two; the content size is the dimensions. False without a font or when the
    // texture would exceed the maximum texture size. The node that shows it gives the colour.
    bool initWithString(const std::string& text, CGSize dimensions, GXTextAlignment hAlignment,
                        GXVerticalTextAlignment vAlignment, GXLineBreakMode lineBreakMode, GXTexture2DFont* font);
    // The text's own size (at least 1 × 1), centred at the top, word-wrapped.
    bool initWithString(const std::string& text, const std::string& fontName, float fontSize);
    bool initWithString(const std::string& text, const std::string& fontName, float fontSize, CGSize dimensions,
                        GXTextAlignment hAlignment, GXVerticalTextAlignment vAlignment,
                        GXLineBreakMode lineBreakMode = kGXLineBreakModeWordWrap);
    // Older names: the alignment is horizontal, the text sits at the top.
    bool initWithString(const std::string& text, CGSize dimensions, GXTextAlignment alignment,
                        GXLineBreakMode lineBreakMode, const std::string& fontName, float fontSize)
    {
        return initWithString(text, fontName, fontSize, dimensions, alignment, kGXVerticalTextAlignmentTop,
                              lineBreakMode);
    }
    bool initWithString(const std::string& text, CGSize dimensions, GXTextAlignment alignment,
                        const std::string& fontName, float fontSize)
    {
        return initWithString(text, fontName, fontSize, dimensions, alignment, kGXVerticalTextAlignmentTop);
    }
    // The grey bitmap initWithString draws (one byte per pixel, top row first) and its size.
    static std::vector<uint8_t> greyTextBitmap(const std::string& text, CGSize dimensions, GXTextAlignment hAlignment,
                                               GXVerticalTextAlignment vAlignment, GXLineBreakMode lineBreakMode,
                                               const GXTexture2DFont& font, uint32_t* pixelsWide, uint32_t* pixelsHigh);
    // Text as the definition says. With a shadow or an outline: premultiplied RGBA8888 in the fill
    // colour, padded for the effects, content size = the whole padded bitmap. Without: as the
    // grey initialisers. False without a font or when the texture (padding included) would exceed
    // the maximum texture size.
    bool initWithString(const std::string& text, const GXFontDefinition& definition);
    // A ".pvr" (".pvr.gz", ".pvr.gxz") file found through the file lookup; takes over the loader's
    // GL name. Premultiplied as the file says (version 3) or as the class-wide PVR default says.
    bool initWithPVRFile(const std::string& file);

    // The class-wide format for images with alpha. Plain values, read on the loader thread too.
    static void setDefaultAlphaPixelFormat(gxPixelFormat format);
    static gxPixelFormat defaultAlphaPixelFormat();
    static void PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);
    static bool PVRImagesHavePremultipliedAlphaDefault();

    // Bits per pixel as stored (RGB888 counts 32); -1 above PVRTC2.
    static int32_t bitsPerPixelForFormat(gxPixelFormat format);
    [[nodiscard]] int32_t bitsPerPixelForFormat() const { return bitsPerPixelForFormat(_format); }
    // "RGBA8888"…; "" for an unknown value.
    static std::string stringForFormat(gxPixelFormat format);
    [[nodiscard]] std::string stringForFormat() const { return stringForFormat(_format); }

    // What initWithCGImage decides, as plain functions of the image's facts.
    struct ImagePlan {
        gxPixelFormat format = kGXPixelFormatRGBA8888;
        bool premultiplied = false;  // the drawing multiplies colour by alpha
        uint32_t width = 0, height = 0;  // texture size in pixels
    };
    static ImagePlan planForImage(const host::Image& image, gxPixelFormat defaultFormat, bool supportsNPOT,
                                  uint32_t OSVersion);
    // The facts initWithCGImage plans with: the class default format and the device's, read from the
    // configuration (the first reading needs a current context).
    struct ImageLimits {
        gxPixelFormat defaultFormat = kGXPixelFormatDefault;
        bool supportsNPOT = false;
        uint32_t OSVersion = 0;
        int32_t maxTextureSize = 0;
    };
    static ImageLimits currentImageLimits();
    // A picture laid out as its texture will hold it: plan.width × plan.height pixels in plan.format.
    struct PreparedImage {
        ImagePlan plan;
        CGSize contentSize;  // the picture's size in pixels
        std::vector<uint8_t> pixels;
    };
    // initWithCGImage's work before GL, for any thread: false when the texture would be larger than
    // the maximum size. Raises as planForImage does.
    static bool prepareImage(const host::Image& image, const ImageLimits& limits, PreparedImage* prepared);
    // Uploads a prepared picture; false without a current context.
    bool initWithPreparedImage(const PreparedImage& prepared, gxResourceResolution resolutionType);
    // Repacks RGBA8 pixels (R, G, B, A in memory) into format: RGB888, RGB565, RGBA4444 or RGB5A1;
    // any other format returns the bytes unchanged.
    static std::vector<uint8_t> convertRGBA8888(const std::vector<uint8_t>& rgba, gxPixelFormat format);

    // Sizes: contentSize in points, contentSizeInPixels as uploaded.
    [[nodiscard]] CGSize contentSize() const;
    [[nodiscard]] CGSize contentSizeInPixels() const { return _size; }

    // Draws the texture with its own program; one draw call each.
    void drawAtPoint(CGPoint point);
    void drawInRect(CGRect rect);

    void generateMipmap();
    void setTexParameters(const gxTexParams& params);
    void setAliasTexParameters();
    void setAntiAliasTexParameters();

    [[nodiscard]] uint32_t name() const { return _name; }
    [[nodiscard]] gxPixelFormat pixelFormat() const { return _format; }
    [[nodiscard]] uint32_t pixelsWide() const { return _width; }
    [[nodiscard]] uint32_t pixelsHigh() const { return _height; }
    [[nodiscard]] float maxS() const { return _maxS; }
    void setMaxS(float s) { _maxS = s; }
    [[nodiscard]] float maxT() const { return _maxT; }
    void setMaxT(float t) { _maxT = t; }
    [[nodiscard]] bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    [[nodiscard]] bool hasMipmaps() const { return _hasMipmaps; }
    [[nodiscard]] gxResourceResolution resolutionType() const { return _resolutionType; }
    void setResolutionType(gxResourceResolution type) { _resolutionType = type; }
    // "ShaderPositionTexture" for textures made on the director's thread; one made on the loader
    // takes it at its first draw (the shader cache belongs to the director's context).
    [[nodiscard]] GXGLProgram* shaderProgram() const;
    void setShaderProgram(GXGLProgram* program);

    [[nodiscard]] std::string description() const override;

private:
    void releaseName();

    uint32_t _name = 0;
    CGSize _size{0, 0};
    uint32_t _width = 0;
    uint32_t _height = 0;
    gxPixelFormat _format = kGXPixelFormatRGBA8888;
    float _maxS = 0;
    float _maxT = 0;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    gxResourceResolution _resolutionType = kGXResolutionUnknown;
    base::Ref<GXGLProgram> _shaderProgram;
};
