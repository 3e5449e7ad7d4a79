/*
 * Fills one GL texture from raw pixels, an image, rendered text or a PVR file, and draws it as a
 * textured quad. All paths but the PVR one end in initWithData, which replaces the GL name and
 * resets the alpha, mipmap and resolution facts, so callers set those after it returns. The image
 * path is split in two: prepareImage lays out the pixels without GL, and initWithPreparedImage
 * uploads them. The text paths check sizes before allocating, then draw a coverage bitmap and turn
 * it into AI88 or, with effects, RGBA8888.
 */
#include "engine/textures/GXTexture2D.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/text/Format.h"
#include "base/value/Exception.h"
#include "base/thread/Thread.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/textures/GXFontDefinition.h"
#include "engine/textures/GXTextEffects.h"
#include "engine/textures/GXTexturePVR.h"
#include "host/Image.h"

namespace {

// The image path copies this into ImageLimits once, so a change made while an image is being
// prepared does not affect that image.
std::atomic<gxPixelFormat> defaultAlphaFormat{kGXPixelFormatDefault};
std::atomic<bool> PVRHavePremultipliedAlpha{false};

struct GLUpload {
    GLenum format = 0;
    GLenum type = 0;
};

// The GL format and type of a raw upload; none for I8, PVRTC and unknown values.
bool uploadFormat(gxPixelFormat format, GLUpload* upload) {
    // On false the caller's upload is left as it was.
    switch (format) {
        case kGXPixelFormatRGBA8888: *upload = {GL_RGBA, GL_UNSIGNED_BYTE}; return true;
        case kGXPixelFormatRGB888: *upload = {GL_RGB, GL_UNSIGNED_BYTE}; return true;
        case kGXPixelFormatRGB565: *upload = {GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        case kGXPixelFormatA8: *upload = {GL_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case kGXPixelFormatAI88: *upload = {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case kGXPixelFormatRGBA4444: *upload = {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}; return true;
        case kGXPixelFormatRGB5A1: *upload = {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}; return true;
        default: return false;
    }
}

// Formats an image can be drawn into (a 32-bit RGBA or an 8-bit alpha bitmap).
bool drawableFormat(gxPixelFormat format) {
    // The colour formats other than RGBA8888 are laid out as 32-bit pixels first and then repacked
    // by convertRGBA8888.
    switch (format) {
        case kGXPixelFormatRGBA8888:
        case kGXPixelFormatRGB888:
        case kGXPixelFormatRGB565:
        case kGXPixelFormatRGBA4444:
        case kGXPixelFormatRGB5A1:
        case kGXPixelFormatA8: return true;
        default: return false;
    }
}

// Zero counts as a power of two here, since nextPowerOfTwo(0) wraps round to 0.
bool isPowerOfTwo(uint32_t x) { return nextPowerOfTwo(x) == x; }

bool onDirectorsThread() { return base::Thread::current() == GXDirector::sharedDirector()->runningThread(); }

// Whether GL takes a texture of this many pixels each way; a side that is not a number does not
// fit. Text is checked before its bitmap is drawn, so a box too large is refused as an image is,
// instead of drawn into memory GL will not take.
bool fitsLargestTexture(double pixelsWide, double pixelsHigh) {
    const double largest = GXConfiguration::sharedConfiguration()->maxTextureSize();
    return pixelsWide <= largest && pixelsHigh <= largest;
}

// A text texture's side for a side of its box: the box rounded up to a power of two.
uint32_t textTextureSide(float boxSide) { return nextPowerOfTwo(boxSide > 0 ? uint32_t(boxSide) : 0); }

}  // namespace

GXTexture2D::~GXTexture2D() { releaseName(); }

// Name 0 stands for no texture, so a second release, or one before the first init, does nothing.
void GXTexture2D::releaseName() {
    if (_name) glStateDeleteTexture(_name);
    _name = 0;
}

bool GXTexture2D::initWithData(const void* data, gxPixelFormat format, uint32_t pixelsWide, uint32_t pixelsHigh,
                               CGSize contentSize) {
    GLUpload upload;
    // Checked before a GL name exists, so a refused format leaks nothing.
    if (!uploadFormat(format, &upload)) base::Exception::raise(base::NSInternalInconsistencyException, "");

    // Rows are 4-aligned for RGBA8888 and power-of-two sizes, tightly packed otherwise; a row whose
    // byte length is not a multiple of 4 is always packed, so GL never reads past the caller's pixels.
    // RGB888 counts 32 bits per pixel but its rows hold 3 bytes per pixel.
    const uint32_t bytesPerPixel = format == kGXPixelFormatRGB888 ? 3 : uint32_t(bitsPerPixelForFormat(format)) / 8;
    // Worked out in 64 bits so that a very large width cannot wrap.
    const uint64_t rowBytes = uint64_t(pixelsWide) * bytesPerPixel;
    const bool fourAligned = format == kGXPixelFormatRGBA8888 || (isPowerOfTwo(pixelsWide) && isPowerOfTwo(pixelsHigh));
    // An A8 texture 2 pixels wide has 2-byte rows: with alignment 4 GL would step 4 bytes a row
    // and run past the data, so it gets 1. Where rows are a multiple of 4 both settings give the
    // same step.
    glPixelStorei(GL_UNPACK_ALIGNMENT, fourAligned && rowBytes % 4 == 0 ? 4 : 1);

    // The old texture goes before the new name is made, so a false return leaves the object with
    // name 0. A refused format raises earlier and leaves the old texture in place.
    releaseName();
    glGenTextures(1, &_name);
    // No name means no GL context to make it in: a texture that could never draw is not made.
    if (_name == 0) return false;
    glStateBindTexture(_name);
    // GL's default minification filter needs a full set of mipmaps, and without them the texture
    // would be incomplete and sample as black. Clamped edges are also what plain GLES2 demands of
    // sides that are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GLES2 wants the internal format equal to the pixel format, hence the same value twice. Null
    // data reserves the storage without filling it.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(upload.format), GLsizei(pixelsWide), GLsizei(pixelsHigh), 0, upload.format,
                 upload.type, data);

    _size = contentSize;
    _width = pixelsWide;
    _height = pixelsHigh;
    _format = format;
    // The part of the texture that holds content: 100 pixels in a 128-wide texture give 0.78125. A
    // zero side gives 0 instead of a division by zero.
    _maxS = pixelsWide ? contentSize.width / float(pixelsWide) : 0;
    _maxT = pixelsHigh ? contentSize.height / float(pixelsHigh) : 0;
    _hasPremultipliedAlpha = false;
    _hasMipmaps = false;
    _resolutionType = kGXResolutionUnknown;
    // On the director's thread this replaces a program set earlier; on another thread the earlier
    // one, if there is one, stays.
    if (onDirectorsThread()) {
        _shaderProgram = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTexture);
    }
    return true;
}

// Chooses the format first, because the row padding at the end depends on its bytes per pixel. The
// size goes through two steps: powers of two where the device needs them, then whole 4-byte rows.
GXTexture2D::ImagePlan GXTexture2D::planForImage(const host::Image& image, gxPixelFormat defaultFormat,
                                                 bool supportsNPOT, uint32_t OSVersion) {
    using host::ImageAlphaInfo;
    const ImageAlphaInfo info = image.alphaInfo();
    // The major version sits in the top byte: 0x05010000 gives 5.
    const uint32_t major = OSVersion >> 24;
    // On major version 4 an image with a skipped last byte counts as having alpha, so it takes the
    // default format and the premultiplied flag instead of the opaque branch.
    const bool hasAlpha = info == ImageAlphaInfo::PremultipliedLast || info == ImageAlphaInfo::PremultipliedFirst ||
                          info == ImageAlphaInfo::Last || info == ImageAlphaInfo::First ||
                          (major == 4 && info == ImageAlphaInfo::NoneSkipLast);

    ImagePlan plan;
    if (image.colorSpace() == host::ImageColorSpace::None) {
        plan.format = kGXPixelFormatA8;
    } else if (hasAlpha) {
        // The default is taken as it stands, so a default of I8, AI88 or PVRTC raises below for
        // images with alpha.
        plan.format = defaultFormat;
        plan.premultiplied = true;
    } else {
        // An opaque image needs no alpha bits: a default of RGBA4444, for instance, becomes
        // RGB565.
        plan.format = defaultFormat == kGXPixelFormatRGBA8888 ? kGXPixelFormatRGBA8888 : kGXPixelFormatRGB565;
    }
    // A format that cannot be drawn is refused before its size is worked out: PVRTC's bits per
    // pixel would otherwise divide by zero below.
    if (!drawableFormat(plan.format)) {
        base::Exception::raise(base::NSInternalInconsistencyException, "Invalid pixel format");
    }

    plan.width = uint32_t(image.width());
    plan.height = uint32_t(image.height());
    // An image of 600 x 300 gets a texture of 1024 x 512.
    if (!supportsNPOT) {
        plan.width = nextPowerOfTwo(plan.width);
        plan.height = nextPowerOfTwo(plan.height);
    }
    // Widens the texture until a row fills whole 4-byte units. RGB565 at width 5 has 10 bytes, so
    // one pixel is added to make 12; A8 at width 5 grows to 8. The format check above ensures
    // bytesPerPixel is at least 1.
    if (major >= 5) {
        const uint32_t bytesPerPixel = uint32_t(bitsPerPixelForFormat(plan.format)) / 8;
        const uint32_t rest = plan.width * bytesPerPixel % 4;
        if (rest != 0) plan.width += (4 - rest) / bytesPerPixel;
    }
    return plan;
}

std::vector<uint8_t> GXTexture2D::convertRGBA8888(const std::vector<uint8_t>& rgba, gxPixelFormat format) {
    // Bytes after the last whole pixel are dropped when repacking. Channels are cut to fewer bits
    // by shifting, not rounded.
    const size_t pixels = rgba.size() / 4;
    const uint8_t* in = rgba.data();
    std::vector<uint8_t> out;
    // GL reads packed 16-bit pixels in the machine's own byte order, which is what copying the
    // uint16_t gives. memcpy also avoids writing through a cast pointer.
    auto put16 = [&out](size_t i, uint16_t v) { std::memcpy(&out[i * 2], &v, 2); };
    switch (format) {
        case kGXPixelFormatRGB888:
            out.resize(pixels * 3);
            for (size_t i = 0; i < pixels; ++i) std::memcpy(&out[i * 3], in + i * 4, 3);
            return out;
        case kGXPixelFormatRGB565:
            out.resize(pixels * 2);
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* p = in + i * 4;
                // Five, six and five bits from the top down: (255, 128, 0) becomes 0xFC00.
                put16(i, uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3)));
            }
            return out;
        case kGXPixelFormatRGBA4444:
            out.resize(pixels * 2);
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* p = in + i * 4;
                // Four bits a channel with red on top: (255, 128, 0, 255) becomes 0xF80F.
                put16(i, uint16_t((p[0] >> 4) << 12 | (p[1] >> 4) << 8 | (p[2] >> 4) << 4 | (p[3] >> 4)));
            }
            return out;
        case kGXPixelFormatRGB5A1:
            out.resize(pixels * 2);
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* p = in + i * 4;
                // One alpha bit, set from 128 up: (255, 0, 0, 200) becomes 0xF801. Below that the
                // colour is cleared too, because premultiplied blending would still add colour
                // left under zero alpha.
                put16(i, p[3] >= 128 ? uint16_t((p[0] >> 3) << 11 | (p[1] >> 3) << 6 | (p[2] >> 3) << 1 | 1) : 0);
            }
            return out;
        default:
            return rgba;
    }
}

