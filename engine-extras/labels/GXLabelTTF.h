// A sprite whose texture is its text, rendered in an installed font or a ".ttf" file of the
// resources, re-rendered on every effective change; optional fill colour, shadow and outline.
// Main thread only. Owned like any node by its parent; owns its text and font name.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXLabelProtocol.h"
#include "engine/textures/GXFontDefinition.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTexture2DFont.h"

class GXLabelTTF : public GXSprite, public GXLabelProtocol {
public:
    // A label without texture when no font or texture can be made for the text.
    static base::Ref<GXLabelTTF> labelWithString(const std::string& text, const GXFontDefinition& definition);
    static base::Ref<GXLabelTTF> labelWithString(const std::string& text, const std::string& fontName, float fontSize,
                                                 CGSize dimensions = CGSizeZero,
                                                 GXTextAlignment hAlignment = kGXTextAlignmentLeft,
                                                 GXVerticalTextAlignment vAlignment = kGXVerticalTextAlignmentTop,
                                                 GXLineBreakMode lineBreakMode = kGXLineBreakModeWordWrap);

    // The empty text in "Helvetica" at 12 points.
    bool init() override;
    // fontSize and dimensions in points; the texture is rendered at once.
    bool initWithString(const std::string& text, const std::string& fontName, float fontSize,
                        CGSize dimensions = CGSizeZero, GXTextAlignment hAlignment = kGXTextAlignmentLeft,
                        GXVerticalTextAlignment vAlignment = kGXVerticalTextAlignmentTop,
                        GXLineBreakMode lineBreakMode = kGXLineBreakModeWordWrap);
    bool initWithString(const std::string& text, const GXFontDefinition& definition);

    // Older names: the layout before the font.
    static base::Ref<GXLabelTTF> labelWithString(const std::string& text, CGSize dimensions,
                                                 GXTextAlignment hAlignment, const std::string& fontName,
                                                 float fontSize) {
        return labelWithString(text, fontName, fontSize, dimensions, hAlignment);
    }
    static base::Ref<GXLabelTTF> labelWithString(const std::string& text, CGSize dimensions,
                                                 GXTextAlignment hAlignment, GXLineBreakMode lineBreakMode,
                                                 const std::string& fontName, float fontSize) {
        return labelWithString(text, fontName, fontSize, dimensions, hAlignment, kGXVerticalTextAlignmentTop,
                               lineBreakMode);
    }
    static base::Ref<GXLabelTTF> labelWithString(const std::string& text, CGSize dimensions,
                                                 GXTextAlignment hAlignment, GXVerticalTextAlignment vAlignment,
                                                 const std::string& fontName, float fontSize) {
        return labelWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment);
    }
    static base::Ref<GXLabelTTF> labelWithString(const std::string& text, CGSize dimensions,
                                                 GXTextAlignment hAlignment, GXVerticalTextAlignment vAlignment,
                                                 GXLineBreakMode lineBreakMode, const std::string& fontName,
                                                 float fontSize) {
        return labelWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment, lineBreakMode);
    }
    bool initWithString(const std::string& text, CGSize dimensions, GXTextAlignment hAlignment,
                        const std::string& fontName, float fontSize) {
        return initWithString(text, fontName, fontSize, dimensions, hAlignment);
    }
    bool initWithString(const std::string& text, CGSize dimensions, GXTextAlignment hAlignment,
                        GXLineBreakMode lineBreakMode, const std::string& fontName, float fontSize) {
        return initWithString(text, fontName, fontSize, dimensions, hAlignment, kGXVerticalTextAlignmentTop,
                              lineBreakMode);
    }

    void setString(const std::string& text) override;
    [[nodiscard]] const std::string& string() const override { return _string; }

    // A name ending in ".ttf" (any case) is a font file of the resources: its fonts are registered
    // and the answer is the file name without extension, which must be the family it holds.
    static std::string getFontName(const std::string& name);

    [[nodiscard]] const std::string& fontName() const { return _fontName; }
    void setFontName(const std::string& name);
    [[nodiscard]] float fontSize() const { return _fontSize; }
    void setFontSize(float size);
    // When either side is 0 the texture takes the text's own size.
    [[nodiscard]] CGSize dimensions() const { return _dimensions; }
    void setDimensions(CGSize dimensions);
    [[nodiscard]] GXTextAlignment horizontalAlignment() const { return _hAlignment; }
    void setHorizontalAlignment(GXTextAlignment alignment);
    [[nodiscard]] GXVerticalTextAlignment verticalAlignment() const { return _vAlignment; }
    void setVerticalAlignment(GXVerticalTextAlignment alignment);
    [[nodiscard]] GXLineBreakMode lineBreakMode() const { return _lineBreakMode; }
    [[nodiscard]] bool shadowEnabled() const { return _shadowEnabled; }
    [[nodiscard]] float shadowOpacity() const { return _shadowOpacity; }
    [[nodiscard]] bool strokeEnabled() const { return _strokeEnabled; }

    // Effects: a change re-renders only when update is true; otherwise it waits for the next one.
    void enableShadowWithOffset(CGSize offset, float opacity, float blur, bool update);
    void disableShadowAndUpdateImage(bool update);
    void enableStrokeWithColor(gxColor3B color, float size, bool update);
    void disableStrokeAndUpdateImage(bool update);
    void setFontFillColor(gxColor3B color, bool update);

    // The label's text properties; adjust scales sizes and offsets to pixels. The dimensions and the
    // shadow opacity are not carried.
    [[nodiscard]] base::Ref<GXFontDefinition> prepareFontDefinitionAndAdjustForResolution(bool adjust) const;
    [[nodiscard]] base::Ref<GXFontDefinition> getFontDefinition() const {
        return prepareFontDefinitionAndAdjustForResolution(false);
    }
    void setFontDefinition(const GXFontDefinition& definition);

    // Renders the texture anew; false (the previous texture kept) when no font or texture comes.
    bool updateTexture();

    [[nodiscard]] std::string description() const override;

private:
    void takeFontDefinition(const GXFontDefinition& definition);

    CGSize _dimensions{0, 0};
    GXTextAlignment _hAlignment = kGXTextAlignmentLeft;
    GXVerticalTextAlignment _vAlignment = kGXVerticalTextAlignmentTop;
    std::string _fontName;
    float _fontSize = 0;
    GXLineBreakMode _lineBreakMode = kGXLineBreakModeWordWrap;
    std::string _string;
    bool _hasString = false;
    bool _shadowEnabled = false;
    float _shadowOpacity = 0;
    float _shadowBlur = 0;
    CGSize _shadowOffset{0, 0};
    bool _strokeEnabled = false;
    gxColor3B _strokeColor{0, 0, 0};
    float _strokeSize = 0;
    gxColor3B _textFillColor{255, 255, 255};
};
