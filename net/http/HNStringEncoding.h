// Text encodings named by the platform's constants, converted to and from UTF-8 through iconv.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/value/Value.h"

using HNStringEncoding = unsigned;
inline constexpr HNStringEncoding HNASCIIStringEncoding = 1;
inline constexpr HNStringEncoding HNUTF8StringEncoding = 4;
inline constexpr HNStringEncoding HNISOLatin1StringEncoding = 5;
inline constexpr HNStringEncoding HNUTF16StringEncoding = 10;
inline constexpr HNStringEncoding HNWindowsCP1252StringEncoding = 12;

// The encoding an IANA charset name stands for ("ISO-8859-1", "utf-8", ...), or 0 when unknown.
[[nodiscard]] HNStringEncoding HNStringEncodingFromIANAName(std::string_view name);

// The bytes decoded in `encoding` as UTF-8 text (UTF-8 bytes lose a leading byte order mark); empty when they
// are not valid in it.
[[nodiscard]] std::optional<std::string> HNDecodeString(std::string_view bytes, HNStringEncoding encoding);
// UTF-8 text written in `encoding`; empty when the text is no UTF-8 or a character cannot be written in it.
[[nodiscard]] std::optional<std::string> HNEncodeString(std::string_view utf8, HNStringEncoding encoding);
