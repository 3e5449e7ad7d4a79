// The records of a TMX tile map read from a file or a string: tilesets, layers with their decoded
// tile GIDs, object groups and properties. Main thread only (parsing may nest into external tileset
// files). A map info lives for one parse; the tiled map reads it and takes each layer's tiles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "engine/math/CGGeometry.h"
#include "engine-extras/tilemaps/GXTMXObjectGroup.h"

// A GID carries its tile number in the low 29 bits and flip flags in the top three; 0 is no tile.
inline constexpr uint32_t kGXTMXTileHorizontalFlag = 0x80000000u;
inline constexpr uint32_t kGXTMXTileVerticalFlag = 0x40000000u;
inline constexpr uint32_t kGXTMXTileDiagonalFlag = 0x20000000u;
inline constexpr uint32_t kGXFlipedAll = kGXTMXTileHorizontalFlag | kGXTMXTileVerticalFlag | kGXTMXTileDiagonalFlag;
inline constexpr uint32_t kGXFlippedMask = ~kGXFlipedAll;

enum : int32_t {
    GXTMXOrientationOrtho = 0,
    GXTMXOrientationHex = 1,
    GXTMXOrientationIso = 2,
};

// How the current layer's data is encoded (bits of layerAttribs).
enum : int32_t {
    GXTMXLayerAttribNone = 1 << 0,
    GXTMXLayerAttribBase64 = 1 << 1,
    GXTMXLayerAttribGzip = 1 << 2,
    GXTMXLayerAttribZlib = 1 << 3,
    GXTMXLayerAttribCSV = 1 << 4,
};

// The record a "property" belongs to: that of the element holding its "properties".
enum : int32_t {
    GXTMXPropertyNone = 0,
    GXTMXPropertyMap,
    GXTMXPropertyLayer,
    GXTMXPropertyObjectGroup,
    GXTMXPropertyObject,
    GXTMXPropertyTile,
};

// Limits that keep a hostile map from exhausting memory; a map past them is refused. (Each map or
// tileset file is read up to kGXMaxLoadedFileLength.) Each tileset, group, object, tile or property
// record is many times the few bytes of XML that make it, so their counts are limited too.
inline constexpr uint64_t kGXTMXMaxLayerCells = 1u << 22;  // cells of one layer
inline constexpr uint64_t kGXTMXMaxTotalCells = 1u << 24;  // cells of all layers together
inline constexpr size_t kGXTMXMaxLayers = 1024;            // layers, each a node with its own atlas
inline constexpr size_t kGXTMXMaxTilesets = 1024;
inline constexpr size_t kGXTMXMaxObjectGroups = 1u << 16;
inline constexpr size_t kGXTMXMaxObjects = 1u << 16;       // in all groups together
inline constexpr size_t kGXTMXMaxTiles = 1u << 16;         // tiles described in the tilesets
inline constexpr size_t kGXTMXMaxProperties = 1u << 16;    // property elements of the whole map
inline constexpr size_t kGXTMXMaxDataCharacters = 64u * 1024 * 1024;
inline constexpr int kGXTMXMaxTilesetNesting = 1;  // a map may name tileset files; they may not name more

// Properties by name; every value is a string.
using GXTMXProperties = base::Value::Dictionary;

class GXTMXTilesetInfo : public base::Object {
public:
    std::string name;
    uint32_t firstGid = 0;
    CGSize tileSize{};  // pixels
    uint32_t spacing = 0;
    uint32_t margin = 0;
    std::string sourceImage;
    CGSize imageSize{};  // pixels; set by the layer from its texture

    [[nodiscard]] CGPoint tileOffset() const { return _tileOffset; }
    // Also sets the anchor point: the offset divided by the tile size (0 where the size is 0).
    void setTileOffset(CGPoint offset);
    [[nodiscard]] CGPoint tileAnchorPoint() const { return _tileAnchorPoint; }

    // The tile's rectangle in the image, pixels. gid must lie in the tileset (see tileCount).
    [[nodiscard]] CGRect rectForGID(uint32_t gid) const;
    // Tiles the image holds across and in all, from imageSize; 0 before it is known.
    [[nodiscard]] uint32_t columns() const;
    [[nodiscard]] uint32_t tileCount() const;

private:
    CGPoint _tileOffset{};
    CGPoint _tileAnchorPoint{};
};

class GXTMXLayerInfo : public base::Object {
public:
    std::string name;
    CGSize layerSize{};  // tiles
    // layerSize.width × height GIDs, row 0 at the top of the map, cell (x, y) at x + y × width.
    std::vector<uint32_t> tiles;
    bool hasTiles = false;  // the layer's data was read
    bool visible = true;
    uint8_t opacity = 255;
    bool ownTiles = true;  // false once a layer node took the tiles
    uint32_t minGID = 100000;
    uint32_t maxGID = 0;
    GXTMXProperties properties;
    CGPoint offset{};  // tiles

