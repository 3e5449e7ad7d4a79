/*
 * Draws one layer of a tile map as a sprite batch in which a filled cell has one quad. _tiles
 * holds the GID and flip bits of cell z = x + y * width, and _atlasIndexArray lists the z of each
 * quad in ascending order, so a binary search leads from cell to quad. After init, setupTiles
 * checks the cells and fills the atlas; later edits must keep cells, index, quads and the
 * children's atlas indices in step. One reused sprite writes the quads, while tileAt makes a
 * lasting sprite on request, tagged with z.
 */
#include "engine-extras/tilemaps/GXTMXLayer.h"

#include <algorithm>
#include <cstdlib>

#include "engine/director/GXDirector.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// Map and tileset sizes are in pixels; dividing by this gives points, so 32 pixels at scale 2 are
// 16 points.
float contentScale() { return GXDirector::sharedDirector()->contentScaleFactor(); }

// Every sprite child whose quad lies at or after index moves by delta.
void shiftChildren(GXNode* layer, uint32_t index, int delta) {
    GXArray* list = layer->children();
    if (!list) return;
    // The cast below relies on the children being sprites: addChild takes nothing in, and tileAt
    // adds sprites alone.
    for (base::Object* object : *list) {
        auto* sprite = static_cast<GXSprite*>(object);
        if (sprite->atlasIndex() >= index) sprite->setAtlasIndex(uint32_t(int64_t(sprite->atlasIndex()) + delta));
    }
}

}  // namespace

// init answers only yes or no, so the reason is worked out afterwards from the tileset. When error
// is given, layerInfo must not be null, as the messages read its name.
base::Ref<GXTMXLayer> GXTMXLayer::layerWithTilesetInfo(GXTMXTilesetInfo* tilesetInfo, GXTMXLayerInfo* layerInfo,
                                                       GXTMXMapInfo* mapInfo, std::string* error) {
    auto layer = base::make<GXTMXLayer>();
    if (layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo)) return layer;
    if (error && tilesetInfo && tilesetInfo->sourceImage.empty()) {
        *error = "tileset \"" + tilesetInfo->name + "\" of layer \"" + layerInfo->name +
                 "\" has no picture of its own (tilesets of single pictures are not read)";
    } else if (error) {
        *error = tilesetInfo ? "cannot load the tileset image \"" + tilesetInfo->sourceImage + "\" of layer \"" +
                                   layerInfo->name + "\""
                             : "cannot make layer \"" + layerInfo->name + "\"";
    }
    return nullptr;
}

// Takes the cells out of layerInfo, so one layerInfo can fill one layer. A null tileset is
// accepted and gives a batch without a texture, which suits a layer whose cells are all empty;
// setupTiles refuses it otherwise.
bool GXTMXLayer::initWithTilesetInfo(GXTMXTilesetInfo* tilesetInfo, GXTMXLayerInfo* layerInfo,
                                     GXTMXMapInfo* mapInfo) {
    if (!layerInfo || !mapInfo) return false;
    const uint64_t cells = layerInfo->cellCount();
    base::Ref<GXTexture2D> texture;
    if (tilesetInfo) {
        if (tilesetInfo->sourceImage.empty()) return false;
        texture = GXTextureCache::sharedTextureCache()->addImage(tilesetInfo->sourceImage);
        if (!texture) return false;
    }
    // The atlas starts with room for about a third of the cells: 100 x 100 cells give 3501 quads.
    // The 1 keeps it above zero for a layer without cells, and working in double lets a huge count
    // meet the cap before it is narrowed to 32 bits.
    const auto capacity = uint32_t(std::min<double>(double(cells) * 0.35 + 1, kGXTextureAtlasMaxCapacity));
    if (!(texture ? GXSpriteBatchNode::initWithTexture(texture.get(), capacity) : GXSpriteBatchNode::init()))
        return false;
    _layerName = layerInfo->name;
    _layerSize = layerInfo->layerSize;
    // Moved only now that the batch is set up, so the failures above leave the cells with
    // layerInfo.
    _tiles = std::move(layerInfo->tiles);
    layerInfo->tiles.clear();
    layerInfo->ownTiles = false;
    _minGID = layerInfo->minGID;
    _maxGID = layerInfo->maxGID;
    _opacity = layerInfo->opacity;
    _properties = layerInfo->properties;
    _tileset = tilesetInfo;
    _mapTileSize = mapInfo->tileSize();
    _layerOrientation = uint32_t(mapInfo->orientation());
    const float scale = contentScale();
    // Uses _mapTileSize and _layerOrientation, which must be set before this line.
    const CGPoint offset = calculateLayerOffset(layerInfo->offset);
    setPosition(CGPoint{offset.x / scale, offset.y / scale});
    // There is at most one entry per cell and per quad, so the smaller of the two limits is
    // enough.
    _atlasIndexArray.reserve(std::min<uint64_t>(cells, kGXTextureAtlasMaxCapacity));
    setContentSize(CGSize{_layerSize.width * _mapTileSize.width / scale, _layerSize.height * _mapTileSize.height / scale});
    _useAutomaticVertexZ = false;
    _vertexZvalue = 0;
    return true;
}

