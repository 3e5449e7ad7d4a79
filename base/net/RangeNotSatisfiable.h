// A 416 to a resumed transfer, which asked for the bytes from where those it holds end. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/net/URLResponse.h"

namespace base {

// Whether the 416 says the whole body ends at `offset`, so the bytes held are all of it: its "bytes */length" is
// offset, and its ETag, when it names one, is the validator asked with (`ifRange`); another entity of that length
// is not this body's end.
[[nodiscard]] inline bool notSatisfiableAtTheEnd(const HTTPURLResponse& response, int64_t offset,
                                                 const std::optional<std::string>& ifRange) {
    if (response.statusCode() != 416) return false;
    const auto etag = response.valueForHTTPHeaderField("ETag");
    if (etag && ifRange && *etag != *ifRange) return false;
    return response.contentRange().length == offset;
}

}  // namespace base