GXTexture2D::ImageLimits GXTexture2D::currentImageLimits() {
    GXConfiguration* conf = GXConfiguration::sharedConfiguration();
    // The braces fill ImageLimits by position, so this order must follow its fields.
    return {defaultAlphaPixelFormat(), conf->supportsNPOT(), conf->OSVersion(), conf->maxTextureSize()};
}

// The result is written at the very end, so a false return or a raise leaves *prepared untouched.
bool GXTexture2D::prepareImage(const host::Image& image, const ImageLimits& limits, PreparedImage* prepared) {
    const ImagePlan plan = planForImage(image, limits.defaultFormat, limits.supportsNPOT, limits.OSVersion);
    // Tests the planned size, rounding and padding included, since that is what GL receives, and
    // does so before the buffer is allocated.
    if (plan.width > uint32_t(limits.maxTextureSize) || plan.height > uint32_t(limits.maxTextureSize)) return false;

    // The image sits at the top-left of the texture rows: its top row is row 0, which GL
    // reads as texture coordinate t = 0.
    const size_t imageWidth = size_t(image.width());
    const size_t imageHeight = size_t(image.height());
    std::vector<uint8_t> buffer;
    if (plan.format == kGXPixelFormatA8) {
        const std::vector<uint8_t> alpha = image.alphaPixels();
        buffer.assign(size_t(plan.width) * plan.height, 0);
        for (size_t y = 0; y < imageHeight; ++y) {
            // Row by row because the strides differ: an image 5 wide in a texture 8 wide copies
            // row 1 from byte 5 to byte 8, and the three spare bytes of each row stay 0.
            std::memcpy(&buffer[y * plan.width], &alpha[y * imageWidth], imageWidth);
        }
    } else {
        // The pixels are copied once when the texture is the image's size and keeps its format: a
        // sheet of 2048 x 2048 took most of its load's time in needless copies and clearing.
        if (plan.width == imageWidth && plan.height == imageHeight) {
            buffer = plan.premultiplied ? image.premultipliedPixels() : image.pixels();
        } else {
            const std::vector<uint8_t> drawn = plan.premultiplied ? image.premultipliedPixels() : image.pixels();
            // Clearing first leaves the spare columns and rows transparent, so linear filtering at
            // the image's edge picks up no stray colour.
            buffer.assign(size_t(plan.width) * plan.height * 4, 0);
            for (size_t y = 0; y < imageHeight; ++y) {
                std::memcpy(&buffer[y * plan.width * 4], &drawn[y * imageWidth * 4], imageWidth * 4);
            }
        }
        // Repacking comes after the padding, so the buffer already has the plan's row length and
        // needs no further stride handling.
        if (plan.format != kGXPixelFormatRGBA8888) buffer = convertRGBA8888(buffer, plan.format);
    }
    prepared->plan = plan;
    // The image's own size, not the padded one: 600 pixels in a 1024-wide texture make
    // initWithData set maxS to about 0.586.
    prepared->contentSize = CGSize{float(imageWidth), float(imageHeight)};
    prepared->pixels = std::move(buffer);
    return true;
}

