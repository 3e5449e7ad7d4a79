// A node that shows a TMX map: one GXTMXLayer child per visible layer (z and tag 0, 1, 2, ... in
// document order), with the map's object groups and properties for the application to query.
// Main thread only. Owns its layers; shares the object groups with nobody after the parse.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Ref.h"
#include "engine-extras/tilemaps/GXTMXLayer.h"
#include "engine-extras/tilemaps/GXTMXMapInfo.h"
#include "engine-extras/tilemaps/GXTMXObjectGroup.h"
#include "engine/scene/GXNode.h"

class GXTMXTiledMap : public GXNode {
public:
    // Null when the map cannot be read or is refused (see GXTMXMapInfo and GXTMXLayer::setupTiles);
    // the reason goes to *error when given.
    static base::Ref<GXTMXTiledMap> tiledMapWithTMXFile(const std::string& tmxFile, std::string* error = nullptr);
    static base::Ref<GXTMXTiledMap> tiledMapWithXML(std::string_view xml, const std::string& resourcePath,
                                                    std::string* error = nullptr);

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(std::string_view xml, const std::string& resourcePath);
    // Why the last initialisation failed; empty after a success.
    [[nodiscard]] const std::string& error() const { return _error; }

    // The first layer child of that name, else null.
    [[nodiscard]] GXTMXLayer* layerNamed(std::string_view name) const;
    [[nodiscard]] GXTMXObjectGroup* objectGroupNamed(std::string_view name) const;
    // The map property, or a null value.
    [[nodiscard]] const base::Value& propertyNamed(std::string_view name) const;
    // The properties of the tile with that GID, or null.
    [[nodiscard]] const GXTMXProperties* propertiesForGID(uint32_t gid) const;

    [[nodiscard]] CGSize mapSize() const { return _mapSize; }
    [[nodiscard]] CGSize tileSize() const { return _tileSize; }
    [[nodiscard]] int32_t mapOrientation() const { return _mapOrientation; }
    [[nodiscard]] const std::vector<base::Ref<GXTMXObjectGroup>>& objectGroups() const { return _objectGroups; }
    void setObjectGroups(std::vector<base::Ref<GXTMXObjectGroup>> groups) { _objectGroups = std::move(groups); }
    [[nodiscard]] const GXTMXProperties& properties() const { return _properties; }
    void setProperties(GXTMXProperties properties) { _properties = std::move(properties); }

private:
    bool buildWithMapInfo(GXTMXMapInfo* mapInfo);
    base::Ref<GXTMXLayer> parseLayer(GXTMXLayerInfo* layerInfo, GXTMXMapInfo* mapInfo);
    static GXTMXTilesetInfo* tilesetForLayer(const GXTMXLayerInfo* layerInfo, const GXTMXMapInfo* mapInfo);

    CGSize _mapSize{};
    CGSize _tileSize{};
    int32_t _mapOrientation = GXTMXOrientationOrtho;
    std::vector<base::Ref<GXTMXObjectGroup>> _objectGroups;
    GXTMXProperties _properties;
    std::map<uint32_t, GXTMXProperties> _tileProperties;
    std::string _error;
};