// Checks each cell before it makes a quad, then appends the quads in cell order. It expects a
// fresh layer: a second run would append to the index again and break its ascending order.
bool GXTMXLayer::setupTiles(std::string* error) {
    auto refuse = [&](std::string reason) {
        if (error) *error = "layer \"" + _layerName + "\": " + std::move(reason);
        return false;
    };
    if (_tileset) {
        // The tileset is given the loaded picture's real pixel size before it is asked below for
        // its tile count or for rectangles.
        _tileset->imageSize = texture()->contentSizeInPixels();
        // Nearest-pixel sampling keeps the colours of neighbouring tiles in the picture from
        // bleeding in at the edges.
        texture()->setAliasTexParameters();
    }
    // Before the quads are made, because setupTileSprite writes the vertex z chosen here into
    // them.
    parseInternalProperties();
    // A map is refused before any quad is made when one of its GIDs lies outside the tileset.
    const uint32_t tileCount = _tileset ? _tileset->tileCount() : 0;
    uint32_t used = 0;
    for (uint32_t& gid : _tiles) {
        const uint32_t tile = gid & kGXFlippedMask;
        if (tile == 0) {
            gid = 0;  // flip bits on an empty cell have no tile to flip
            continue;
        }
        if (!_tileset) return refuse("GID " + std::to_string(tile) + " belongs to no tileset");
        // The first test keeps the unsigned subtraction from wrapping. With first GID 1 and 48
        // tiles, 48 passes as 47 < 48 and 49 is refused.
        if (tile < _tileset->firstGid || tile - _tileset->firstGid >= tileCount)
            return refuse("GID " + std::to_string(tile) + " lies outside tileset \"" + _tileset->name + "\" (GIDs " +
                          std::to_string(_tileset->firstGid) + " to " +
                          std::to_string(uint64_t(_tileset->firstGid) + tileCount - 1) + ")");
        ++used;
    }
    if (used > kGXTextureAtlasMaxCapacity)
        return refuse(std::to_string(used) + " tiles, more than the " + std::to_string(kGXTextureAtlasMaxCapacity) +
                      " one layer can draw");
    const auto width = uint32_t(_layerSize.width), height = uint32_t(_layerSize.height);
    // Row by row, so z rises with each append and the index comes out sorted without a sort.
    // _tiles must hold width * height entries.
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t gid = _tiles[x + y * width];
            if (gid == 0) continue;
            appendTileForGID(gid, CGPoint{float(x), float(y)});
            _minGID = std::min(gid, _minGID);
            _maxGID = std::max(gid, _maxGID);
        }
    }
    // A tile whose quad did not go in gets no index entry, so a shorter index reveals the failure.
    if (_atlasIndexArray.size() != used) return refuse("out of memory for its quads");
    return true;
}

// Empties the two tables but leaves the quads in the atlas, so the layer still draws. From then on
// cellIndex finds no cell: tileGIDAt gives 0, tileAt gives null and setTileGID does nothing.
void GXTMXLayer::releaseMap() {
    _tiles = {};
    _atlasIndexArray = {};
}

// Without the property, the vertex z stays the 0 that init gave it. "automatic" gives cells a
// depth by their place and switches to the alpha-test program, so that see-through pixels do not
// write depth and hide tiles behind them. Other text is read as a whole number: "-5" gives -5, and
// text without digits gives 0.
void GXTMXLayer::parseInternalProperties() {
    const base::Value& vertexZ = propertyNamed("gx_vertexz");
    if (!vertexZ.isString()) return;
    if (vertexZ.asString() == "automatic") {
        _useAutomaticVertexZ = true;
        GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColorAlphaTest);
        if (!program) return;
        _alphaThreshold = float(std::strtod(propertyNamed("gx_alpha_func").asString().c_str(), nullptr));
        _alphaThresholdLocation = program->uniformLocationForName(kGXUniformAlphaTestValue);
        setShaderProgram(program);
    } else {
        _vertexZvalue = int32_t(std::strtol(vertexZ.asString().c_str(), nullptr, 10));
    }
}

