/*
 * Builds sprite frames and keeps their rectangle and offset in both points and pixels. The
 * factories create an object and pass it to an init method, and the init overloads that take
 * points convert to pixels and call the fuller ones. That path ends in the five-argument
 * initWithTexture, which stores the values through the setters that derive the other unit. A frame
 * either holds a texture or remembers a file name that texture() resolves through the texture
 * cache. Conversions read the content scale factor at the time of the call, so values already
 * stored don't follow a later change of it.
 */
#include "engine/textures/GXSpriteFrame.h"

#include "base/text/Format.h"
#include "engine/director/GXGlobals.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// Origin and size are both multiplied: by 2, (10, 20, 30, 40) becomes (20, 40, 60, 80).
CGRect scaled(CGRect r, float by) {
    return CGRectMake(r.origin.x * by, r.origin.y * by, r.size.width * by, r.size.height * by);
}

template <class... Args>
base::Ref<GXSpriteFrame> made(Args&&... args) {
    // The number of arguments picks the init overload: a name and a rect are taken as points, the
    // five-argument form as pixels.
    auto frame = base::make<GXSpriteFrame>();
    if (!frame->initWithTextureFilename(std::forward<Args>(args)...)) return nullptr;
    return frame;
}

}  // namespace

base::Ref<GXSpriteFrame> GXSpriteFrame::frameWithTexture(GXTexture2D* texture, CGRect rect) {
    auto frame = base::make<GXSpriteFrame>();
    return frame->initWithTexture(texture, rect) ? frame : nullptr;
}

base::Ref<GXSpriteFrame> GXSpriteFrame::frameWithTextureFilename(std::string_view filename, CGRect rect) {
    return made(filename, rect);
}

base::Ref<GXSpriteFrame> GXSpriteFrame::frameWithTexture(GXTexture2D* texture, CGRect rectInPixels, bool rotated,
                                                         CGPoint offset, CGSize originalSize) {
    auto frame = base::make<GXSpriteFrame>();
    return frame->initWithTexture(texture, rectInPixels, rotated, offset, originalSize) ? frame : nullptr;
}

base::Ref<GXSpriteFrame> GXSpriteFrame::frameWithTextureFilename(std::string_view filename, CGRect rectInPixels,
                                                                 bool rotated, CGPoint offset, CGSize originalSize) {
    return made(filename, rectInPixels, rotated, offset, originalSize);
}

bool GXSpriteFrame::initWithTexture(GXTexture2D* texture, CGRect rect) {
    const CGRect pixels = scaled(rect, gxContentScaleFactor());
    // The untrimmed size is the converted one, since the overload called here expects pixels
    // throughout.
    return initWithTexture(texture, pixels, false, CGPointZero, pixels.size);
}

bool GXSpriteFrame::initWithTextureFilename(std::string_view filename, CGRect rect) {
    const CGRect pixels = scaled(rect, gxContentScaleFactor());
    return initWithTextureFilename(filename, pixels, false, CGPointZero, pixels.size);
}

bool GXSpriteFrame::initWithTexture(GXTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                                    CGSize originalSize) {
    setTexture(texture);
    setRectInPixels(rectInPixels);
    setOffsetInPixels(offset);
    const float scale = gxContentScaleFactor();
    _originalSizeInPixels = originalSize;
    // Derived here because the header's original-size setters don't convert; 100 pixels at a scale
    // factor of 2 give 50 points.
    _originalSize = CGSizeMake(originalSize.width / scale, originalSize.height / scale);
    _rotated = rotated;
    return true;
}

bool GXSpriteFrame::initWithTextureFilename(std::string_view filename, CGRect rectInPixels, bool rotated,
                                            CGPoint offset, CGSize originalSize) {
    // The null texture drops one held from an earlier init, which texture() would otherwise prefer
    // to the file name.
    if (!initWithTexture(nullptr, rectInPixels, rotated, offset, originalSize)) return false;
    _textureFilename = std::string(filename);
    return true;
}

void GXSpriteFrame::setRect(CGRect rect) {
    _rect = rect;
    _rectInPixels = scaled(rect, gxContentScaleFactor());
}

void GXSpriteFrame::setRectInPixels(CGRect rectInPixels) {
    _rectInPixels = rectInPixels;
    // The inverse of setRect, so the scale factor must not be zero.
    _rect = scaled(rectInPixels, 1.0f / gxContentScaleFactor());
}

void GXSpriteFrame::setOffset(CGPoint offset) {
    const float scale = gxContentScaleFactor();
    _offset = offset;
    _offsetInPixels = CGPointMake(offset.x * scale, offset.y * scale);
}

void GXSpriteFrame::setOffsetInPixels(CGPoint offsetInPixels) {
    const float scale = gxContentScaleFactor();
    _offsetInPixels = offsetInPixels;
    _offset = CGPointMake(offsetInPixels.x / scale, offsetInPixels.y / scale);
}

base::Ref<GXTexture2D> GXSpriteFrame::texture() const {
    if (_texture) return _texture;
    // The result isn't stored in the frame, so each call asks the cache again and the frame alone
    // doesn't keep the image alive.
    if (!_textureFilename.empty()) return GXTextureCache::sharedTextureCache()->addImage(_textureFilename);
    return nullptr;
}

void GXSpriteFrame::setTexture(GXTexture2D* texture) {
    if (_texture.get() != texture) _texture = texture;
}

base::Ref<GXSpriteFrame> GXSpriteFrame::copy() const {
    auto frame = base::make<GXSpriteFrame>();
    frame->initWithTextureFilename(_textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    // Must follow the init, which sets the texture to null. The copy shares the texture rather
    // than duplicating it, and its point values are worked out afresh from the pixel ones.
    frame->setTexture(_texture.get());
    return frame;
}

std::string GXSpriteFrame::description() const {
    // The rectangle is printed in points but the offset in pixels.
    return base::checkedFormat("<%s = %p | Texture=%s, Rect = (%.2f,%.2f,%.2f,%.2f)> rotated:%d offset=(%.2f,%.2f)",
                               className().c_str(), static_cast<const void*>(this),
                               _textureFilename.empty() ? "(null)" : _textureFilename.c_str(), _rect.origin.x,
                               _rect.origin.y, _rect.size.width, _rect.size.height, _rotated ? 1 : 0,
                               _offsetInPixels.x, _offsetInPixels.y);
}
