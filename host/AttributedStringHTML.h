// Attributed strings as HTML documents. Export writes one styled <span> per run; import reads the
// common tags of styled text (<b>, <i>, <u>, <s>, <strong>, <em>, <font>, <span style>, <br>, <p>
// and other blocks) with libxml2's forgiving HTML parser, keeps the text of unknown tags and skips
// scripts, style sheets and the head. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/AttributedString.h"

namespace host {

// The largest document read: HTML comes from outside.
inline constexpr size_t kMaximumHTMLBytes = size_t(4) << 20;

// A whole UTF-8 HTML document; none when the text is not valid UTF-8.
[[nodiscard]] std::optional<std::string> htmlOfAttributedString(const AttributedString& text);
// The text of a UTF-8 HTML document, styled from defaults outward; none when the bytes are more than
// kMaximumHTMLBytes or no document results. Sizes are read in points (1px is one point).
[[nodiscard]] std::optional<AttributedString> attributedStringOfHTML(std::string_view html,
                                                                     const TextAttributes& defaults = {});

}  // namespace host
