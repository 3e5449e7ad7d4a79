/*
 * Turns a parsed TMX description into a node with layer children. Both factories make an empty
 * node and run the matching init, which parses into a GXTMXMapInfo and hands it to
 * buildWithMapInfo; that copies the map-wide data, then picks a tileset and makes a layer for each
 * visible entry. The parse and the layer steps write their reasons to _error. The lookups read the
 * children and the copied data, so they don't need the map info.
 */
#include "engine-extras/tilemaps/GXTMXTiledMap.h"

#include <algorithm>

base::Ref<GXTMXTiledMap> GXTMXTiledMap::tiledMapWithTMXFile(const std::string& tmxFile, std::string* error) {
    auto map = base::make<GXTMXTiledMap>();
    const bool ok = map->initWithTMXFile(tmxFile);
    // Copied before the return, because a refused map is released here together with its _error.
    if (error) *error = map->error();
    return ok ? map : nullptr;
}

base::Ref<GXTMXTiledMap> GXTMXTiledMap::tiledMapWithXML(std::string_view xml, const std::string& resourcePath,
                                                        std::string* error) {
    auto map = base::make<GXTMXTiledMap>();
    const bool ok = map->initWithXML(xml, resourcePath);
    if (error) *error = map->error();
    return ok ? map : nullptr;
}

bool GXTMXTiledMap::initWithTMXFile(const std::string& tmxFile) {
    if (!GXNode::init()) return false;
    // buildWithMapInfo only ever grows the size, so it has to start from zero.
    setContentSize(CGSize{0, 0});
    auto info = GXTMXMapInfo::formatWithTMXFile(tmxFile, &_error);
    return info && buildWithMapInfo(info.get());
}

bool GXTMXTiledMap::initWithXML(std::string_view xml, const std::string& resourcePath) {
    if (!GXNode::init()) return false;
    setContentSize(CGSize{0, 0});
    auto info = GXTMXMapInfo::formatWithXML(xml, resourcePath, &_error);
    return info && buildWithMapInfo(info.get());
}

bool GXTMXTiledMap::buildWithMapInfo(GXTMXMapInfo* mapInfo) {
    _mapSize = mapInfo->mapSize();
    _tileSize = mapInfo->tileSize();
    _mapOrientation = mapInfo->orientation();
    _objectGroups = mapInfo->objectGroups();
    _properties = mapInfo->properties();
    _tileProperties = mapInfo->tileProperties();
    // Every layer is built before any is added, so a refused map leaves no half-built children.
    std::vector<base::Ref<GXTMXLayer>> layers;
    for (const auto& layerInfo : mapInfo->layers()) {
        // Skipped before parseLayer, so a hidden layer's tiles and tileset are not checked and
        // cannot refuse the map.
        if (!layerInfo->visible) continue;
        auto layer = parseLayer(layerInfo.get(), mapInfo);
        if (!layer) return false;
        layers.push_back(layer);
    }
    int32_t index = 0;
    for (const auto& layer : layers) {
        GXNode::addChild(layer.get(), index, index);
        const CGSize mine = contentSize(), theirs = layer->contentSize();
        // Each dimension keeps its largest value: a layer 320 wide followed by one 32 wide leaves
        // 320.
        setContentSize(CGSize{std::max(mine.width, theirs.width), std::max(mine.height, theirs.height)});
        ++index;
    }
    return true;
}

base::Ref<GXTMXLayer> GXTMXTiledMap::parseLayer(GXTMXLayerInfo* layerInfo, GXTMXMapInfo* mapInfo) {
    GXTMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
    // The tileset is null for a layer whose cells are all 0; that alone does not refuse the map.
    auto layer = GXTMXLayer::layerWithTilesetInfo(tileset, layerInfo, mapInfo, &_error);
    if (!layer || !layer->setupTiles(&_error)) return nullptr;
    return layer;
}

// The last tileset, in the map's order, that starts at or below the largest tile the layer holds
// (flag bits cleared; a cell of flag bits alone counts as tile 0, an empty cell not at all). One
// pass over the cells: a map may have a thousand tilesets.
GXTMXTilesetInfo* GXTMXTiledMap::tilesetForLayer(const GXTMXLayerInfo* layerInfo, const GXTMXMapInfo* mapInfo) {
    bool anyTile = false;
    uint32_t largest = 0;
    for (const uint32_t gid : layerInfo->tiles) {
        if (gid == 0) continue;
        anyTile = true;
        // Unmasked, a flip bit would outweigh the tile number and favour the last tileset. Cells 5
        // and 6 with flips give 6 here.
        largest = std::max(largest, gid & kGXFlippedMask);
    }
    if (!anyTile) return nullptr;
    const auto& tilesets = mapInfo->tilesets();
    // Searching from the back makes map order decide: with first GIDs 1, 5, 3 and largest tile 5,
    // the tileset starting at 3 is taken.
    for (auto it = tilesets.rbegin(); it != tilesets.rend(); ++it) {
        if (largest >= (*it)->firstGid) return it->get();
    }
    return nullptr;
}

GXTMXLayer* GXTMXTiledMap::layerNamed(std::string_view name) const {
    GXArray* list = children();
    if (!list) return nullptr;
    for (base::Object* object : *list) {
        // Children of other types are passed over.
        auto* layer = dynamic_cast<GXTMXLayer*>(object);
        if (layer && layer->layerName() == name) return layer;
    }
    return nullptr;
}

GXTMXObjectGroup* GXTMXTiledMap::objectGroupNamed(std::string_view name) const {
    for (const auto& group : _objectGroups) {
        if (group->groupName == name) return group.get();
    }
    return nullptr;
}

const base::Value& GXTMXTiledMap::propertyNamed(std::string_view name) const {
    const auto found = _properties.find(name);
    return found == _properties.end() ? base::Value::null() : found->second;
}

const GXTMXProperties* GXTMXTiledMap::propertiesForGID(uint32_t gid) const {
    // The GID is matched as given, so flip bits must be cleared by the caller.
    const auto found = _tileProperties.find(gid);
    return found == _tileProperties.end() ? nullptr : &found->second;
}
