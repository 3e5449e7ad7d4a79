/*
 * Renders a string into a texture and shows it as a sprite. Both initialisers set up a sprite
 * without a texture, store the text properties and then call setString, which does the first
 * rendering. Later changes go through setters that compare, store and call updateTexture, the one
 * place where a texture is made and installed. The label's fields stay in points, and scaling to
 * pixels happens only while rendering. Font definitions are a second way in and out of the same
 * fields.
 */
#include "engine-extras/labels/GXLabelTTF.h"

#include <algorithm>
#include <cctype>

#include "base/text/Format.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"
#include "host/DeviceProfile.h"

namespace {

// The length check comes first because size() - 4 is unsigned and would wrap round for shorter
// names, making substr throw.
bool endsWithTTF(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold in non-ASCII names.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".ttf";
}

bool sameColor(gxColor3B a, gxColor3B b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace

// Null only when the sprite itself cannot be initialised. A failed rendering does not show here,
// since setString drops the result of updateTexture.
base::Ref<GXLabelTTF> GXLabelTTF::labelWithString(const std::string& text, const GXFontDefinition& definition) {
    auto label = base::make<GXLabelTTF>();
    if (!label->initWithString(text, definition)) return nullptr;
    return label;
}

base::Ref<GXLabelTTF> GXLabelTTF::labelWithString(const std::string& text, const std::string& fontName,
                                                  float fontSize, CGSize dimensions, GXTextAlignment hAlignment,
                                                  GXVerticalTextAlignment vAlignment, GXLineBreakMode lineBreakMode) {
    auto label = base::make<GXLabelTTF>();
    if (!label->initWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment, lineBreakMode)) {
        return nullptr;
    }
    return label;
}

bool GXLabelTTF::init() { return initWithString("", "Helvetica", 12); }

bool GXLabelTTF::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                                CGSize dimensions, GXTextAlignment hAlignment, GXVerticalTextAlignment vAlignment,
                                GXLineBreakMode lineBreakMode) {
    // The sprite starts with no texture and an empty rectangle; updateTexture supplies both once
    // the text is rendered.
    if (!GXSprite::initWithTexture(nullptr, CGRectZero, false)) return false;
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    _dimensions = dimensions;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    // The resolved name is stored, never the ".ttf" file name, so that setFontName can compare
    // like with like.
    _fontName = getFontName(fontName);
    _fontSize = fontSize;
    _lineBreakMode = lineBreakMode;
    // Must come last: it renders at once from the fields set above.
    setString(text);
    return true;
}

bool GXLabelTTF::initWithString(const std::string& text, const GXFontDefinition& definition) {
    if (!GXSprite::initWithTexture(nullptr, CGRectZero, false)) return false;
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    takeFontDefinition(definition);
    setString(text);
    return true;
}

void GXLabelTTF::setString(const std::string& text) {
    // _hasString tells "no text yet" from "empty text". Without it the first setString("") would
    // equal the initial _string and return before rendering.
    if (_hasString && text == _string) return;
    _string = text;
    _hasString = true;
    updateTexture();
}

// For example, "fonts/Marker.TTF" is registered from its full path and gives "Marker"; a name
// without the ending, such as "Helvetica", comes back as it is.
std::string GXLabelTTF::getFontName(const std::string& name) {
    if (!endsWithTTF(name)) return name;
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilename(name);
    // A file that cannot be registered leaves the family to the font matcher's nearest choice.
    GXTexture2DFont::registerFontFile(path);
    return gxDeletingPathExtension(gxLastPathComponent(name));
}

void GXLabelTTF::setFontName(const std::string& name) {
    const std::string resolved = getFontName(name);
    // Compares after resolving, so "Marker.ttf" on a label already using "Marker" renders nothing.
    if (resolved == _fontName) return;
    _fontName = resolved;
    // Until a text has been set, a new property is only stored; the first setString renders with
    // it. The setters below follow the same rule.
    if (_hasString) updateTexture();
}

void GXLabelTTF::setFontSize(float size) {
    if (size == _fontSize) return;
    _fontSize = size;
    if (_hasString) updateTexture();
}

void GXLabelTTF::setDimensions(CGSize dimensions) {
    if (dimensions.width == _dimensions.width && dimensions.height == _dimensions.height) return;
    _dimensions = dimensions;
    if (_hasString) updateTexture();
}

void GXLabelTTF::setHorizontalAlignment(GXTextAlignment alignment) {
    if (alignment == _hAlignment) return;
    _hAlignment = alignment;
    if (_hasString) updateTexture();
}

void GXLabelTTF::setVerticalAlignment(GXVerticalTextAlignment alignment) {
    if (alignment == _vAlignment) return;
    _vAlignment = alignment;
    if (_hasString) updateTexture();
}

void GXLabelTTF::enableShadowWithOffset(CGSize offset, float opacity, float blur, bool update) {
    // Switching the shadow on counts as a change even when offset, opacity and blur equal the
    // stored ones, because disabling keeps those values.
    bool changed = !_shadowEnabled;
    _shadowEnabled = true;
    if (offset.width != _shadowOffset.width || offset.height != _shadowOffset.height) {
        _shadowOffset = offset;
        changed = true;
    }
    if (opacity != _shadowOpacity) {
        _shadowOpacity = opacity;
        changed = true;
    }
    if (blur != _shadowBlur) {
        _shadowBlur = blur;
        changed = true;
    }
    // With update false the new values are already stored, so whichever rendering comes next uses
    // them. Repeating the same call with update true finds no change and does not render;
    // updateTexture does so directly.
    if (changed && update) updateTexture();
}

