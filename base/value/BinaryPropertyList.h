// Reading the binary property-list format ("bplist00"): an object table addressed by an offset
// table, objects referring to each other by index. Used by PropertyListSerialization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/Value.h"

namespace base::detail {

constexpr size_t kBinaryTrailerSize = 32;

// The sizes and places the last 32 bytes give: bytes of an offset and of a reference, the number of objects,
// the top object and where the offset table starts.
struct BinaryTrailer {
    size_t offsetSize = 0, refSize = 0;
    std::uint64_t count = 0, top = 0, table = 0;
};

// The trailer, or nothing when it is damaged (sizes out of range, a table or objects outside the data).
std::optional<BinaryTrailer> readBinaryTrailer(std::string_view data);
// The unsigned number of `width` bytes at `at`, most significant first.
std::uint64_t bigEndian(std::string_view data, size_t at, size_t width);

// The top object, or false with a reason. Nesting deeper than maxDepth, reference cycles, objects
// or lengths outside the data and strings holding U+0000 are refused. Shared objects are read once, but
// a list whose shared objects, counted wherever they are referred to, come to more than 16 times its size
// (in values, at least 65536; in bytes of strings and data, at least 64 MiB) is refused: every walk of
// the value meets them that often. Dates keep their full range and fraction. When the top object is a dictionary, topKeys (if given)
// gets its keys in the order the data writes them, each once.
bool readBinaryPropertyList(std::string_view data, int maxDepth, Value& out, std::string& why,
                            std::vector<std::string>* topKeys = nullptr);

}  // namespace base::detail
