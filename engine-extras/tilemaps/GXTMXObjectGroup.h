// A TMX map's object group: named objects (dictionaries of their attributes and properties) and
// the group's own properties. Main thread only. Read-only data once the map is parsed; shared by
// the map info and the tiled map.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/value/Value.h"
#include "engine/math/CGGeometry.h"

class GXTMXObjectGroup : public base::Object {
public:
    std::string groupName;
    CGPoint positionOffset{};  // pixels
    // Each object is a dictionary: "name", "type", "width", "height", "gid" as strings, "x" and "y"
    // as integers (y measured upward to the object's lower edge), "polygonPoints" or
    // "polylinePoints" as written, and the object's properties as strings.
    std::vector<base::Value> objects;
    base::Value::Dictionary properties;

    // The first object whose "name" is name, else null.
    [[nodiscard]] const base::Value* objectNamed(std::string_view name) const;
    // The group property, or a null value.
    [[nodiscard]] const base::Value& propertyNamed(std::string_view name) const;
};
