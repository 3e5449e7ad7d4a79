// One tile layer of a TMX map: a sprite batch node with one quad per non-empty cell and no sprite
// per cell until the application asks for one (tileAt). Main thread only. Owns its tile GIDs; the
// map holds the layer as a child.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Ref.h"
#include "engine-extras/tilemaps/GXTMXMapInfo.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteBatchNode.h"

class GXTMXLayer : public GXSpriteBatchNode {
public:
    // Null, with the reason in *error when given, for a tileset image that cannot be loaded.
    static base::Ref<GXTMXLayer> layerWithTilesetInfo(GXTMXTilesetInfo* tilesetInfo, GXTMXLayerInfo* layerInfo,
                                                      GXTMXMapInfo* mapInfo, std::string* error = nullptr);
    // tilesetInfo may be null for a layer without tiles. Takes the layer record's tiles.
    bool initWithTilesetInfo(GXTMXTilesetInfo* tilesetInfo, GXTMXLayerInfo* layerInfo, GXTMXMapInfo* mapInfo);
    // Writes the quads of every non-empty cell. False, with the reason in *error, for a GID outside
    // the layer's tileset or more tiles than one layer can draw.
    bool setupTiles(std::string* error = nullptr);
    // Frees the GIDs and the atlas index; the layer can still be drawn but no cell read or changed.
    void releaseMap();

    // Cells are (x, y) in tiles, row 0 at the top; a cell outside the layer reads as empty and
    // edits to it are ignored.
    [[nodiscard]] uint32_t tileGIDAt(CGPoint cell) const { return tileGIDAt(cell, nullptr); }
    // The GID without its flags; the flags go to *flags when given.
    uint32_t tileGIDAt(CGPoint cell, uint32_t* flags) const;
    // The cell's own sprite (made on the first call), or null for an empty cell. It is set up as the
    // cell's quad is: the tileset's anchor point, and the flips and turn of the cell's flags.
    GXSprite* tileAt(CGPoint cell);
    void setTileGID(uint32_t gid, CGPoint cell) { setTileGID(gid, cell, 0); }
    void setTileGID(uint32_t gid, CGPoint cell, uint32_t flags);
    void removeTileAt(CGPoint cell);

    // The cell's lower-left corner in points; the others in pixels.
    [[nodiscard]] CGPoint positionAt(CGPoint cell) const;
    [[nodiscard]] CGPoint positionForOrthoAt(CGPoint cell) const;
    [[nodiscard]] CGPoint positionForIsoAt(CGPoint cell) const;
    [[nodiscard]] CGPoint positionForHexAt(CGPoint cell) const;
    [[nodiscard]] CGPoint calculateLayerOffset(CGPoint offset) const;
    [[nodiscard]] int32_t vertexZForPos(CGPoint cell) const;

    [[nodiscard]] const base::Value& propertyNamed(std::string_view name) const;

    // Only tile sprites made by tileAt may be children: other nodes are not added.
    void addChild(GXNode* child, int32_t z, int32_t tag) override;
    using GXSpriteBatchNode::addChild;
    // child must be one of this layer's tile sprites; it empties its cell.
    void removeChild(GXNode* child, bool cleanup) override;
    using GXSpriteBatchNode::removeChild;
    // Every tile sprite leaves as removeChild takes it; the cells without one keep their quads.
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Orders the tile sprites by their z among the children only: the quads stay in cell order,
    // each where the atlas index expects its cell (the cells without a sprite could not follow).
    void sortAllChildren() override;
    // An automatic-vertex-z layer sets its alpha threshold on the shared alpha-test program first.
    void draw() override;

    [[nodiscard]] CGSize layerSize() const { return _layerSize; }
    void setLayerSize(CGSize size) { _layerSize = size; }
    [[nodiscard]] const std::string& layerName() const { return _layerName; }
    void setLayerName(const std::string& name) { _layerName = name; }
    [[nodiscard]] const std::vector<uint32_t>& tiles() const { return _tiles; }
    [[nodiscard]] GXTMXTilesetInfo* tileset() const { return _tileset.get(); }
    void setTileset(GXTMXTilesetInfo* tileset) { _tileset = tileset; }
    [[nodiscard]] uint32_t layerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(uint32_t orientation) { _layerOrientation = orientation; }
    [[nodiscard]] CGSize mapTileSize() const { return _mapTileSize; }
    void setMapTileSize(CGSize size) { _mapTileSize = size; }
    [[nodiscard]] const GXTMXProperties& properties() const { return _properties; }
    void setProperties(GXTMXProperties properties) { _properties = std::move(properties); }
    [[nodiscard]] uint8_t layerOpacity() const { return _opacity; }
    [[nodiscard]] uint32_t minGID() const { return _minGID; }
    [[nodiscard]] uint32_t maxGID() const { return _maxGID; }
    [[nodiscard]] bool useAutomaticVertexZ() const { return _useAutomaticVertexZ; }
    [[nodiscard]] int32_t vertexZvalue() const { return _vertexZvalue; }
    // Cell numbers (x + y × width) that have a quad, ascending; position i is quad i.
    [[nodiscard]] const std::vector<uint32_t>& atlasIndexArray() const { return _atlasIndexArray; }

private:
    void parseInternalProperties();
    GXSprite* reusedTileWithRect(CGRect rect);
    void setupTileSprite(GXSprite* sprite, CGPoint cell, uint32_t gid);
    bool insertTileForGID(uint32_t gid, CGPoint cell);
    void updateTileForGID(uint32_t gid, CGPoint cell);
    void appendTileForGID(uint32_t gid, CGPoint cell);
    [[nodiscard]] uint32_t atlasIndexForExistantZ(uint32_t z) const;
    [[nodiscard]] uint32_t atlasIndexForNewZ(uint32_t z) const;
    // The tileset rectangle of gid in points.
    [[nodiscard]] CGRect tileRectInPoints(uint32_t gid) const;
    // x + y × width, or false for a cell outside the layer or after releaseMap.
    bool cellIndex(CGPoint cell, uint32_t* z) const;

    base::Ref<GXTMXTilesetInfo> _tileset;
    std::string _layerName;
    CGSize _layerSize{};
    CGSize _mapTileSize{};
    std::vector<uint32_t> _tiles;
    uint32_t _layerOrientation = GXTMXOrientationOrtho;
    GXTMXProperties _properties;
    uint8_t _opacity = 255;
    uint32_t _minGID = 0;
    uint32_t _maxGID = 0;
    int32_t _vertexZvalue = 0;
    bool _useAutomaticVertexZ = false;
    float _alphaThreshold = 0;  // "gx_alpha_func", for the alpha test of automatic vertex z
    int32_t _alphaThresholdLocation = -1;
    base::Ref<GXSprite> _reusedTile;
    std::vector<uint32_t> _atlasIndexArray;
};