bool GXTexture2D::initWithPreparedImage(const PreparedImage& prepared, gxResourceResolution resolutionType) {
    const ImagePlan& plan = prepared.plan;
    if (!initWithData(prepared.pixels.data(), plan.format, plan.width, plan.height, prepared.contentSize)) return false;
    // Set after the upload because initWithData clears both fields.
    _hasPremultipliedAlpha = plan.premultiplied;
    _resolutionType = resolutionType;
    return true;
}

bool GXTexture2D::initWithCGImage(const host::Image* image, gxResourceResolution resolutionType) {
    if (!image) return false;
    PreparedImage prepared;
    // The && keeps GL untouched when the image is too large. An exception for an undrawable format
    // passes through to the caller.
    return prepareImage(*image, currentImageLimits(), &prepared) && initWithPreparedImage(prepared, resolutionType);
}

std::vector<uint8_t> GXTexture2D::greyTextBitmap(const std::string& text, CGSize dimensions,
                                                 GXTextAlignment hAlignment, GXVerticalTextAlignment vAlignment,
                                                 GXLineBreakMode lineBreakMode, const GXTexture2DFont& font,
                                                 uint32_t* pixelsWide, uint32_t* pixelsHigh) {
    const uint32_t width = textTextureSide(dimensions.width);
    const uint32_t height = textTextureSide(dimensions.height);
    // No limit is checked here: both sides are allocated as asked, so a caller must check the box
    // first, as initWithString does.
    std::vector<uint8_t> grey(size_t(width) * height, 0);

    CGRect rect{CGPointZero, dimensions};
    if (vAlignment == kGXVerticalTextAlignmentCenter || vAlignment == kGXVerticalTextAlignmentBottom) {
        // Measured within the box: text taller than it starts at its top, as top-aligned text does.
        const float textHeight = font.measure(text, dimensions, lineBreakMode).height;
        const float room = dimensions.height - textHeight;
        // The origin counts down from the top row: text 40 high in a box of 100 starts at 60 for
        // bottom and at 30 for centre.
        rect.origin.y += vAlignment == kGXVerticalTextAlignmentBottom ? room : room / 2;
        rect.size.height = textHeight;
    }
    font.draw(text, rect, hAlignment, lineBreakMode, grey, width, height);
    *pixelsWide = width;
    *pixelsHigh = height;
    return grey;
}