// Gives a shared null value for an unknown name, so callers can test the type without a separate
// check. The reference into the map holds only while _properties is unchanged.
const base::Value& GXTMXLayer::propertyNamed(std::string_view name) const {
    const auto found = _properties.find(name);
    return found == _properties.end() ? base::Value::null() : found->second;
}

bool GXTMXLayer::cellIndex(CGPoint cell, uint32_t* z) const {
    const auto width = uint32_t(_layerSize.width);
    // Written as a negated range test so that NaN, for which each comparison is false, is refused
    // too. Fractions are cut off afterwards: (2.7, 1.2) in a layer 10 wide is cell 12.
    if (!(cell.x >= 0 && cell.y >= 0 && cell.x < _layerSize.width && cell.y < _layerSize.height)) return false;
    const uint64_t index = uint64_t(cell.x) + uint64_t(cell.y) * width;
    // Refuses cells once releaseMap has emptied the table. z is written only on success.
    if (index >= _tiles.size()) return false;
    *z = uint32_t(index);
    return true;
}

// A cell outside the layer reads like an empty one: GID 0 and flags 0.
uint32_t GXTMXLayer::tileGIDAt(CGPoint cell, uint32_t* flags) const {
    uint32_t z = 0;
    const uint32_t gid = cellIndex(cell, &z) ? _tiles[z] : 0;
    if (flags) *flags = gid & kGXFlipedAll;
    return gid & kGXFlippedMask;
}

// Needs a tileset. The GID may still carry its flip bits: the methods writing quads pass it with
// them, tileAt without.
CGRect GXTMXLayer::tileRectInPoints(uint32_t gid) const {
    CGRect rect = _tileset->rectForGID(gid);
    const float scale = contentScale();
    return CGRect{{rect.origin.x / scale, rect.origin.y / scale}, {rect.size.width / scale, rect.size.height / scale}};
}

// One sprite serves as the pen for the quads, so the pointer is good only until the next call sets
// it up for another tile. It is off the batch while its rectangle changes, just as it is when
// first made, and joins the batch afterwards.
GXSprite* GXTMXLayer::reusedTileWithRect(CGRect rect) {
    if (!_reusedTile) {
        _reusedTile = base::make<GXSprite>();
        _reusedTile->initWithTexture(texture(), rect, false);
    } else {
        _reusedTile->setBatchNode(nullptr);
        _reusedTile->setTextureRect(rect, false, rect.size);
    }
    _reusedTile->setBatchNode(this);
    return _reusedTile.get();
}

// Writes flips and rotation even when the cell has none, because the reused sprite still carries
// those of the tile before, and a lasting sprite those of its former GID.
void GXTMXLayer::setupTileSprite(GXSprite* sprite, CGPoint cell, uint32_t gid) {
    sprite->setPosition(positionAt(cell));
    sprite->setVertexZ(float(vertexZForPos(cell)));
    sprite->setAnchorPoint(_tileset->tileAnchorPoint());
    sprite->setOpacity(_opacity);
    sprite->setFlipX(false);
    sprite->setFlipY(false);
    sprite->setRotation(0);
    if (gid & kGXTMXTileDiagonalFlag) {
        // A diagonal flip swaps the axes: turn the tile about its centre, mirrored where needed.
        sprite->setAnchorPoint(CGPoint{0.5f, 0.5f});
        const CGPoint corner = positionAt(cell);
        const CGSize size = sprite->contentSize();
        // A quarter turn swaps the sides, so the centre lies half the height to the right and half
        // the width up. A 32 x 16 tile gets its centre at corner + (8, 16) and then covers 16 x
        // 32.
        sprite->setPosition(CGPoint{corner.x + size.height / 2, corner.y + size.width / 2});
        // With the diagonal flag, one further flag makes a pure quarter turn. None or both leave a
        // mirror image that no turn alone can give, hence the flipX in those two cases.
        const uint32_t flag = gid & (kGXTMXTileHorizontalFlag | kGXTMXTileVerticalFlag);
        if (flag == kGXTMXTileHorizontalFlag) {
            sprite->setRotation(90);
        } else if (flag == kGXTMXTileVerticalFlag) {
            sprite->setRotation(270);
        } else if (flag == (kGXTMXTileHorizontalFlag | kGXTMXTileVerticalFlag)) {
            sprite->setRotation(90);
            sprite->setFlipX(true);
        } else {
            sprite->setRotation(270);
            sprite->setFlipX(true);
        }
    } else {
        if (gid & kGXTMXTileHorizontalFlag) sprite->setFlipX(true);
        if (gid & kGXTMXTileVerticalFlag) sprite->setFlipY(true);
    }
}

