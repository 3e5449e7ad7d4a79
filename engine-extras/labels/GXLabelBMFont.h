// A label drawn with a bitmap font: one sprite per character, batched into one draw call over the
// font's glyph image, laid out with the font's offsets, advances and kerning, optionally wrapped
// at a width and aligned left, centre or right. Glyph sprites carry the index of their character
// as tag and z; surplus ones are hidden and re-used when the text changes.
// Main thread only. Owned like any node; holds its font configuration and glyph sprites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine-extras/labels/GXBMFontConfiguration.h"
#include "engine/scene/GXLabelProtocol.h"
#include "engine/scene/GXRGBAProtocol.h"
#include "engine/textures/GXSpriteBatchNode.h"
#include "engine/textures/GXTexture2DFont.h"

class GXSprite;

class GXLabelBMFont : public GXSpriteBatchNode, public GXLabelProtocol, public GXRGBAProtocol {
public:
    // Empties the shared font configuration cache.
    static void purgeCachedData();

    // Null when the font file cannot be read or parsed. Width ≤ 0 means no wrapping.
    static base::Ref<GXLabelBMFont> labelWithString(const std::string& text, const std::string& fntFile,
                                                    float width = -1, int32_t alignment = kGXTextAlignmentLeft,
                                                    CGPoint imageOffset = CGPointZero);

    // No text and no font: an empty texture.
    bool init() override;
    bool initWithString(const std::string& text, const std::string& fntFile, float width = -1,
                        int32_t alignment = kGXTextAlignmentLeft, CGPoint imageOffset = CGPointZero);

    void setString(const std::string& text) override { setString(text, true); }
    // With update, the text becomes the one to wrap and align; without, it is laid out as given.
    void setString(const std::string& text, bool update);
    void setCString(const char* text) { setString(text ? std::string(text) : std::string()); }
    // The text as laid out, with the line breaks that wrapping inserted.
    [[nodiscard]] const std::string& string() const override { return _string; }

    // Places the glyph sprites for the current text and sets the content size.
    void createFontChars();
    // Re-wraps and re-aligns the text last set.
    void updateLabel();
    [[nodiscard]] int32_t kerningAmountForFirst(uint16_t first, uint16_t second) const;

    void setWidth(float width);
    void setAlignment(int32_t alignment);
    [[nodiscard]] int32_t alignment() const { return _alignment; }
    [[nodiscard]] const std::string& fntFile() const { return _fntFile; }
    // Loads another font and wraps and aligns the text with it; a font that cannot be loaded changes nothing.
    void setFntFile(const std::string& fntFile);
    [[nodiscard]] GXBMFontConfiguration* configuration() const { return _configuration.get(); }

    void setAnchorPoint(CGPoint point) override;

    // Colour and opacity, passed on to every glyph.
    [[nodiscard]] gxColor3B color() const override { return _realColor; }
    [[nodiscard]] gxColor3B displayedColor() const override { return _displayedColor; }
    void setColor(gxColor3B color) override;
    [[nodiscard]] uint8_t opacity() const override { return _realOpacity; }
    [[nodiscard]] uint8_t displayedOpacity() const override { return _displayedOpacity; }
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool modify) override;
    [[nodiscard]] bool doesOpacityModifyRGB() const override { return _opacityModifyRGB; }
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(gxColor3B parentColor) override;
    [[nodiscard]] bool isCascadeColorEnabled() const override { return _cascadeColorEnabled; }
    void setCascadeColorEnabled(bool enabled) override { _cascadeColorEnabled = enabled; }
    [[nodiscard]] bool isCascadeOpacityEnabled() const override { return _cascadeOpacityEnabled; }
    void setCascadeOpacityEnabled(bool enabled) override { _cascadeOpacityEnabled = enabled; }

private:
    // The visible glyph sprite of character index i, if any.
    [[nodiscard]] GXSprite* glyphAt(size_t i) const;
    void indexGlyphs();
    [[nodiscard]] std::u16string wrapped() const;
    void align();

    std::string _string;
    std::u16string _units;  // _string in UTF-16, indexed like the glyph tags
    std::string _initialString;
    std::string _fntFile;
    float _width = -1;
    int32_t _alignment = kGXTextAlignmentLeft;
    base::Ref<GXBMFontConfiguration> _configuration;
    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    gxColor3B _displayedColor{255, 255, 255};
    gxColor3B _realColor{255, 255, 255};
    bool _cascadeOpacityEnabled = true;
    bool _cascadeColorEnabled = true;
    bool _opacityModifyRGB = false;
    CGPoint _imageOffset{};
    std::vector<GXSprite*> _glyphs;  // by tag, borrowed from the children
};