bool GXTexture2D::initWithString(const std::string& text, CGSize dimensions, GXTextAlignment hAlignment,
                                 GXVerticalTextAlignment vAlignment, GXLineBreakMode lineBreakMode,
                                 GXTexture2DFont* font) {
    // The box is checked before its rounded sides, because a side above 2^31 would round up to 0
    // and seem to fit.
    if (!font || !fitsLargestTexture(dimensions.width, dimensions.height) ||
        !fitsLargestTexture(textTextureSide(dimensions.width), textTextureSide(dimensions.height))) {
        return false;
    }
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> grey =
        greyTextBitmap(text, dimensions, hAlignment, vAlignment, lineBreakMode, *font, &width, &height);
    // Luminance 255 with the ink as alpha, two bytes per pixel.
    std::vector<uint8_t> ai88(grey.size() * 2);
    for (size_t i = 0; i < grey.size(); ++i) {
        ai88[i * 2] = 255;
        ai88[i * 2 + 1] = grey[i];
    }
    // The premultiplied flag stays false, as the luminance is 255 whatever the alpha. A box of 100
    // x 20 lands in 128 x 32, giving maxS 0.78125 and maxT 0.625.
    return initWithData(ai88.data(), kGXPixelFormatAI88, width, height, dimensions);
}

