// Entity tags as a server gives them in "ETag". Any thread.
#pragma once

#include <string_view>

namespace base {

// Whether the tag is weak ("W/" before the quoted tag): it names bytes that are equivalent, not the same, so it
// cannot guard a range (If-Range compares tags strongly, and a client may send no weak tag there).
[[nodiscard]] inline bool isWeakEntityTag(std::string_view tag) { return tag.starts_with("W/"); }

}  // namespace base
