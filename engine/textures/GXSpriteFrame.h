// A named region of a texture that a sprite shows: the rectangle, whether it is stored turned by
// 90°, the trimmed image's offset and the untrimmed size, in points and in pixels.
// Main thread only. Shared by reference (frame cache, sprites, animations); holds its texture.
#pragma once

#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"

class GXTexture2D;

class GXSpriteFrame : public base::Object {
public:
    // Rects in points; no rotation, no offset, the untrimmed size is the rect's.
    static base::Ref<GXSpriteFrame> frameWithTexture(GXTexture2D* texture, CGRect rect);
    static base::Ref<GXSpriteFrame> frameWithTextureFilename(std::string_view filename, CGRect rect);
    // Everything in pixels.
    static base::Ref<GXSpriteFrame> frameWithTexture(GXTexture2D* texture, CGRect rectInPixels, bool rotated,
                                                     CGPoint offset, CGSize originalSize);
    static base::Ref<GXSpriteFrame> frameWithTextureFilename(std::string_view filename, CGRect rectInPixels,
                                                             bool rotated, CGPoint offset, CGSize originalSize);

    virtual bool initWithTexture(GXTexture2D* texture, CGRect rect);
    virtual bool initWithTextureFilename(std::string_view filename, CGRect rect);
    virtual bool initWithTexture(GXTexture2D* texture, CGRect rectInPixels, bool rotated, CGPoint offset,
                                 CGSize originalSize);
    // The texture is loaded through the texture cache when it is first asked for.
    virtual bool initWithTextureFilename(std::string_view filename, CGRect rectInPixels, bool rotated,
                                         CGPoint offset, CGSize originalSize);

    [[nodiscard]] CGRect rect() const { return _rect; }
    [[nodiscard]] CGRect rectInPixels() const { return _rectInPixels; }
    // Each setter keeps the other unit in step (pixels = points × content scale factor).
    void setRect(CGRect rect);
    void setRectInPixels(CGRect rectInPixels);
    [[nodiscard]] bool rotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    [[nodiscard]] CGPoint offset() const { return _offset; }
    [[nodiscard]] CGPoint offsetInPixels() const { return _offsetInPixels; }
    void setOffset(CGPoint offset);
    void setOffsetInPixels(CGPoint offsetInPixels);
    // These two set only their own unit.
    [[nodiscard]] CGSize originalSize() const { return _originalSize; }
    [[nodiscard]] CGSize originalSizeInPixels() const { return _originalSizeInPixels; }
    void setOriginalSize(CGSize size) { _originalSize = size; }
    void setOriginalSizeInPixels(CGSize size) { _originalSizeInPixels = size; }

    // The texture; for a frame made from a file name, the texture cache's texture of that file
    // (loaded if needed, not kept by the frame); null when there is none.
    [[nodiscard]] base::Ref<GXTexture2D> texture() const;
    void setTexture(GXTexture2D* texture);
    [[nodiscard]] const std::string& textureFilename() const { return _textureFilename; }

    [[nodiscard]] base::Ref<GXSpriteFrame> copy() const;
    [[nodiscard]] std::string description() const override;

private:
    CGRect _rect = CGRectZero;
    CGRect _rectInPixels = CGRectZero;
    bool _rotated = false;
    CGPoint _offset = CGPointZero;
    CGPoint _offsetInPixels = CGPointZero;
    CGSize _originalSize = CGSizeZero;
    CGSize _originalSizeInPixels = CGSizeZero;
    base::Ref<GXTexture2D> _texture;
    std::string _textureFilename;
};
