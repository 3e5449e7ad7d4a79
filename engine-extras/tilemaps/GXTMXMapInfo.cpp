/*
 * Turns TMX text, from a file or from memory, into tileset, layer, object group and property
 * records. Expat reads each document in one call, and its callbacks go through guarded to
 * startElement, foundCharacters and endElement, which track their place with the property owner
 * stack, a few flags and the last record of each kind. Layer text gathers in _currentString and is
 * decoded when its data element closes. A tileset kept in its own file is parsed recursively into
 * the same lists. The first failure stays in _error and stops the parse; after a successful parse
 * checkLayers refuses a layer that has cells but no tiles.
 */
#include "engine-extras/tilemaps/GXTMXMapInfo.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/support/GXBase64.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"
#include "engine/support/GXZipUtils.h"

namespace {

// Expat hands over names and values alternately, ended by a null pointer, hence the step of two.
// The result points into expat's memory and lasts only for the start callback, so values to keep
// must be copied.
const char* attribute(const char** attributes, std::string_view name) {
    for (int i = 0; attributes[i]; i += 2) {
        if (name == attributes[i]) return attributes[i + 1];
    }
    return nullptr;
}

// The leading integer of a string (after blanks, with a sign), clamped to 32 bits; 0 when there is
// none or the attribute is missing.
int32_t intValue(const char* text) {
    if (!text) return 0;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    // strtoll stops at the 64-bit limits for longer numbers, so the clamp still ends at the nearer
    // 32-bit limit: "99999999999" gives 2147483647.
    return int32_t(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A null pointer, text without a leading number, "nan" and "inf" all give 0, so no such value gets
// into offsets or opacity.
float floatValue(const char* text) {
    if (!text) return 0;
    const double value = std::strtod(text, nullptr);
    return std::isfinite(value) ? float(value) : 0.0f;
}

std::string stringValue(const char* text) { return text ? std::string(text) : std::string(); }

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Comma-separated GIDs; false unless every field is one unsigned 32-bit number.
bool decodeCSV(std::string_view text, std::vector<uint32_t>& out, uint64_t expected) {
    out.clear();
    size_t i = 0;
    while (true) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i == text.size()) return out.empty();  // "" is no cells; a trailing comma is not a cell
        uint64_t value = 0;
        size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            // The limit is tested after each digit, so value is at most 4294967295 before it is
            // multiplied and cannot overflow 64 bits however long the field is. "4294967296" is
            // refused at its last digit.
            value = value * 10 + uint64_t(text[i] - '0');
            if (value > std::numeric_limits<uint32_t>::max()) return false;
        }
        // An empty field fails here, and so does one field too many, before it is stored: out
        // never grows past expected. With expected 2, "1,2,3" fails at the 3. Too few fields still
        // return true, so the caller has to compare the count.
        if (digits == 0 || out.size() == expected) return false;
        out.push_back(uint32_t(value));
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i == text.size()) return true;
        // After a number and its blanks only a comma may follow, so "1 2" fails instead of being
        // read as two cells.
        if (text[i++] != ',') return false;
    }
}

// Lets a unique_ptr own the parser, so that each return from parseXMLData frees it.
struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Expat callbacks: the map info records failures itself; nothing may throw across expat.
struct ParseContext {
    XML_Parser parser;
    GXTMXMapInfo* info;
};

// XML_FALSE makes the stop final rather than a pause: XML_Parse then returns an error status,
// which parseXMLData tells apart from malformed XML by asking failed() first.
void stopOnFailure(ParseContext* context) {
    if (context->info->failed()) XML_StopParser(context->parser, XML_FALSE);
}

// Runs one callback's body on the map info. Only std::bad_alloc is caught, so a body must report
// its other failures through fail and throw nothing else.
template <class F>
void guarded(void* data, F&& body) {
    auto* context = static_cast<ParseContext*>(data);
    // Expat may still deliver a few callbacks after XML_StopParser; they must not add to the
    // records of a failed map.
    if (context->info->failed()) return;
    try {
        body(context->info);
    } catch (const std::bad_alloc&) {
        context->info->fail("out of memory");
    }
    // Also reached when a nested tileset file has failed inside body: the failure is recorded in
    // the shared map info, so the outer parser stops too.
    stopOnFailure(context);
}

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    guarded(data, [&](GXTMXMapInfo* info) { info->startElement(name, attributes); });
}