    [[nodiscard]] uint64_t cellCount() const { return uint64_t(layerSize.width) * uint64_t(layerSize.height); }
};

class GXTMXMapInfo : public base::Object {
public:
    // Null when the map cannot be read or is refused; the reason goes to *error when given.
    static base::Ref<GXTMXMapInfo> formatWithTMXFile(const std::string& tmxFile, std::string* error = nullptr);
    // resourcePath is the folder that relative tileset and image paths start from.
    static base::Ref<GXTMXMapInfo> formatWithXML(std::string_view xml, const std::string& resourcePath,
                                                 std::string* error = nullptr);

    GXTMXMapInfo();
    ~GXTMXMapInfo() override;

    // False when the file cannot be read, is not well-formed XML, or describes a map past the
    // limits above or with a layer whose data is missing or does not decode to one GID per cell.
    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(std::string_view xml, const std::string& resourcePath);
    // Why the last parse failed; empty after a success.
    [[nodiscard]] const std::string& error() const { return _error; }

    [[nodiscard]] int32_t orientation() const { return _orientation; }
    void setOrientation(int32_t orientation) { _orientation = orientation; }
    [[nodiscard]] CGSize mapSize() const { return _mapSize; }
    void setMapSize(CGSize size) { _mapSize = size; }
    [[nodiscard]] CGSize tileSize() const { return _tileSize; }
    void setTileSize(CGSize size) { _tileSize = size; }
    [[nodiscard]] const std::vector<base::Ref<GXTMXLayerInfo>>& layers() const { return _layers; }
    [[nodiscard]] const std::vector<base::Ref<GXTMXTilesetInfo>>& tilesets() const { return _tilesets; }
    [[nodiscard]] const std::vector<base::Ref<GXTMXObjectGroup>>& objectGroups() const { return _objectGroups; }
    [[nodiscard]] const std::string& filename() const { return _filename; }
    [[nodiscard]] const std::string& resources() const { return _resources; }
    [[nodiscard]] const GXTMXProperties& properties() const { return _properties; }
    // GID → that tile's properties.
    [[nodiscard]] const std::map<uint32_t, GXTMXProperties>& tileProperties() const { return _tileProperties; }

    // Parser events; public for the XML reader's callbacks.
    void startElement(std::string_view name, const char** attributes);
    void endElement(std::string_view name);
    void foundCharacters(std::string_view text);
    [[nodiscard]] bool failed() const { return !_error.empty(); }
    void fail(std::string reason);

private:
    void internalInit(const std::string& tmxFile, const std::string& resourcePath);
    bool parseXMLFile(const std::string& file);
    bool parseXMLData(std::string_view data);
    // Checks the finished map: every layer has one GID per cell.
    bool checkLayers();
    void decodeLayerData();
    std::string pathBesideMap(std::string_view relative) const;

    std::string _currentString;
    bool _storingCharacters = false;
    bool _inData = false;        // inside a layer's data element
    bool _inImageLayer = false;  // inside an image layer, whose image is no tileset's
    // Tile elements open outside layer data: a tileset's tile may hold a group of collision shapes in the
    // tile's own pixels, which is none of the map's object groups (nor its objects' points), and is not kept.
    int _tileDepth = 0;
    int32_t _layerAttribs = GXTMXLayerAttribNone;
    // For each open element, the record the properties inside it belong to (none for an element that
    // keeps none, such as a tileset): a property goes to the element that holds it, not to one before, nor
    // to one a broken map opened inside it. The record is kept by its place: the layer, object group or
    // tile GID at `index`, the group's object at `object`.
    struct PropertyOwner {
        int32_t kind = GXTMXPropertyNone;
        size_t index = 0;
        size_t object = 0;
    };
    std::vector<PropertyOwner> _propertyOwners;
    uint32_t _currentFirstGID = 0;
    std::string _filename;
    std::string _resources;
    int32_t _orientation = GXTMXOrientationOrtho;
    CGSize _mapSize{};
    CGSize _tileSize{};
    std::vector<base::Ref<GXTMXLayerInfo>> _layers;
    std::vector<base::Ref<GXTMXTilesetInfo>> _tilesets;
    std::vector<base::Ref<GXTMXObjectGroup>> _objectGroups;
    GXTMXProperties _properties;
    std::map<uint32_t, GXTMXProperties> _tileProperties;

    std::string _error;
    int _nesting = 0;  // tileset files being read inside the map
    uint64_t _totalCells = 0;
    size_t _objectCount = 0;
    size_t _propertyCount = 0;
};
