// Every property of a text to render (font, size, alignment, box, fill colour, shadow, outline) in
// one record: what coloured text textures are made from. Any thread. Shared by reference.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/math/GXTypes.h"

// Shadow settings, off until enabled. The flag is separate from the values, so they can be set
// before or after enabling and survive switching it off.
struct gxFontShadow {
    bool m_shadowEnabled = false;
    CGSize m_shadowOffset{0, 0};  // y up, as drawing offsets go
    float m_shadowBlur = 0;
    float m_shadowOpacity = 0;
};

// Outline settings, kept on the same terms as the shadow: black and of zero width by default, with
// a size or colour alone not switching it on.
struct gxFontStroke {
    bool m_strokeEnabled = false;
    gxColor3B m_strokeColor{0, 0, 0};
    float m_strokeSize = 0;
};

// Reference-counted record whose setters just store what they are given: no range is checked and
// nothing is redrawn or announced. Holders of the same record see one another's changes. There is
// no locking here, so it must not be written while another thread reads it.
class GXFontDefinition : public base::Object {
public:
    static base::Ref<GXFontDefinition> fontDefinitionWithFontName(const std::string& name, int32_t size);
    GXFontDefinition() = default;
    // Takes the name by value and moves it into the member, so a temporary string is not copied.
    GXFontDefinition(std::string name, int32_t size) : _fontName(std::move(name)), _fontSize(size) {}

    // The reference points into this object: it lasts as long as the record and shows later
    // setFontName calls.
    [[nodiscard]] const std::string& fontName() const { return _fontName; }
    void setFontName(const std::string& name) { _fontName = name; }
    [[nodiscard]] int32_t fontSize() const { return _fontSize; }
    void setFontSize(int32_t size) { _fontSize = size; }
    [[nodiscard]] int32_t alignment() const { return _alignment; }
    void setAlignment(int32_t alignment) { _alignment = alignment; }
    [[nodiscard]] int32_t vertAlignment() const { return _vertAlignment; }
    void setVertAlignment(int32_t alignment) { _vertAlignment = alignment; }
    [[nodiscard]] int32_t lineBreakMode() const { return _lineBreakMode; }
    void setLineBreakMode(int32_t mode) { _lineBreakMode = mode; }
    // (0, 0) means the text's own size.
    [[nodiscard]] CGSize dimensions() const { return _dimensions; }
    void setDimensions(CGSize dimensions) { _dimensions = dimensions; }
    [[nodiscard]] gxColor3B fontFillColor() const { return _fontFillColor; }
    void setFontFillColor(gxColor3B color) { _fontFillColor = color; }

    void enableShadow(bool enable) { _shadow.m_shadowEnabled = enable; }
    [[nodiscard]] bool shadowEnabled() const { return _shadow.m_shadowEnabled; }
    void setShadowOffset(CGSize offset) { _shadow.m_shadowOffset = offset; }
    [[nodiscard]] CGSize shadowOffset() const { return _shadow.m_shadowOffset; }
    void setShadowBlur(float blur) { _shadow.m_shadowBlur = blur; }
    [[nodiscard]] float shadowBlur() const { return _shadow.m_shadowBlur; }
    // A live view of the settings, not a snapshot; copy it to keep the values of the moment.
    [[nodiscard]] const gxFontShadow& shadow() const { return _shadow; }

    void enableStroke(bool enable) { _stroke.m_strokeEnabled = enable; }
    [[nodiscard]] bool strokeEnabled() const { return _stroke.m_strokeEnabled; }
    void setStrokeSize(float size) { _stroke.m_strokeSize = size; }
    [[nodiscard]] float strokeSize() const { return _stroke.m_strokeSize; }
    void setStrokeColor(gxColor3B color) { _stroke.m_strokeColor = color; }
    [[nodiscard]] gxColor3B strokeColor() const { return _stroke.m_strokeColor; }
    [[nodiscard]] const gxFontStroke& stroke() const { return _stroke; }

private:
    std::string _fontName;
    int32_t _fontSize = 0;
    int32_t _alignment = 0;
    int32_t _vertAlignment = 0;
    int32_t _lineBreakMode = 0;
    CGSize _dimensions{0, 0};
    gxColor3B _fontFillColor{0, 0, 0};
    gxFontShadow _shadow;
    gxFontStroke _stroke;
};

// Defined in the header, hence inline: several source files may include it without clashing
// definitions.
inline base::Ref<GXFontDefinition> GXFontDefinition::fontDefinitionWithFontName(const std::string& name,
                                                                                int32_t size) {
    return base::make<GXFontDefinition>(name, size);
}