void GXLabelTTF::disableShadowAndUpdateImage(bool update) {
    if (!_shadowEnabled) return;
    _shadowEnabled = false;
    if (update) updateTexture();
}

void GXLabelTTF::enableStrokeWithColor(gxColor3B color, float size, bool update) {
    bool changed = !_strokeEnabled;
    _strokeEnabled = true;
    if (!sameColor(color, _strokeColor)) {
        _strokeColor = color;
        changed = true;
    }
    if (size != _strokeSize) {
        _strokeSize = size;
        changed = true;
    }
    // The same rule as for the shadow: several effects can be set with update false and rendered
    // together by the last call.
    if (changed && update) updateTexture();
}

void GXLabelTTF::disableStrokeAndUpdateImage(bool update) {
    if (!_strokeEnabled) return;
    _strokeEnabled = false;
    if (update) updateTexture();
}

void GXLabelTTF::setFontFillColor(gxColor3B color, bool update) {
    if (sameColor(color, _textFillColor)) return;
    _textFillColor = color;
    if (update) updateTexture();
}

base::Ref<GXFontDefinition> GXLabelTTF::prepareFontDefinitionAndAdjustForResolution(bool adjust) const {
    const float scale = adjust ? gxContentScaleFactor() : 1.0f;
    // The size is cut to a whole number after scaling: 12.5 points give 12 at scale 1 but 25 at
    // scale 2.
    auto definition = GXFontDefinition::fontDefinitionWithFontName(_fontName, int32_t(_fontSize * scale));
    definition->setLineBreakMode(_lineBreakMode);
    definition->setAlignment(_hAlignment);
    definition->setVertAlignment(_vAlignment);
    definition->setFontFillColor(_textFillColor);
    definition->enableStroke(_strokeEnabled);
    // Colour and size are passed on only for an enabled outline; otherwise the definition keeps
    // its own defaults.
    if (_strokeEnabled) {
        definition->setStrokeColor(_strokeColor);
        definition->setStrokeSize(_strokeSize * scale);
    }
    definition->enableShadow(_shadowEnabled);
    if (_shadowEnabled) {
        definition->setShadowBlur(_shadowBlur);
        // Offsets are lengths in points and scale with the font: (2, -3) becomes (4, -6) at scale
        // 2.
        definition->setShadowOffset(CGSize{_shadowOffset.width * scale, _shadowOffset.height * scale});
    }
    return definition;
}

// Copies the definition into the fields without rendering. Every effect call passes false, so the
// caller renders once after all values are in place, rather than once per property.
void GXLabelTTF::takeFontDefinition(const GXFontDefinition& definition) {
    _dimensions = definition.dimensions();
    _hAlignment = static_cast<GXTextAlignment>(definition.alignment());
    _vAlignment = static_cast<GXVerticalTextAlignment>(definition.vertAlignment());
    _fontName = definition.fontName();
    _fontSize = float(definition.fontSize());
    _lineBreakMode = static_cast<GXLineBreakMode>(definition.lineBreakMode());
    if (definition.shadowEnabled()) {
        // The opacity is fixed at 0.5 here, replacing whatever the label had before.
        enableShadowWithOffset(definition.shadowOffset(), 0.5f, definition.shadowBlur(), false);
    } else {
        disableShadowAndUpdateImage(false);
    }
    if (definition.strokeEnabled()) {
        enableStrokeWithColor(definition.strokeColor(), definition.strokeSize(), false);
    } else {
        disableStrokeAndUpdateImage(false);
    }
    setFontFillColor(definition.fontFillColor(), false);
}

// Renders unconditionally, even if the definition matches the current fields or no text has been
// set.
void GXLabelTTF::setFontDefinition(const GXFontDefinition& definition) {
    takeFontDefinition(definition);
    updateTexture();
}

// Builds the new texture in a local reference and touches the sprite only after success, so a
// failure leaves the old picture in place. The fields keep their new values even then.
bool GXLabelTTF::updateTexture() {
    const float scale = gxContentScaleFactor();
    auto texture = base::make<GXTexture2D>();
    bool made = false;
    if (!_shadowEnabled && !_strokeEnabled) {
        // A box needs both sides: 100 × 50 points at scale 2 renders into 200 × 100 pixels, while
        // 100 × 0 takes the other branch, where alignment and line breaking are not passed.
        if (_dimensions.width != 0 && _dimensions.height != 0) {
            made = texture->initWithString(_string, _fontName, _fontSize * scale,
                                           CGSize{_dimensions.width * scale, _dimensions.height * scale},
                                           _hAlignment, _vAlignment, _lineBreakMode);
        } else {
            made = texture->initWithString(_string, _fontName, _fontSize * scale);
        }
    } else {
        const base::Ref<GXFontDefinition> definition = prepareFontDefinitionAndAdjustForResolution(true);
        made = texture->initWithString(_string, *definition);
    }
    if (!made) return false;
    const bool tablet = host::DeviceProfile::current().idiom == host::UserInterfaceIdiom::Pad;
    if (tablet) {
        // Only a scale of exactly 2 selects a Retina type; any other scale gets the plain one.
        texture->setResolutionType(scale == 2 ? kGXResolutioniPadRetinaDisplay : kGXResolutioniPad);
    } else {
        texture->setResolutionType(scale == 2 ? kGXResolutioniPhoneRetinaDisplay : kGXResolutioniPhone);
    }
    setTexture(texture.get());
    // The rectangle must follow each new texture, as its size can change with the text, font or
    // effects.
    setTextureRect(CGRect{CGPointZero, texture->contentSize()});
    return true;
}

std::string GXLabelTTF::description() const {
    return base::checkedFormat("<%s = %p | FontSize = %.1f>", className().c_str(), static_cast<const void*>(this),
                               double(_fontSize));
}