bool GXTexture2D::initWithString(const std::string& text, const std::string& fontName, float fontSize) {
    const base::Ref<GXTexture2DFont> font = GXTexture2DFont::fontWithName(fontName, fontSize);
    if (!font) return false;
    CGSize size = font->measure(text);
    // Text that measures zero, such as an empty string may, still gets a texture of one pixel a
    // side instead of an empty one.
    if (size.width == 0) size.width = 1;
    if (size.height == 0) size.height = 1;
    return initWithString(text, size, kGXTextAlignmentCenter, kGXVerticalTextAlignmentTop, kGXLineBreakModeWordWrap,
                          font.get());
}

bool GXTexture2D::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                                 CGSize dimensions, GXTextAlignment hAlignment, GXVerticalTextAlignment vAlignment,
                                 GXLineBreakMode lineBreakMode) {
    // The reference is held until the call returns; the overload below it borrows the raw pointer.
    const base::Ref<GXTexture2DFont> font = GXTexture2DFont::fontWithName(fontName, fontSize);
    return font && initWithString(text, dimensions, hAlignment, vAlignment, lineBreakMode, font.get());
}

bool GXTexture2D::initWithString(const std::string& text, const GXFontDefinition& definition) {
    const base::Ref<GXTexture2DFont> font =
        GXTexture2DFont::fontWithName(definition.fontName(), float(definition.fontSize()));
    if (!font) return false;
    // The definition holds plain integers, so they are forced into the enum ranges before the
    // casts: an alignment of 7 becomes 2.
    const auto hAlignment = static_cast<GXTextAlignment>(std::clamp(definition.alignment(), 0, 2));
    const auto vAlignment = static_cast<GXVerticalTextAlignment>(std::clamp(definition.vertAlignment(), 0, 2));
    const auto mode = static_cast<GXLineBreakMode>(std::clamp(definition.lineBreakMode(), 0, 5));
    const CGSize dimensions = definition.dimensions();
    CGSize drawing = dimensions;
    uint32_t width = 0, height = 0;
    // Both sides must be positive for the box to count: 200 x 0 is ignored as a whole and the text
    // takes its measured size.
    if (dimensions.width > 0 && dimensions.height > 0) {
        if (!fitsLargestTexture(dimensions.width, dimensions.height)) return false;
        width = textTextureSide(dimensions.width);
        height = textTextureSide(dimensions.height);
    } else {
        drawing = font->measure(text);
        // Rounded up so that a fraction of a pixel is not cut off: 10.2 becomes 11.
        drawing.width = std::max(std::ceil(drawing.width), 1.0f);
        drawing.height = std::max(std::ceil(drawing.height), 1.0f);
        if (!fitsLargestTexture(drawing.width, drawing.height)) return false;
        width = uint32_t(drawing.width);
        height = uint32_t(drawing.height);
    }
    const gxFontShadow& shadow = definition.shadow();
    const gxFontStroke& stroke = definition.stroke();
    if (!shadow.m_shadowEnabled && !stroke.m_strokeEnabled) {
        // This path makes a white AI88 texture, so the definition's fill colour is not applied.
        return initWithString(text, drawing, hAlignment, vAlignment, mode, font.get());
    }

    // Room for the effects: the outline's width, or the shadow's offset when that is larger.
    const float strokeRoom = stroke.m_strokeEnabled ? std::ceil(std::max(stroke.m_strokeSize, 0.0f)) : 0.0f;
    // The two needs share the same padding instead of adding up: a stroke of 2 with an offset of
    // (5, -1) gives padX 5 and padY 2.
    float padX = strokeRoom, padY = strokeRoom;
    if (shadow.m_shadowEnabled) {
        padX = std::max(padX, std::fabs(std::trunc(shadow.m_shadowOffset.width)));
        padY = std::max(padY, std::fabs(std::trunc(shadow.m_shadowOffset.height)));
    }
    // Summed as doubles and checked before the conversions below, so the additions in uint32_t
    // cannot wrap.
    if (!fitsLargestTexture(double(width) + padX, double(height) + padY)) return false;
    const uint32_t bufferWide = width + uint32_t(padX);
    const uint32_t bufferHigh = height + uint32_t(padY);
    // The shadow falls into the padding (y up: a positive offset moves it towards the top rows).
    float x = shadow.m_shadowEnabled && shadow.m_shadowOffset.width < 0 ? padX : 0;
    float y = shadow.m_shadowEnabled && shadow.m_shadowOffset.height < 0 ? 0 : padY;
    // With a stroke of 3 and no shadow both pads are 3, and x = 0 and y = 3 both move to 1.5, the
    // middle of the padding. The pads are never below strokeRoom, which keeps each clamp's lower
    // bound at or under its upper one, as std::clamp requires.
    if (stroke.m_strokeEnabled) {
        // The outline straddles the glyph edges: keep its outer half inside the bitmap.
        x = std::clamp(x, strokeRoom / 2, padX - strokeRoom / 2);
        y = std::clamp(y, strokeRoom / 2, padY - strokeRoom / 2);
    }
    CGRect rect{CGPoint{x, y}, drawing};
    if (vAlignment != kGXVerticalTextAlignmentTop) {
        // Measured and aligned within the box, not the padded bitmap, so effects do not shift the
        // alignment. The room is added to the padding offset already in origin.y.
        const float textHeight = font->measure(text, drawing, mode).height;
        const float room = drawing.height - textHeight;
        rect.origin.y += vAlignment == kGXVerticalTextAlignmentBottom ? room : room / 2;
        rect.size.height = textHeight;
    }
    std::vector<uint8_t> ink(size_t(bufferWide) * bufferHigh, 0);
    font->draw(text, rect, hAlignment, mode, ink, bufferWide, bufferHigh);

    gxTextEffects effects;
    effects.fill = definition.fontFillColor();
    effects.stroke = stroke.m_strokeEnabled;
    effects.strokeColor = stroke.m_strokeColor;
    effects.strokeWidth = stroke.m_strokeSize;
    effects.shadow = shadow.m_shadowEnabled;
    effects.shadowDx = shadow.m_shadowOffset.width;
    effects.shadowDy = shadow.m_shadowOffset.height;
    effects.shadowBlur = shadow.m_shadowBlur;
    const std::vector<uint8_t> rgba = gxColorTextPixels(ink, bufferWide, bufferHigh, effects);
    // The content size is the whole bitmap, so maxS and maxT come out as 1.
    if (!initWithData(rgba.data(), kGXPixelFormatRGBA8888, bufferWide, bufferHigh,
                      CGSize{float(bufferWide), float(bufferHigh)})) {
        return false;
    }
    // gxColorTextPixels has already multiplied the colours by alpha; the flag must follow
    // initWithData, which clears it.
    _hasPremultipliedAlpha = true;
    return true;
}

