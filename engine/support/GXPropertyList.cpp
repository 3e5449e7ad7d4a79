/*
 * Loads a file under the size limit, parses its bytes and passes the result on only if it is a
 * dictionary, so callers have one failure value to test.
 */
#include "engine/support/GXPropertyList.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/text/Log.h"
#include "base/value/PropertyListSerialization.h"
#include "engine/support/GXZipUtils.h"

base::Value gxDictionaryWithContentsOfFile(std::string_view path) {
    if (path.empty()) return {};
    const std::string file(path);
    std::vector<uint8_t> bytes;
    const int32_t length = loadFileIntoMemory(file, bytes, kGXMaxLoadedFileLength);
    // Tested before the general check, since this code is negative too and would lose its log
    // line.
    if (length == kGXFileTooLarge) {
        base::checkedLog("engine: \"%s\" is larger than %zu bytes", file.c_str(), kGXMaxLoadedFileLength);
        return {};
    }
    if (length < 0) return {};
    base::Value value = base::PropertyListSerialization::propertyListWithData(bytes);
    return value.isDictionary() ? value : base::Value();
}
