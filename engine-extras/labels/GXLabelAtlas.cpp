/*
 * Shows text from a character map, one quad per byte of the string, each byte picking the cell as
 * far into the grid as its code lies beyond the map's first character. The initialisers all lead
 * to the one taking a texture, which sizes the atlas to the text and calls setString. That grows
 * the atlas if needed, stores the text, rewrites the quads and sets the content size and the
 * number drawn. Static initialisation also registers a maker of statistics labels with the
 * director.
 */
#include "engine-extras/labels/GXLabelAtlas.h"

#include <algorithm>
#include <cstdint>

#include "base/text/Log.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"
#include "engine/support/GXPropertyList.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// Cells are 12 by 32 points and the strip starts at '.', code 46, so '.' shows cell 0 and '0',
// code 48, shows cell 2.
base::Ref<GXNode> makeStatsLabel(const std::string& text, GXTexture2D* strip) {
    auto label = base::make<GXLabelAtlas>();
    if (!label->initWithString(text, strip, 12, 32, '.')) return nullptr;
    return base::Ref<GXNode>(label.get());
}

// Any program that links the character-map label shows the director's statistics with it.
const bool statsLabelsInstalled = (GXDirector::setStatsLabelMaker(&makeStatsLabel), true);

}  // namespace

base::Ref<GXLabelAtlas> GXLabelAtlas::labelWithString(const std::string& text, const std::string& charMapFile,
                                                      uint32_t itemWidth, uint32_t itemHeight,
                                                      uint32_t startCharMap) {
    auto label = base::make<GXLabelAtlas>();
    if (!label->initWithString(text, charMapFile, itemWidth, itemHeight, startCharMap)) return nullptr;
    return label;
}

base::Ref<GXLabelAtlas> GXLabelAtlas::labelWithString(const std::string& text, GXTexture2D* texture,
                                                      uint32_t itemWidth, uint32_t itemHeight,
                                                      uint32_t startCharMap) {
    auto label = base::make<GXLabelAtlas>();
    if (!label->initWithString(text, texture, itemWidth, itemHeight, startCharMap)) return nullptr;
    return label;
}

base::Ref<GXLabelAtlas> GXLabelAtlas::labelWithString(const std::string& text, const std::string& fntFile) {
    auto label = base::make<GXLabelAtlas>();
    if (!label->initWithString(text, fntFile)) return nullptr;
    return label;
}

bool GXLabelAtlas::initWithString(const std::string& text, const std::string& charMapFile, uint32_t itemWidth,
                                  uint32_t itemHeight, uint32_t startCharMap) {
    // The local reference keeps the texture alive during the call. A null one makes
    // initWithTexture return false.
    const base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(charMapFile);
    return initWithString(text, texture.get(), itemWidth, itemHeight, startCharMap);
}

bool GXLabelAtlas::initWithString(const std::string& text, GXTexture2D* texture, uint32_t itemWidth,
                                  uint32_t itemHeight, uint32_t startCharMap) {
    // One quad per character; an empty text reserves none, and setString grows the atlas.
    if (!initWithTexture(texture, itemWidth, itemHeight, static_cast<uint32_t>(text.size()))) return false;
    // Set before setString, which computes the cells from it.
    _mapStartChar = startCharMap;
    setString(text);
    return true;
}

bool GXLabelAtlas::initWithString(const std::string& text, const std::string& fntFile) {
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilename(fntFile);
    const base::Value dict = gxDictionaryWithContentsOfFile(path);
    if (!dict.isDictionary()) return false;
    const std::string directory = gxDeletingLastPathComponent(fntFile);
    const std::string image = gxAppendingPathComponent(directory, dict["textureFilename"].stringValue());
    // The file gives item sizes in pixels while the node works in points: 32 pixels at scale 2
    // become 16 points. updateAtlasValues multiplies by the scale again.
    const double scale = gxContentScaleFactor();
    const double width = double(dict["itemWidth"].integerValue()) / scale;
    const double height = double(dict["itemHeight"].integerValue()) / scale;
    // A negative or outsized cell cannot be cut from any texture (and would not convert).
    if (!(width >= 0 && width <= UINT32_MAX && height >= 0 && height <= UINT32_MAX)) {
        // The range test is a negated "and", so a NaN, which fails every comparison, is refused
        // here too.
        base::log("character map %s: item size %gx%g out of range", fntFile.c_str(), width, height);
        return false;
    }
    const auto first = static_cast<uint32_t>(dict["firstChar"].unsignedIntegerValue());
    return initWithString(text, image, static_cast<uint32_t>(width), static_cast<uint32_t>(height), first);
}

void GXLabelAtlas::setString(const std::string& text) {
    // The flag lets the first call through even when the text equals what _string starts with, so
    // an empty label still gets its content size.
    if (_hasString && text == _string) return;
    const auto n = static_cast<uint32_t>(text.size());
    if (!_textureAtlas) return;
    if (n > _textureAtlas->capacity() && !_textureAtlas->resizeCapacity(n)) {
        // The atlas stays as it was; so do the text and the quads.
        return;
    }
    // The text must be stored before updateAtlasValues, which reads it to build the quads.
    _string = text;
    _hasString = true;
    updateAtlasValues();
    setContentSize(CGSize{float(n) * float(_itemWidth), float(_itemHeight)});
    // The atlas is never shrunk: going from 5 characters to 3 leaves two old quads in it, and this
    // count keeps them from being drawn.
    _quadsToDraw = n;
}

void GXLabelAtlas::updateAtlasValues() {
    // Without a whole cell per row, the remainder and division below would divide by zero.
    if (!_textureAtlas || !_textureAtlas->texture() || _itemsPerRow == 0) return;
    const auto n = static_cast<uint32_t>(_string.size());
    GXTexture2D* texture = _textureAtlas->texture();
    const float textureWide = float(texture->pixelsWide());
    const float textureHigh = float(texture->pixelsHigh());
    const float scale = gxContentScaleFactor();
    const float itemWidthInPixels = float(_itemWidth) * scale;
    const float itemHeightInPixels = float(_itemHeight) * scale;
    const gxColor4B color{_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};
    for (uint32_t i = 0; i < n; ++i) {
        // The inner cast keeps bytes above 127 from turning negative, and the outer one wraps:
        // with a map starting at 46, '7' (55) gives cell 9, while a space (32) gives 242.
        const uint8_t cell = uint8_t(uint8_t(_string[i]) - _mapStartChar);
        const uint32_t column = cell % _itemsPerRow;
        // With 8 cells per row, cell 19 is column 3 of row 2, both counted from 0.
        const uint32_t row = cell / _itemsPerRow;
        const float left = float(column) * itemWidthInPixels / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = float(row) * itemHeightInPixels / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;
        const float x0 = float(int(i * _itemWidth));
        const float x1 = float(int(i * _itemWidth + _itemWidth));
        const float y1 = float(int(_itemHeight));
        gxV3F_C4B_T2F_Quad quad{};
        // Rows count down from the top of the image while y grows upwards, so the upper corners
        // take the smaller texture coordinate.
        quad.tl = {{x0, y1, 0}, color, {left, top}};
        quad.tr = {{x1, y1, 0}, color, {right, top}};
        quad.bl = {{x0, 0, 0}, color, {left, bottom}};
        quad.br = {{x1, 0, 0}, color, {right, bottom}};
        // setString has already grown the atlas to the text's length, so i stays below its
        // capacity.
        _textureAtlas->updateQuad(&quad, i);
    }
}
