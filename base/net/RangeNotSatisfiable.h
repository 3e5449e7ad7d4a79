// A 416 to a resumed transfer, which asked for the bytes from where those it holds end. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/net/URLResponse.h"

namespace base {

// Whether the 416 says the whole body ends at `offset`, so the bytes held are all of it: its "bytes */length" is
// offset, and the validator asked with (`ifRange`) still names the entity, as far as the 416 tells: an entity tag
// must be its ETag and a date its Last-Modified (exactly, as If-Range compares them), when it gives that field.
// Another entity of that length is not this body's end.
[[nodiscard]] inline bool notSatisfiableAtTheEnd(const HTTPURLResponse& response, int64_t offset,
                                                 const std::optional<std::string>& ifRange) {
    if (response.statusCode() != 416) return false;
    if (ifRange) {
        const bool entityTag = ifRange->starts_with('"') || ifRange->starts_with("W/");
        const auto current = response.valueForHTTPHeaderField(entityTag ? "ETag" : "Last-Modified");
        if (current && *current != *ifRange) return false;
    }
    return response.contentRange().length == offset;
}

}  // namespace base
