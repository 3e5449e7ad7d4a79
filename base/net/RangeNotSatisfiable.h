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
// A weak entity tag never names it (If-Range compares tags strongly), and a value that is neither a quoted tag nor
// a date (a server's tag sent without its quotes) names it only when the 416's ETag is that same value.
// Another entity of that length is not this body's end.
[[nodiscard]] bool notSatisfiableAtTheEnd(const HTTPURLResponse& response, int64_t offset,
                                          const std::optional<std::string>& ifRange);

}  // namespace base