void onEnd(void* data, const XML_Char* name) {
    guarded(data, [&](GXTMXMapInfo* info) { info->endElement(name); });
}

// Expat's text has no terminating zero, so the length must go with it. One run of text may arrive
// in several calls, which is why foundCharacters appends.
void onCharacters(void* data, const XML_Char* text, int length) {
    guarded(data, [&](GXTMXMapInfo* info) { info->foundCharacters(std::string_view(text, size_t(length))); });
}

// Maps never need entities of their own; refusing every declaration rules out expansion bombs and
// external entities alike.
void onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*) {
    guarded(data, [](GXTMXMapInfo* info) { info->fail("entity declarations are not allowed"); });
}

}  // namespace

// The anchor is the offset as a fraction of the tile, so tileSize must be set before this call: an
// offset of 16 on a tile 32 wide gives 0.5. A zero dimension gives 0 rather than a division by
// zero.
void GXTMXTilesetInfo::setTileOffset(CGPoint offset) {
    _tileOffset = offset;
    _tileAnchorPoint = CGPoint{tileSize.width != 0 ? offset.x / tileSize.width : 0,
                               tileSize.height != 0 ? offset.y / tileSize.height : 0};
}

// There is one gap fewer than there are tiles, so one spacing is added to make the width divide
// evenly. With tiles 32 wide, spacing 2, margin 1 and an image 272 wide: (272 - 2 + 2) / 34 = 8. A
// partial column at the edge is not counted, and an image too small for one tile gives 0.
uint32_t GXTMXTilesetInfo::columns() const {
    const double across = double(tileSize.width) + spacing;
    if (tileSize.width <= 0 || across <= 0) return 0;
    const double count = (double(imageSize.width) - 2.0 * margin + spacing) / across;
    // The cap keeps the conversion to uint32_t in range for extreme sizes; a count that is not a
    // number fails the comparison and gives 0.
    return count >= 1 ? uint32_t(std::min(count, 1e9)) : 0;
}

uint32_t GXTMXTilesetInfo::tileCount() const {
    const double down = double(tileSize.height) + spacing;
    if (tileSize.height <= 0 || down <= 0) return 0;
    const double rows = (double(imageSize.height) - 2.0 * margin + spacing) / down;
    // Both factors can reach 1e9, so they are multiplied as doubles and the product is capped at
    // 4e9, which still fits 32 bits.
    return rows >= 1 ? uint32_t(std::min(double(columns()) * uint32_t(std::min(rows, 1e9)), 4e9)) : 0;
}

// gid must not be below firstGid once the mask has removed its flags, since the subtraction is
// unsigned. With firstGid 1, 8 columns, tiles of 32, spacing 2 and margin 1, GID 10 is tile 9:
// column 1, row 1, origin (35, 35).
CGRect GXTMXTilesetInfo::rectForGID(uint32_t gid) const {
    const uint32_t g = (gid & kGXFlippedMask) - firstGid;
    // columns() is 0 while the image size is unset or too small; at least one column avoids
    // dividing by zero below.
    const uint32_t across = std::max(columns(), 1u);
    CGRect rect{};
    rect.size = tileSize;
    rect.origin.x = float(double(g % across) * (tileSize.width + spacing) + margin);
    rect.origin.y = float(double(g / across) * (tileSize.height + spacing) + margin);
    return rect;
}

// Returns null on failure. When given, *error is written on success as well, as an empty string,
// so a caller's older message does not linger.
base::Ref<GXTMXMapInfo> GXTMXMapInfo::formatWithTMXFile(const std::string& tmxFile, std::string* error) {
    auto info = base::make<GXTMXMapInfo>();
    const bool ok = info->initWithTMXFile(tmxFile);
    if (error) *error = info->error();
    return ok ? info : nullptr;
}

base::Ref<GXTMXMapInfo> GXTMXMapInfo::formatWithXML(std::string_view xml, const std::string& resourcePath,
                                                    std::string* error) {
    auto info = base::make<GXTMXMapInfo>();
    const bool ok = info->initWithXML(xml, resourcePath);
    if (error) *error = info->error();
    return ok ? info : nullptr;
}

GXTMXMapInfo::GXTMXMapInfo() = default;
GXTMXMapInfo::~GXTMXMapInfo() = default;