// For setupTiles, which goes through the cells in ascending z: the new quad belongs at the end,
// and no search or shift is needed.
void GXTMXLayer::appendTileForGID(uint32_t gid, CGPoint cell) {
    const uint32_t z = uint32_t(cell.x) + uint32_t(cell.y) * uint32_t(_layerSize.width);
    GXSprite* tile = reusedTileWithRect(tileRectInPoints(gid));
    setupTileSprite(tile, cell, gid);
    const auto index = uint32_t(_atlasIndexArray.size());
    const uint32_t before = textureAtlas()->totalQuads();
    insertQuadFromSprite(tile, index);
    // insertQuadFromSprite's outcome is read from the quad count. Recording z only when the count
    // changed keeps the index as long as the atlas.
    if (textureAtlas()->totalQuads() != before) _atlasIndexArray.push_back(z);
}

// For an empty cell. The quad goes in first, so when it fails the index, the children and the cell
// are still as they were.
bool GXTMXLayer::insertTileForGID(uint32_t gid, CGPoint cell) {
    const uint32_t z = uint32_t(cell.x) + uint32_t(cell.y) * uint32_t(_layerSize.width);
    GXSprite* tile = reusedTileWithRect(tileRectInPoints(gid));
    setupTileSprite(tile, cell, gid);
    // With index {3, 7, 12}, a new z of 9 gives 2 and the index becomes {3, 7, 9, 12}; the quad
    // takes the same place in the atlas.
    const uint32_t index = atlasIndexForNewZ(z);
    const uint32_t before = textureAtlas()->totalQuads();
    insertQuadFromSprite(tile, index);
    if (textureAtlas()->totalQuads() == before) return false;  // the atlas is full
    _atlasIndexArray.insert(_atlasIndexArray.begin() + index, z);
    // The quad went in at index, so the tile sprites from there on moved up by one.
    shiftChildren(this, index, +1);
    _tiles[z] = gid;
    return true;
}

// For a filled cell without a sprite of its own. The quad is rewritten where it is, so the index
// and the children's atlas indices do not change.
void GXTMXLayer::updateTileForGID(uint32_t gid, CGPoint cell) {
    const uint32_t z = uint32_t(cell.x) + uint32_t(cell.y) * uint32_t(_layerSize.width);
    GXSprite* tile = reusedTileWithRect(tileRectInPoints(gid));
    setupTileSprite(tile, cell, gid);
    tile->setAtlasIndex(atlasIndexForExistantZ(z));
    // Marked dirty so that updateTransform writes the new picture and position into the quad at
    // the index just set.
    tile->setDirty(true);
    tile->updateTransform();
    _tiles[z] = gid;
}

// The search does not say whether z was found: for an empty cell it gives the place of the next
// filled one. Callers make sure first that the cell is filled.
uint32_t GXTMXLayer::atlasIndexForExistantZ(uint32_t z) const {
    const auto found = std::lower_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), z);
    return uint32_t(found - _atlasIndexArray.begin());
}

uint32_t GXTMXLayer::atlasIndexForNewZ(uint32_t z) const {
    const auto found = std::upper_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), z);
    return uint32_t(found - _atlasIndexArray.begin());
}

// Makes the sprite on first request and finds it again by its tag z afterwards. Empty cells and
// cells outside the layer give null.
GXSprite* GXTMXLayer::tileAt(CGPoint cell) {
    uint32_t z = 0;
    uint32_t flags = 0;
    const uint32_t gid = tileGIDAt(cell, &flags);
    if (gid == 0 || !cellIndex(cell, &z)) return nullptr;
    if (auto* existing = dynamic_cast<GXSprite*>(getChildByTag(int32_t(z)))) return existing;
    auto tile = base::make<GXSprite>();
    if (!tile->initWithTexture(texture(), tileRectInPoints(gid))) return nullptr;
    tile->setBatchNode(this);
    // Set up as the cell's quad was (anchor, flips and turn included): the sprite rewrites that
    // quad, and the tile must look the same with a sprite as without.
    setupTileSprite(tile.get(), cell, gid | flags);
    // The cell's quad is already in the atlas; the sprite takes over its index, where an ordinary
    // add would put in a second quad.
    addSpriteWithoutQuad(tile.get(), atlasIndexForExistantZ(z), int32_t(z));
    return tile.get();
}

