// Reading the binary property-list format ("bplist00"): an object table addressed by an offset
// table, objects referring to each other by index. Used by PropertyListSerialization.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/value/Value.h"

namespace base::detail {

// The top object, or false with a reason. Nesting deeper than maxDepth, reference cycles, objects
// or lengths outside the data and strings holding U+0000 are refused. Shared objects are read once;
// dates keep their full range and fraction. When the top object is a dictionary, topKeys (if given)
// gets its keys in the order the data writes them, each once.
bool readBinaryPropertyList(std::string_view data, int maxDepth, Value& out, std::string& why,
                            std::vector<std::string>* topKeys = nullptr);

}  // namespace base::detail