// Clears the records, counters and parse state, so that a second init does not add to the first
// one's lists or fail at once on its error. It must run before parsing, because _filename and
// _resources decide where relative paths lead.
void GXTMXMapInfo::internalInit(const std::string& tmxFile, const std::string& resourcePath) {
    _tilesets.clear();
    _layers.clear();
    _objectGroups.clear();
    _properties.clear();
    _tileProperties.clear();
    _filename = tmxFile;
    _resources = resourcePath;
    _currentString.clear();
    _currentString.reserve(1024);
    _storingCharacters = false;
    _inData = false;
    _inImageLayer = false;
    _tileDepth = 0;
    _layerAttribs = GXTMXLayerAttribNone;
    _propertyOwners.clear();
    _currentFirstGID = 0;
    _error.clear();
    _nesting = 0;
    _totalCells = 0;
    _objectCount = 0;
    _propertyCount = 0;
}

bool GXTMXMapInfo::initWithTMXFile(const std::string& tmxFile) {
    internalInit(tmxFile, std::string());
    return parseXMLFile(_filename) && checkLayers();
}

bool GXTMXMapInfo::initWithXML(std::string_view xml, const std::string& resourcePath) {
    internalInit(std::string(), resourcePath);
    return parseXMLData(xml) && checkLayers();
}

// Only the first reason is kept, so a failure that merely follows from an earlier one cannot hide
// the cause.
void GXTMXMapInfo::fail(std::string reason) {
    if (_error.empty()) _error = std::move(reason);
}

// Used for the map itself and, through startElement, for each external tileset file. It does not
// reset anything, so a nested call adds to the map being read.
bool GXTMXMapInfo::parseXMLFile(const std::string& file) {
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilename(file);
    std::vector<uint8_t> bytes;
    const int32_t length = loadFileIntoMemory(path, bytes, kGXMaxLoadedFileLength);
    if (length == kGXFileTooLarge) {
        fail("\"" + file + "\" is larger than " + std::to_string(kGXMaxLoadedFileLength) + " bytes");
        return false;
    }
    if (length < 0) {
        fail("cannot read \"" + file + "\"");
        return false;
    }
    return parseXMLData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool GXTMXMapInfo::parseXMLData(std::string_view data) {
    // Maps given in memory have not passed the file loader's limit, so the size is checked here
    // too; it also caps the length that XML_Parse takes as an int.
    if (data.size() > kGXMaxLoadedFileLength) {
        fail("the map is larger than " + std::to_string(kGXMaxLoadedFileLength) + " bytes");
        return false;
    }
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        fail("out of memory");
        return false;
    }
    // Lives on this stack frame, which is enough because the whole document is parsed before the
    // function returns. A nested tileset file gets its own context and parser but shares the map
    // info.
    ParseContext context{parser.get(), this};
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetEntityDeclHandler(parser.get(), onEntityDeclaration);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_TRUE marks this as the last piece, so a document that ends with open elements is
    // reported as an error now.
    const XML_Status status = XML_Parse(parser.get(), data.data(), int(data.size()), XML_TRUE);
    // Asked before the status, because a deliberate stop also makes XML_Parse return an error; the
    // recorded reason says more than "parsing aborted".
    if (failed()) return false;
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        // The line number counts within the document of this parser, so for an external tileset it
        // is a line of that file, not of the map.
        fail(std::string("malformed XML at line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
             XML_ErrorString(code));
        return false;
    }
    return true;
}

// _filename is the map's path or, while an external tileset is read, that file's path. If
// "maps/level.tmx" names "tiles/a.tsx" and that names "a.png", the image is looked for beside
// a.tsx. _resources serves only when the map came from memory and no tileset file is open.
std::string GXTMXMapInfo::pathBesideMap(std::string_view relative) const {
    const std::string folder = _filename.empty() ? _resources : gxDeletingLastPathComponent(_filename);
    return gxAppendingPathComponent(folder, relative);
}