// Compares old and new contents and then removes, inserts, changes the cell's own sprite or
// rewrites the bare quad. Cells outside the layer are ignored.
void GXTMXLayer::setTileGID(uint32_t gid, CGPoint cell, uint32_t flags) {
    uint32_t z = 0;
    if (!cellIndex(cell, &z)) return;
    // Flip bits inside gid are dropped; those in flags alone count.
    gid &= kGXFlippedMask;
    flags &= kGXFlipedAll;
    // A GID outside the layer's tileset has no picture to show.
    if (gid != 0 && (!_tileset || gid < _tileset->firstGid || gid - _tileset->firstGid >= _tileset->tileCount()))
        return;
    uint32_t currentFlags = 0;
    const uint32_t currentGID = tileGIDAt(cell, &currentFlags);
    if (currentGID == gid && currentFlags == flags) return;
    const uint32_t withFlags = gid | flags;
    if (gid == 0) {
        removeTileAt(cell);
    } else if (currentGID == 0) {
        insertTileForGID(withFlags, cell);
    } else if (auto* sprite = dynamic_cast<GXSprite*>(getChildByTag(int32_t(z)))) {
        // A cell with its own sprite is changed through that sprite; rewriting just the quad would
        // leave the sprite holding the old picture and writing it back later.
        const CGRect rect = tileRectInPoints(gid);
        sprite->setTextureRect(rect, false, rect.size);
        // Flags taken away must turn the sprite back as well.
        if (flags != 0 || currentFlags != 0) setupTileSprite(sprite, cell, withFlags);
        _tiles[z] = withFlags;
    } else {
        updateTileForGID(withFlags, cell);
    }
}

void GXTMXLayer::removeTileAt(CGPoint cell) {
    uint32_t z = 0;
    if (tileGIDAt(cell) == 0 || !cellIndex(cell, &z)) return;
    // Looked up before the entry is erased, while z can still be found.
    const uint32_t index = atlasIndexForExistantZ(z);
    _tiles[z] = 0;
    _atlasIndexArray.erase(_atlasIndexArray.begin() + index);
    if (GXNode* sprite = getChildByTag(int32_t(z))) {
        // The batch's version is called directly, because the cell and its index entry are already
        // gone; this class's override would erase the entry that has moved into that place.
        GXSpriteBatchNode::removeChild(sprite, true);
    } else {
        // Without a sprite the quad is taken out by hand, and the children behind it move down:
        // after removing quad 2, a sprite at 3 belongs at 2.
        textureAtlas()->removeQuadAtIndex(index);
        shiftChildren(this, index, -1);
    }
}

// Children come in through tileAt alone; one added from outside would have a quad but no cell in
// the index.
void GXTMXLayer::addChild(GXNode*, int32_t, int32_t) {}

// Removing a tile's sprite empties its cell as well. The atlas index must be read before the batch
// removes the sprite, since it is the way back to the cell.
void GXTMXLayer::removeChild(GXNode* child, bool cleanup) {
    auto* sprite = dynamic_cast<GXSprite*>(child);
    if (!sprite || sprite->parent() != this) return;
    const uint32_t index = sprite->atlasIndex();
    // After releaseMap the index is empty, so just the sprite and its quad go.
    if (index < _atlasIndexArray.size()) {
        const uint32_t z = _atlasIndexArray[index];
        if (z < _tiles.size()) _tiles[z] = 0;
        _atlasIndexArray.erase(_atlasIndexArray.begin() + index);
    }
    GXSpriteBatchNode::removeChild(sprite, cleanup);
}

void GXTMXLayer::removeAllChildrenWithCleanup(bool cleanup) {
    // Not the batch's: it would take every cell's quad, while the cells and their index keep them.
    GXArray* list = children();
    if (!list) return;
    // Removal changes the child list, so the loop runs over a copy, whose references also keep the
    // sprites alive until it ends.
    std::vector<base::Ref<GXNode>> sprites;
    for (base::Object* object : *list) sprites.emplace_back(static_cast<GXNode*>(object));
    for (auto it = sprites.rbegin(); it != sprites.rend(); ++it) removeChild(it->get(), cleanup);
}

