#include "engine/support/GXPropertyList.h"

#include <optional>
#include <string>

#include "base/fs/FileManager.h"
#include "base/value/PropertyListSerialization.h"

base::Value gxDictionaryWithContentsOfFile(std::string_view path) {
    if (path.empty()) return {};
    const std::optional<base::Data> bytes = base::FileManager::readFile(std::string(path));
    if (!bytes) return {};
    base::Value value = base::PropertyListSerialization::propertyListWithData(*bytes);
    return value.isDictionary() ? value : base::Value();
}