void GXTMXMapInfo::startElement(std::string_view name, const char** attributes) {
    auto attr = [attributes](std::string_view key) { return attribute(attributes, key); };
    // "properties" passes its holder's record on to its "property" elements; other elements keep none
    // unless they make a record below. (A tileset file read here opens and closes its own.)
    const PropertyOwner holder = _propertyOwners.empty() ? PropertyOwner() : _propertyOwners.back();
    // Pushed before any of the early returns below, since endElement pops one entry for each
    // element whether or not it was used. holder is a copy, so the push may reallocate the stack.
    _propertyOwners.push_back(name == "properties" ? holder : PropertyOwner());
    // Called once the element's record is the last of its kind.
    auto ownProperties = [this](int32_t kind, size_t index = 0, size_t object = 0) {
        // Records are named by position or key rather than by pointer, so they can still be found
        // after the lists have grown.
        _propertyOwners.back() = PropertyOwner{kind, index, object};
    };
    // Counts open tile elements of a tileset; those within a layer's data are cells. Objects
    // inside a tileset's tile belong to that tile, and without the return below they would appear
    // as object groups of the map.
    if (name == "tile" && !_inData) ++_tileDepth;
    if (_tileDepth > 0 && (name == "objectgroup" || name == "object" || name == "polygon" || name == "polyline"))
        return;
    if (name == "map") {
        // An orientation that is absent or not one of these three leaves _orientation as it was.
        if (const char* orientation = attr("orientation")) {
            const std::string_view value(orientation);
            if (value == "orthogonal") _orientation = GXTMXOrientationOrtho;
            else if (value == "isometric") _orientation = GXTMXOrientationIso;
            else if (value == "hexagonal") _orientation = GXTMXOrientationHex;
        }
        const int32_t width = intValue(attr("width")), height = intValue(attr("height"));
        const int32_t tileWidth = intValue(attr("tilewidth")), tileHeight = intValue(attr("tileheight"));
        if (width < 0 || height < 0 || tileWidth < 0 || tileHeight < 0)
            return fail("the map's size and tile size must not be negative");
        _mapSize = CGSize{float(width), float(height)};
        _tileSize = CGSize{float(tileWidth), float(tileHeight)};
        ownProperties(GXTMXPropertyMap);
    } else if (name == "tileset") {
        if (const char* source = attr("source")) {
            if (_nesting >= kGXTMXMaxTilesetNesting)
                return fail(std::string("tileset file \"") + source + "\" names another tileset file");
            // The first GID is given in the map, not in the tileset file, so it is held here for
            // the tileset element the nested parse will meet. That element takes it and resets it
            // to 0, the mark for none: with firstgid 257 in the map, the file's tileset starts at
            // 257.
            _currentFirstGID = uint32_t(intValue(attr("firstgid")));
            const std::string saved = _filename;
            const std::string path = pathBesideMap(source);
            ++_nesting;
            // Switched during the nested parse so that the file's own relative paths start from
            // its folder; path had to be worked out before the switch.
            _filename = path;
            // The result needs no check: a failure is already in _error, and guarded stops the
            // outer parser after this element.
            parseXMLFile(path);
            _filename = saved;
            --_nesting;
            // A file without a tileset element leaves the value unused; the next tileset of the
            // map must not pick it up.
            _currentFirstGID = 0;
            return;
        }
        if (_tilesets.size() >= kGXTMXMaxTilesets)
            return fail("the map has more than " + std::to_string(kGXTMXMaxTilesets) + " tilesets");
        auto tileset = base::make<GXTMXTilesetInfo>();
        tileset->name = stringValue(attr("name"));
        if (_currentFirstGID != 0) {
            tileset->firstGid = _currentFirstGID;
            _currentFirstGID = 0;
        } else {
            tileset->firstGid = uint32_t(intValue(attr("firstgid")));
        }
        // Negative spacing and margin count as 0, since the fields are unsigned.
        tileset->spacing = uint32_t(std::max(0, intValue(attr("spacing"))));
        tileset->margin = uint32_t(std::max(0, intValue(attr("margin"))));
        tileset->tileSize = CGSize{float(intValue(attr("tilewidth"))), float(intValue(attr("tileheight")))};
        // Comes after tileSize, which the anchor is computed from. A tileoffset child element, if
        // there is one, replaces this zero offset later.
        tileset->setTileOffset(CGPoint{0, 0});
        _tilesets.push_back(tileset);
    } else if (name == "tileoffset") {
        if (_tilesets.empty()) return;
        _tilesets.back()->setTileOffset(CGPoint{floatValue(attr("x")), floatValue(attr("y"))});
    } else if (name == "tile") {
        // Tiles listed in a layer's data (not a read encoding) have no tileset to belong to.
        if (_tilesets.empty() || _inData) return;
        // Tile ids count from 0 within their tileset: id 3 in a tileset starting at 257 is GID
        // 260.
        const uint32_t gid = _tilesets.back()->firstGid + uint32_t(intValue(attr("id")));
        // A GID that already has an entry adds none, so it passes even at the limit. Its earlier
        // properties are dropped by the assignment below.
        if (_tileProperties.size() >= kGXTMXMaxTiles && !_tileProperties.contains(gid))
            return fail("the map's tilesets describe more than " + std::to_string(kGXTMXMaxTiles) + " tiles");
        _tileProperties[gid] = GXTMXProperties();
        // For a tile the index is its GID, the key into _tileProperties, not a position in a list.
        ownProperties(GXTMXPropertyTile, gid);
    } else if (name == "layer") {
        // Each layer becomes a node with an atlas of its own, however few cells it has.
        if (_layers.size() >= kGXTMXMaxLayers)
            return fail("the map has more than " + std::to_string(kGXTMXMaxLayers) + " layers");
        auto layer = base::make<GXTMXLayerInfo>();
        layer->name = stringValue(attr("name"));
        const int32_t width = intValue(attr("width")), height = intValue(attr("height"));
        if (width < 0 || height < 0) return fail("layer \"" + layer->name + "\" has a negative size");
        layer->layerSize = CGSize{float(width), float(height)};
        const uint64_t cells = layer->cellCount();
        if (cells > kGXTMXMaxLayerCells)
            return fail("layer \"" + layer->name + "\" has " + std::to_string(cells) + " cells, more than " +
                        std::to_string(kGXTMXMaxLayerCells));
        // The layer's own limit was tested first, so each layer adds a bounded amount to the sum.
        _totalCells += cells;
        if (_totalCells > kGXTMXMaxTotalCells)
            return fail("the map's layers have more than " + std::to_string(kGXTMXMaxTotalCells) + " cells together");
        const char* visible = attr("visible");
        // Only the exact text "0" hides a layer; any other value, or none, leaves it visible.
        layer->visible = !(visible && std::string_view(visible) == "0");
        if (const char* opacity = attr("opacity")) {
            // Clamped before the conversion, as a float outside 0 to 255 does not fit the byte.
            // The fraction is cut off: 0.5 gives 127.5, stored as 127.
            layer->opacity = uint8_t(std::clamp(255.0f * floatValue(opacity), 0.0f, 255.0f));
        } else {
            layer->opacity = 255;
        }
        layer->offset = CGPoint{float(intValue(attr("x"))), float(intValue(attr("y")))};
        _layers.push_back(layer);
        ownProperties(GXTMXPropertyLayer, _layers.size() - 1);
    } else if (name == "objectgroup") {
        if (_objectGroups.size() >= kGXTMXMaxObjectGroups)
            return fail("the map has more than " + std::to_string(kGXTMXMaxObjectGroups) + " object groups");
        auto group = base::make<GXTMXObjectGroup>();
        group->groupName = stringValue(attr("name"));
        // x and y count tiles here, so they are scaled by the map's tile size, which the enclosing
        // map element has already set: x = 2 with tiles 32 wide gives 64. A layer's offset above
        // is kept unscaled.
        group->positionOffset =
            CGPoint{float(intValue(attr("x"))) * _tileSize.width, float(intValue(attr("y"))) * _tileSize.height};
        _objectGroups.push_back(group);
        ownProperties(GXTMXPropertyObjectGroup, _objectGroups.size() - 1);
    } else if (name == "imagelayer") {
        _inImageLayer = true;
    } else if (name == "image") {
        // An image layer's picture, and a tile's own in a tileset made of single pictures, are no tileset's.
        if (_tilesets.empty() || _inImageLayer || _tileDepth > 0) return;
        _tilesets.back()->sourceImage = pathBesideMap(stringValue(attr("source")));
    } else if (name == "data") {
        // Each layer's data says its own encoding: flags of an earlier layer do not carry over.
        _layerAttribs = GXTMXLayerAttribNone;
        // Set for every encoding, even one that is not read, so that tile elements inside are
        // taken for cells and not for tileset tiles.
        _inData = true;
        const std::string encoding = stringValue(attr("encoding"));
        const std::string compression = stringValue(attr("compression"));
        if (encoding == "base64") {
            _layerAttribs |= GXTMXLayerAttribBase64;
            if (compression == "gzip") _layerAttribs |= GXTMXLayerAttribGzip;
            else if (compression == "zlib") _layerAttribs |= GXTMXLayerAttribZlib;
            else if (!compression.empty()) return fail("unknown layer data compression \"" + compression + "\"");
        } else if (encoding == "csv") {
            _layerAttribs |= GXTMXLayerAttribCSV;
        } else {
            // No text is collected for other encodings, so the layer gets no tiles from this
            // element and checkLayers reports it at the end if it has cells.
            return;
        }
        _storingCharacters = true;
        _currentString.clear();
    } else if (name == "object") {
        if (_objectGroups.empty()) return;
        if (++_objectCount > kGXTMXMaxObjects)
            return fail("the map has more than " + std::to_string(kGXTMXMaxObjects) + " objects");
        GXTMXObjectGroup* group = _objectGroups.back().get();
        base::Value object = base::Value::dictionary();
        // These stay text and are set only when present, so a reader of the dictionary must allow
        // for an absent key. x and y are stored as integers instead.
        for (const char* key : {"name", "type", "width", "height", "gid"}) {
            if (const char* value = attr(key)) object.set(key, std::string(value));
        }
        if (const char* x = attr("x")) object.set("x", int64_t(group->positionOffset.x + float(intValue(x))));
        if (const char* y = attr("y")) {
            // TMX measures y down from the top; the stored y runs up from the bottom of the map
            // and allows for the object's height. On a map of 10 rows of 32, y = 64 with height 32
            // becomes 320 - 64 - 32 = 224. An absent height counts as 0.
            const int64_t y1 = int64_t(group->positionOffset.y + float(intValue(y)));
            const int64_t mapHeight = int64_t(_mapSize.height * _tileSize.height);
            // Sizes near the 32-bit limits would overflow 64 bits here; such a y stops at the limit.
            const double flipped = double(mapHeight) - double(y1) - double(intValue(attr("height")));
            // The upper bound is the largest double below 2^63; 2^63 itself would not fit int64_t.
            object.set("y", int64_t(std::clamp(flipped, -0x1p63, 0x1p63 - 0x1p10)));
        }
        group->objects.push_back(std::move(object));
        ownProperties(GXTMXPropertyObject, _objectGroups.size() - 1, group->objects.size() - 1);
    } else if (name == "property") {
        if (++_propertyCount > kGXTMXMaxProperties)
            return fail("the map has more than " + std::to_string(kGXTMXMaxProperties) + " properties");
        const std::string key = stringValue(attr("name"));
        base::Value value(stringValue(attr("value")));
        // holder is what the enclosing "properties" element passed on. A property whose holder
        // keeps no record is counted and then dropped. Values stay text, and a repeated name
        // replaces the earlier value.
        switch (holder.kind) {
            case GXTMXPropertyMap: _properties[key] = std::move(value); break;
            case GXTMXPropertyLayer: _layers[holder.index]->properties[key] = std::move(value); break;
            case GXTMXPropertyObjectGroup: _objectGroups[holder.index]->properties[key] = std::move(value); break;
            case GXTMXPropertyObject:
                _objectGroups[holder.index]->objects[holder.object].set(key, std::move(value));
                break;
            case GXTMXPropertyTile: _tileProperties[uint32_t(holder.index)][key] = std::move(value); break;
            default: break;
        }
    } else if (name == "polygon" || name == "polyline") {
        if (_objectGroups.empty() || _objectGroups.back()->objects.empty()) return;
        // The last object of the last group is the one these elements stand inside. The point list
        // is stored as written, not parsed into coordinates.
        _objectGroups.back()->objects.back().set(name == "polygon" ? "polygonPoints" : "polylinePoints",
                                                 stringValue(attr("points")));
    }
}