void GXTMXLayer::draw() {
    // The program is shared: another layer, or a clipping node, may have set its threshold since.
    GXGLProgram* program = shaderProgram();
    if (_useAutomaticVertexZ && program) {
        // GL sets a uniform on the program in use, so this comes before the threshold is written.
        program->use();
        program->setUniformLocationWithF1(_alphaThresholdLocation, _alphaThreshold);
    }
    GXSpriteBatchNode::draw();
}

void GXTMXLayer::sortAllChildren() {
    // Not the batch's: it would renumber the sprites' quads from 0 in z order and move them there,
    // while the cells and their index keep them in cell order.
    GXNode::sortAllChildren();
}

// The helpers answer in pixels with y upwards; the division turns that into points. An unknown
// orientation puts each cell at the origin.
CGPoint GXTMXLayer::positionAt(CGPoint cell) const {
    CGPoint position{0, 0};
    switch (_layerOrientation) {
        case GXTMXOrientationOrtho: position = positionForOrthoAt(cell); break;
        case GXTMXOrientationIso: position = positionForIsoAt(cell); break;
        case GXTMXOrientationHex: position = positionForHexAt(cell); break;
        default: break;
    }
    const float scale = contentScale();
    return CGPoint{position.x / scale, position.y / scale};
}

// Map rows count from the top: with 10 rows 32 high, row 0 lies at y = 288 and row 9 at 0.
CGPoint GXTMXLayer::positionForOrthoAt(CGPoint cell) const {
    return CGPoint{cell.x * _mapTileSize.width, (_layerSize.height - cell.y - 1) * _mapTileSize.height};
}

// A step in x goes half a tile right and down, a step in y half a tile left and down. With 64 x 32
// tiles on a 10 x 10 map, cell (0, 0) lies at (288, 288) and cell (9, 9) at (288, 0).
CGPoint GXTMXLayer::positionForIsoAt(CGPoint cell) const {
    return CGPoint{_mapTileSize.width / 2 * (_layerSize.width + cell.x - cell.y - 1),
                   _mapTileSize.height / 2 * (_layerSize.height * 2 - cell.x - cell.y - 2)};
}

// Columns overlap by a quarter of the width and odd ones sit half a tile lower: with 64 x 56
// tiles, column 1 starts at x = 48 and 28 below column 0.
CGPoint GXTMXLayer::positionForHexAt(CGPoint cell) const {
    const float diffY = int64_t(cell.x) % 2 == 1 ? -_mapTileSize.height / 2 : 0;
    return CGPoint{cell.x * _mapTileSize.width * 3 / 4, (_layerSize.height - cell.y - 1) * _mapTileSize.height + diffY};
}

// The offset counts cells, with y downwards, so y changes sign: (2, 3) with 32 x 32 tiles gives
// (64, -96) pixels. Other orientations ignore it.
CGPoint GXTMXLayer::calculateLayerOffset(CGPoint offset) const {
    switch (_layerOrientation) {
        case GXTMXOrientationOrtho: return CGPoint{offset.x * _mapTileSize.width, -offset.y * _mapTileSize.height};
        case GXTMXOrientationIso:
            return CGPoint{_mapTileSize.width / 2 * (offset.x - offset.y), _mapTileSize.height / 2 * (-offset.x - offset.y)};
        default: return CGPoint{0, 0};
    }
}

// In automatic mode, cells lower on the screen come nearer. With 10 orthogonal rows, row 0 gets
// -10 and row 9 gets -1; on a 10 x 10 isometric map, cell (0, 0) gets -20 and cell (9, 9) gets -2.
// Other orientations stay at 0.
int32_t GXTMXLayer::vertexZForPos(CGPoint cell) const {
    if (!_useAutomaticVertexZ) return _vertexZvalue;
    switch (_layerOrientation) {
        case GXTMXOrientationOrtho: return int32_t(-(_layerSize.height - cell.y));
        case GXTMXOrientationIso: {
            const auto maxVal = uint32_t(_layerSize.width + _layerSize.height);
            return int32_t(-(float(maxVal) - (cell.x + cell.y)));
        }
        default: return 0;
    }
}
