// A run of equally sized cells cut from one grid texture, drawn in one call through its own texture
// atlas and tinted by a colour uniform; subclasses decide which cell each quad shows.
// Main thread only. Owned like any node by its parent; owns its texture atlas.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXBlendProtocol.h"
#include "engine/scene/GXNodeRGBA.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureAtlas.h"

class GXAtlasNode : public GXNodeRGBA, public GXBlendProtocol {
public:
    // Null when the file gives no texture or the atlas refuses the capacity.
    static base::Ref<GXAtlasNode> atlasWithTileFile(const std::string& file, uint32_t tileWidth,
                                                    uint32_t tileHeight, uint32_t itemsToRender);

    // Cell sizes in points; the capacity is the number of quads.
    bool initWithTileFile(const std::string& file, uint32_t tileWidth, uint32_t tileHeight, uint32_t itemsToRender);
    virtual bool initWithTexture(GXTexture2D* texture, uint32_t tileWidth, uint32_t tileHeight,
                                 uint32_t itemsToRender);

    // Writes the quads; the base raises "GXAtlasNode:Abstract".
    virtual void updateAtlasValues();

    void draw() override;

    [[nodiscard]] gxColor3B color() const override;
    void setColor(gxColor3B color) override;
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setOpacityModifyRGB(bool modify) override;
    [[nodiscard]] bool doesOpacityModifyRGB() const override { return _opacityModifyRGB; }

    [[nodiscard]] gxBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    [[nodiscard]] GXTexture2D* texture() const { return _textureAtlas ? _textureAtlas->texture() : nullptr; }
    void setTexture(GXTexture2D* texture);
    [[nodiscard]] GXTextureAtlas* textureAtlas() const { return _textureAtlas.get(); }
    void setTextureAtlas(GXTextureAtlas* atlas) { _textureAtlas = atlas; }
    [[nodiscard]] uint32_t quadsToDraw() const { return _quadsToDraw; }
    void setQuadsToDraw(uint32_t n) { _quadsToDraw = n; }
    [[nodiscard]] uint32_t itemsPerRow() const { return _itemsPerRow; }
    [[nodiscard]] uint32_t itemsPerColumn() const { return _itemsPerColumn; }
    [[nodiscard]] uint32_t itemWidth() const { return _itemWidth; }
    [[nodiscard]] uint32_t itemHeight() const { return _itemHeight; }

protected:
    void calculateMaxItems();
    void updateBlendFunc();
    void updateOpacityModifyRGB();

    base::Ref<GXTextureAtlas> _textureAtlas;
    uint32_t _itemsPerRow = 0;
    uint32_t _itemsPerColumn = 0;
    uint32_t _itemWidth = 0;
    uint32_t _itemHeight = 0;
    uint32_t _quadsToDraw = 0;
    gxBlendFunc _blendFunc{1, 771};
    gxColor3B _colorUnmodified{255, 255, 255};
    bool _opacityModifyRGB = true;
    int32_t _uniformColor = -1;
};