void GXTexture2D::setDefaultAlphaPixelFormat(gxPixelFormat format) { defaultAlphaFormat = format; }
gxPixelFormat GXTexture2D::defaultAlphaPixelFormat() { return defaultAlphaFormat; }
bool GXTexture2D::initWithPVRFile(const std::string& file) {
    gxResourceResolution resolution = kGXResolutionUnknown;
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilename(file, &resolution);
    if (path.empty()) return false;
    auto pvr = base::make<GXTexturePVR>();
    // Tells the loader to leave the GL name alive, as this object takes it over below and deletes
    // it itself.
    pvr->setRetainName(true);
    if (!pvr->initWithContentsOfFile(path)) return false;
    // Released after the load has succeeded, so a missing or unreadable file leaves the current
    // texture as it was.
    releaseName();
    _name = pvr->name();
    _width = pvr->width();
    _height = pvr->height();
    _size = CGSize{float(_width), float(_height)};
    _maxS = _maxT = 1.0f;
    _format = pvr->format();
    _hasPremultipliedAlpha =
        pvr->forcePremultipliedAlpha() ? pvr->hasPremultipliedAlpha() : PVRImagesHavePremultipliedAlphaDefault();
    // The count includes the base level, so 2 means at least one smaller level. The filter setters
    // rely on this flag.
    _hasMipmaps = pvr->numberOfMipmaps() >= 2;
    _resolutionType = resolution;
    if (onDirectorsThread()) {
        _shaderProgram = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTexture);
    }
    return true;
}

