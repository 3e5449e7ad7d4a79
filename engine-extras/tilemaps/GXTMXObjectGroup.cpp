/*
 * Finds a group's object or property by name; a found answer refers into the group's own
 * containers, so it lasts only while that element does.
 */
#include "engine-extras/tilemaps/GXTMXObjectGroup.h"

const base::Value* GXTMXObjectGroup::objectNamed(std::string_view name) const {
    for (const base::Value& object : objects) {
        const base::Value& value = object["name"];
        if (value.isString() && value.asString() == name) return &object;
    }
    return nullptr;
}

const base::Value& GXTMXObjectGroup::propertyNamed(std::string_view name) const {
    const auto found = properties.find(name);
    return found == properties.end() ? base::Value::null() : found->second;
}