void GXTMXMapInfo::endElement(std::string_view name) {
    // Undoes the one push that startElement made for this element, which brings the parent's owner
    // back to the top.
    if (!_propertyOwners.empty()) _propertyOwners.pop_back();
    if (name == "tile" && !_inData && _tileDepth > 0) --_tileDepth;
    if (name == "data") _inData = false;
    if (name == "imagelayer") _inImageLayer = false;
    if (name == "data" && _storingCharacters) {
        _storingCharacters = false;
        // Decoding waits for the end tag because the text may have come in pieces. It relies on
        // _layerAttribs as set by this element's start tag.
        decodeLayerData();
        _currentString.clear();
    }
}

// Drops text outside a readable data element, such as the blanks between tags. The limit is tested
// before appending, so _currentString never exceeds it.
void GXTMXMapInfo::foundCharacters(std::string_view text) {
    if (!_storingCharacters) return;
    if (_currentString.size() + text.size() > kGXTMXMaxDataCharacters)
        return fail("layer data is longer than " + std::to_string(kGXTMXMaxDataCharacters) + " characters");
    _currentString.append(text);
}

// Fills the last layer, the one whose data element has just closed. hasTiles is set only once
// tiles holds exactly cellCount() GIDs; each other way out records a failure, which refuses the
// whole map.
void GXTMXMapInfo::decodeLayerData() {
    if (_layers.empty()) return fail("tile data outside a layer");
    GXTMXLayerInfo* layer = _layers.back().get();
    const uint64_t cells = layer->cellCount();
    const std::string named = "layer \"" + layer->name + "\"";
    // A second data element is refused rather than allowed to overwrite the tiles already decoded.
    if (layer->hasTiles) return fail(named + " has more than one data element");
    if (_layerAttribs & GXTMXLayerAttribCSV) {
        if (!decodeCSV(_currentString, layer->tiles, cells))
            return fail(named + ": CSV data must be " + std::to_string(cells) + " comma-separated GIDs");
        // decodeCSV has refused surplus fields, so this catches too few: for 4 cells, "1,2,3,4,5"
        // fails above and "1,2" fails here.
        if (layer->tiles.size() != cells)
            return fail(named + " holds " + std::to_string(layer->tiles.size()) + " GIDs, expected " +
                        std::to_string(cells));
        layer->hasTiles = true;
        return;
    }
    std::vector<uint8_t> bytes;
    // An empty result is an error only when the layer has cells; an empty data element is right
    // for a layer without any.
    if (base64DecodeInto(_currentString, bytes) != 0 || (bytes.empty() && cells != 0))
        return fail(named + ": data is not Base64");
    const uint64_t expected = cells * 4;
    if (_layerAttribs & (GXTMXLayerAttribGzip | GXTMXLayerAttribZlib)) {
        std::vector<uint8_t> inflated;
        // One byte of room past the expected size tells an over-long stream from an exact one
        // without inflating the rest of it.
        const uint32_t limit = uint32_t(expected + 1);
        // The outcome is judged by the number of bytes in inflated, here and in the size check
        // that raw and inflated data share below.
        inflateMemoryWithHint(bytes.data(), uint32_t(bytes.size()), inflated, limit, limit);
        if (inflated.empty() && expected != 0)
            return fail(named + ": data does not inflate to " + std::to_string(expected) + " bytes");
        bytes = std::move(inflated);
    }
    if (bytes.size() != expected)
        return fail(named + " holds " + std::to_string(bytes.size()) + " bytes of tiles, expected " +
                    std::to_string(expected));
    layer->tiles.resize(size_t(cells));
    for (size_t i = 0; i < layer->tiles.size(); ++i) {
        const uint8_t* p = bytes.data() + i * 4;
        // GIDs are stored with the lowest byte first; building them byte by byte works on any host
        // byte order and alignment. The bytes 01 00 00 80 give 0x80000001, with the flag bits
        // still in place. Each byte is widened before its shift so that the top one cannot
        // overflow a signed int.
        layer->tiles[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    layer->hasTiles = true;
}

// Has to wait for the end of the document, since a layer's data follows its start tag. It catches
// layers with no data element as well as those in another encoding, neither of which fails during
// the parse; a layer of zero cells passes without data.
bool GXTMXMapInfo::checkLayers() {
    for (const auto& layer : _layers) {
        if (!layer->hasTiles && layer->cellCount() != 0) {
            fail("layer \"" + layer->name + "\" has no tile data in a readable encoding (Base64, optionally "
                 "gzip or zlib compressed, or CSV)");
            return false;
        }
    }
    return true;
}