void GXTexture2D::PVRImagesHavePremultipliedAlpha(bool have) { PVRHavePremultipliedAlpha = have; }
bool GXTexture2D::PVRImagesHavePremultipliedAlphaDefault() { return PVRHavePremultipliedAlpha; }

int32_t GXTexture2D::bitsPerPixelForFormat(gxPixelFormat format) {
    // Indexed by the enum's value, so the order must follow gxPixelFormat. RGB888 counts 32 here,
    // which is why initWithData uses 3 bytes for its rows instead of this table.
    static constexpr int32_t bits[] = {32, 32, 16, 8, 8, 16, 16, 16, 4, 2};
    return format >= 0 && format <= kGXPixelFormatPVRTC2 ? bits[format] : -1;
}

std::string GXTexture2D::stringForFormat(gxPixelFormat format) {
    // The same index order as the bits table; a new format needs an entry in both and a new upper
    // bound.
    static constexpr const char* names[] = {"RGBA8888", "RGB888",   "RGB565", "A8",     "I8",
                                            "AI88",     "RGBA4444", "RGB5A1", "PVRTC4", "PVRTC2"};
    return format >= 0 && format <= kGXPixelFormatPVRTC2 ? names[format] : "";
}

CGSize GXTexture2D::contentSize() const {
    // A texture 200 pixels wide at a scale of 2 measures 100 points.
    const float scale = gxContentScaleFactor();
    return CGSize{_size.width / scale, _size.height / scale};
}

GXGLProgram* GXTexture2D::shaderProgram() const { return _shaderProgram.get(); }

// Setting null makes the next drawInRect fetch the default program again.
void GXTexture2D::setShaderProgram(GXGLProgram* program) { _shaderProgram = program; }

void GXTexture2D::drawAtPoint(CGPoint point) {
    // Gives back the content size in pixels: 0.78125 of 128 is 100. Changing maxS or maxT
    // therefore changes the drawn size too.
    drawInRect(CGRect{point, CGSize{_maxS * float(_width), _maxT * float(_height)}});
}

void GXTexture2D::drawInRect(CGRect rect) {
    if (!_shaderProgram) {
        _shaderProgram = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTexture);
        // Without a program nothing is drawn and no draw is counted.
        if (!_shaderProgram) return;
    }
    const float x = rect.origin.x, y = rect.origin.y;
    const float w = rect.size.width, h = rect.size.height;
    const GLfloat vertices[] = {x, y, x + w, y, x, y + h, x + w, y + h};
    // Pairs with the strip's order: the two corners at y, then the two at y + h. Row 0 of the
    // pixels is the picture's top, so the corners at y take maxT and those at y + h take 0, which
    // keeps the picture upright when y points up.
    const GLfloat coordinates[] = {0, _maxT, _maxS, _maxT, 0, 0, _maxS, 0};

    glStateEnableVertexAttribs(kGXVertexAttribFlag_Position | kGXVertexAttribFlag_TexCoords);
    // GLES2 sets uniforms on the program in use, so this must come before them.
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    glStateBindTexture(_name);
    // These pointers lead to arrays on the stack, which works because glDrawArrays reads them
    // before it returns. No array buffer may be bound, or GL would take them as offsets into it.
    glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(kGXVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gxAddDraws(1);
}

// Leaves the filters alone: call a filter setter afterwards for the smaller levels to be used.
// Plain GLES2 needs power-of-two sides here.
void GXTexture2D::generateMipmap() {
    glStateBindTexture(_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    _hasMipmaps = true;
}

void GXTexture2D::setTexParameters(const gxTexParams& params) {
    glStateBindTexture(_name);
    // Passed on unchecked: a mipmap filter on a texture without mipmaps makes it incomplete, and
    // it samples as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(params.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(params.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(params.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(params.wrapT));
}

// Only the filters change: a wrap mode chosen earlier stays.
void GXTexture2D::setAliasTexParameters() {
    glStateBindTexture(_name);
    // The flag is read at the time of the call, so the setter must be called again once mipmaps
    // are made.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void GXTexture2D::setAntiAliasTexParameters() {
    glStateBindTexture(_name);
    // With mipmaps this picks the nearest level and blends within it, not between levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

std::string GXTexture2D::description() const {
    // The casts match %lu, since uint32_t need not be an unsigned long.
    return base::checkedFormat("<%s = %p | Name = %i | Dimensions = %lux%lu | Pixel format = %s | Coordinates = (%.2f, %.2f)>",
                               "GXTexture2D", static_cast<const void*>(this), int(_name), (unsigned long)_width,
                               (unsigned long)_height, stringForFormat().c_str(), double(_maxS), double(_maxT));
}
